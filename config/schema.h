#ifndef BQX_CONFIG_SCHEMA_H
#define BQX_CONFIG_SCHEMA_H

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/encoding.h"

// The walk over a parsed configuration document: the element lookups, the
// trace of every algorithm entry, and one registered object per usable entry.
// Nodes handed out here are valid only as long as their document.

namespace bqx {

// Parses `text` in place into `document` the way the configuration is read:
// every parser option off (no entity decoding, no trimming, no end-of-line
// conversion; declarations, comments, processing instructions, CDATA and the
// document type give no nodes) and no conversion of bytes, whatever encoding
// the document declares (a file marked as UTF-16 or UTF-32 is converted to
// UTF-8 before, by DecodeConfigurationText). `text` (which gains a zero byte
// at its end) must outlive `document`. Whatever tree the parser built up to a fault is kept;
// its verdict is returned for reports, and the library's own path ignores it.
pugi::xml_parse_result ParseConfiguration(std::string& text, pugi::xml_document& document);

// The first element named exactly `name` below `start`, depth first in
// document order: a child is tested before its descendants, and all
// descendants of a child before the next child. `start` itself never
// matches. The empty node if there is none (also for an empty `start`).
pugi::xml_node FindFirstElement(pugi::xml_node start, const char* name);

// The first child of `node` that the walk sees. Character data made only of
// bytes 1 to 32 counts as no node at all.
pugi::xml_node FirstChild(pugi::xml_node node);
// The sibling after `node` that the walk sees, by the same rule.
pugi::xml_node NextSibling(pugi::xml_node node);

// Looks up the element `name` below `node`. If found, sets `text` to the
// value of its first child when that is a text node, otherwise to the empty
// string, and returns true. If not found, returns false and leaves `text`.
bool GetElementText(pugi::xml_node node, const char* name, std::string& text);

// Looks up each of the `count` elements `names` below `entry`. When all are
// found, traces them as one line ("  NAME: text" per element, then "\n"),
// replaces `texts` with their texts in the order of `names` and returns true.
// Otherwise traces nothing, leaves `texts` and returns false.
bool ReadParameterNames(pugi::xml_node entry, const char* const* names, size_t count, std::vector<std::string>& texts);

// What became of one child of ALGORITHMS.
enum class EEntryOutcome {
  kNoId,              // no ID element below it: skipped, nothing traced
  kNoShortName,       // no SHORT_NAME: skipped after the ID line
  kUnknownId,         // its ID has no class: traced, nothing created
  kMissingParameter,  // a parameter-name element of its class is missing
  kCreated,           // an object was created and added to the registry
};

// One entry as the walk saw it. Fields are filled as far as the walk got.
struct SEntryReport {
  size_t index = 0;      // position among the children of ALGORITHMS
  pugi::xml_node entry;  // the entry element (or text node) itself
  EEntryOutcome outcome = EEntryOutcome::kNoId;
  std::string idText;  // the ID text as written
  int32_t algoId = 0;  // the ID text converted
  std::string shortName;
  bool hasDescription = false;
  std::string description;
  // kMissingParameter: the parameter-name elements that were not found.
  std::vector<std::string> missingElements;
  // kCreated: the parameter-name texts, in the order of the class's record.
  std::vector<std::string> parameterTexts;
  // kCreated: the registered object, owned by the registry.
  const CAlgo* algo = nullptr;
};

// Watches a walk, for tools that explain a configuration. The walk's trace
// and the objects it creates are the same with or without an observer.
class IConfigurationObserver {
 public:
  virtual ~IConfigurationObserver() = default;

  // The encoding the file is read in (by its byte-order mark) and the text
  // as it is parsed (the file's bytes, or their UTF-8 form for a file marked
  // as UTF-16 or UTF-32), before the parse; then the parser's verdict on it.
  // Not called when the file cannot be read or is empty.
  virtual void OnEncoding(ETextEncoding /*encoding*/) {}
  virtual void OnText(const std::string& /*text*/) {}
  virtual void OnParsed(const pugi::xml_parse_result& /*result*/) {}
  // The whole document, before the walk looks at it.
  virtual void OnDocument(pugi::xml_node /*document*/) {}
  // The root, the SHORT_NAME that let it pass and the ALGORITHMS element
  // walked; each is the empty node when it was not found (or not looked up
  // because the walk had already stopped).
  virtual void OnStructure(pugi::xml_node /*root*/, pugi::xml_node /*shortName*/, pugi::xml_node /*algorithms*/) {}
  // Every child of ALGORITHMS, in order, once the walk is done with it.
  virtual void OnEntry(const SEntryReport& /*report*/) {}
};

// Walks `document`: finds BRUNDELQUAXITE, requires a SHORT_NAME below it,
// and for every child of the first ALGORITHMS below it traces the entry and
// appends the object its ID stands for to `built`, in document order.
// `observer` may be null.
void WalkConfiguration(pugi::xml_node document, SAlgoObjects& built, IConfigurationObserver* observer = nullptr);

}  // namespace bqx

#endif  // BQX_CONFIG_SCHEMA_H

// check-config's walk: the configuration entry by entry, as the library's own
// walk sees it, with warnings for the mistakes that the library skips without
// a word, gathered into a result that the command renders.

#include "analysis/check_config.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "config/factory.h"
#include "config/schema.h"
#include "core/algo.h"
#include "core/decimal.h"
#include "interface/router.h"
#include "analysis/session.h"
#include "analysis/words.h"
#include "analysis/explain_report.h"
#include "trace/debug.h"

using bqx::EEntryOutcome;
using bqx::IConfigurationObserver;
using bqx::SAlgoMaker;
using bqx::SEntryReport;

namespace tool {
namespace {

// The element names the walk reads: the schema's own and every algorithm's
// parameter-name elements, as the factory lists them. A name that differs
// from one of them only in letter case is never read.
std::vector<const char*> SchemaNames() {
  std::vector<const char*> names = {"BRUNDELQUAXITE", "SHORT_NAME", "ALGORITHMS", "ID", "DESCRIPTION"};
  for (const SAlgoMaker* maker = bqx::AlgoMakersBegin(); maker != bqx::AlgoMakersEnd(); ++maker) {
    for (size_t k = 0; k < maker->parameterCount; ++k) {
      const char* element = maker->parameterElements[k];
      const bool known =
          std::any_of(names.begin(), names.end(), [element](const char* name) { return std::string(name) == element; });
      if (!known) names.push_back(element);
    }
  }
  return names;
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

const char* OutcomeKind(EEntryOutcome outcome) {
  switch (outcome) {
    case EEntryOutcome::kNoId:
      return "no-id";
    case EEntryOutcome::kNoShortName:
      return "no-short-name";
    case EEntryOutcome::kUnknownId:
      return "unknown-id";
    case EEntryOutcome::kMissingParameter:
      return "missing-parameter";
    case EEntryOutcome::kCreated:
      return "created";
  }
  return "";
}

bool HasOuterBlanks(const std::string& text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "49 73 C3 B6": every byte of text in hex.
std::string HexBytes(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Collects what the walk reports, then says it in file order.
class CCheckReport : public IConfigurationObserver {
 public:
  void OnEncoding(bqx::ETextEncoding fileEncoding) override { encoding = fileEncoding; }
  void OnText(const std::string& text) override {
    // The text as parsed (UTF-8 for a file marked as UTF-16), which the
    // parser's offsets count in.
    original = text;
    // Offsets of every line's start, so that each line number is a lookup.
    lineStarts.assign(1, 0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineStarts.push_back(i + 1);
    }
    read = true;
  }
  void OnParsed(const pugi::xml_parse_result& result) override { parsed = result; }
  void OnDocument(pugi::xml_node document) override { CheckNames(document); }
  void OnStructure(pugi::xml_node rootNode, pugi::xml_node shortNameNode, pugi::xml_node algorithmsNode) override {
    // The document goes when the walk ends: what the report needs of its
    // nodes is taken now.
    hasRoot = rootNode;
    hasShortName = shortNameNode;
    hasAlgorithms = algorithmsNode;
    pugi::xml_node algorithms = algorithmsNode;
    if (!algorithms) return;
    algorithmsWhere = Where(algorithms, false);
    // Only the first ALGORITHMS below the root is walked.
    for (pugi::xml_node next = FindAfter(algorithms, "ALGORITHMS"); next; next = FindAfter(next, "ALGORITHMS")) {
      warnings.push_back({LineOf(next), "a second <ALGORITHMS> element is ignored; only the one at " +
                                            Where(algorithms, false) + "is read"});
    }
  }
  void OnEntry(const SEntryReport& entry) override { entries.push_back(Describe(entry)); }

  // What the walk found, judged.
  SConfigCheck Result() const {
    SConfigCheck r;
    r.read = read;
    if (encoding != bqx::ETextEncoding::kBytes) r.encoding = bqx::EncodingName(encoding);
    r.entries = entries;
    if (!hasRoot) {
      r.error = "no <BRUNDELQUAXITE> element: nothing is configured";
    } else if (!hasShortName) {
      r.error = "no <SHORT_NAME> element below <BRUNDELQUAXITE>: nothing is configured";
    } else if (!hasAlgorithms) {
      r.error = "no <ALGORITHMS> element below <BRUNDELQUAXITE>: nothing is configured";
    } else if (entries.empty()) {
      r.error = "<ALGORITHMS> " + algorithmsWhere + "has no entries: nothing is configured";
    }
    for (const SEntryLine& entry : entries) r.created += entry.created ? 1 : 0;
    r.warnings = warnings;
    if (parsed.status != pugi::status_ok) {
      r.warnings.push_back({LineOf(parsed.offset), std::string("the XML parser stopped here (") + parsed.description() +
                                                       "); what follows was not read"});
    }
    // In line order, as a reader goes through the file; those without a line
    // last. Warnings of one line keep the order they were found in.
    std::stable_sort(r.warnings.begin(), r.warnings.end(),
                     [](const SNote& a, const SNote& b) { return a.line != 0 && (b.line == 0 || a.line < b.line); });
    // A document not read to the end configures only a part of itself.
    r.usable = r.error.empty() && r.created == entries.size() && r.created > 0 && parsed.status == pugi::status_ok;
    r.parseOk = parsed.status == pugi::status_ok;
    r.parseText = parsed.description();
    return r;
  }

 private:
  using SNote = SConfigNote;
  using SEntryLine = SConfigEntry;

  // The line of an offset of the original text, from 1; 0 when it lies outside.
  size_t LineOf(ptrdiff_t offset) const {
    if (offset < 0 || static_cast<size_t>(offset) > original.size()) return 0;
    return static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<size_t>(offset)) -
                               lineStarts.begin());
  }
  size_t LineOf(pugi::xml_node node) const { return LineOf(node.offset_debug()); }

  // "line L: " (or "line L " without the colon) for a node, empty when unknown.
  std::string Where(pugi::xml_node node, bool colon = true) const {
    const size_t line = LineOf(node);
    return line > 0 ? "line " + std::to_string(line) + (colon ? ": " : " ") : std::string();
  }

  // The next element named name after node in document order, outside node.
  static pugi::xml_node FindAfter(pugi::xml_node node, const char* name) {
    for (pugi::xml_node at = node; at && at.type() != pugi::node_document; at = at.parent()) {
      for (pugi::xml_node sibling = bqx::NextSibling(at); sibling; sibling = bqx::NextSibling(sibling)) {
        if (sibling.type() == pugi::node_element && std::string(sibling.name()) == name) return sibling;
        if (pugi::xml_node inside = bqx::FindFirstElement(sibling, name)) return inside;
      }
    }
    return pugi::xml_node();
  }

  void CheckNames(pugi::xml_node document) {
    // Iterative, like the walk: no nesting can exhaust the stack.
    const std::vector<const char*> schemaNames = SchemaNames();
    pugi::xml_node node = document.first_child();
    while (node) {
      if (node.type() == pugi::node_element) {
        for (const char* expected : schemaNames) {
          if (SameIgnoringCase(node.name(), expected) && std::string(node.name()) != expected) {
            warnings.push_back({LineOf(node), std::string("element <") + node.name() + "> differs from <" + expected +
                                                  "> only in letter case and is never read"});
          }
        }
      }
      pugi::xml_node next = node.first_child();
      while (!next && node) {
        next = node.next_sibling();
        if (!next) node = node.parent();
      }
      node = next;
    }
  }

  // Elements inside an entry that no entry of any algorithm reads. A name
  // that differs from a known one only in letter case has its own warning.
  void CheckEntryElements(const SEntryReport& entry) {
    static const std::vector<const char*> known = SchemaNames();
    const std::string about = "entry " + std::to_string(entry.index + 1) + ": ";
    for (pugi::xml_node child = bqx::FirstChild(entry.entry); child; child = bqx::NextSibling(child)) {
      if (child.type() != pugi::node_element) continue;
      const char* name = child.name();
      bool caseOnly = false;
      const char* nearest = nullptr;
      size_t best = 3;
      for (const char* expected : known) {
        if (SameIgnoringCase(name, expected)) caseOnly = true;
        const size_t distance = EditDistance(name, expected);
        if (distance < best) {
          best = distance;
          nearest = expected;
        }
      }
      if (caseOnly) continue;
      std::string text = about + "element <" + name + "> is not one an entry has and is never read";
      if (nearest != nullptr) text += "; did you mean <" + std::string(nearest) + ">?";
      warnings.push_back({LineOf(child), text});
    }
  }

  SEntryLine Describe(const SEntryReport& entry) {
    if (entry.entry.type() == pugi::node_element) CheckEntryElements(entry);
    SEntryLine line{{LineOf(entry.entry), ""},
                    false,
                    entry.index,
                    "",
                    OutcomeKind(entry.outcome),
                    entry.idText,
                    entry.algoId,
                    "",
                    {},
                    {},
                    true};
    if (entry.entry.type() == pugi::node_element) line.element = entry.entry.name();
    const std::string label = "entry " + std::to_string(entry.index + 1) +
                              (line.element.empty() ? std::string(" (text)") : " <" + line.element + ">");
    const std::string id = "ID " + Quote(entry.idText);
    std::string& text = line.note.text;
    switch (entry.outcome) {
      case EEntryOutcome::kNoId:
        text = label + ": skipped: no <ID> element";
        return line;
      case EEntryOutcome::kNoShortName:
        text = label + ": skipped: " + id + " but no <SHORT_NAME> element";
        return line;
      case EEntryOutcome::kUnknownId: {
        std::string known;
        for (const SAlgoMaker* m = bqx::AlgoMakersBegin(); m != bqx::AlgoMakersEnd(); ++m) {
          known += (known.empty() ? "" : ", ") + std::to_string(m->algoId);
        }
        text = label + ": skipped: " + id + " reads as " + std::to_string(entry.algoId) +
               ", which is no algorithm ID (known: " + known + ")";
        return line;
      }
      case EEntryOutcome::kMissingParameter: {
        std::string missing;
        for (const std::string& name : entry.missingElements) {
          missing += (missing.empty() ? "<" : ", <") + name + ">";
        }
        line.missing = entry.missingElements;
        text = label + ": skipped: " + id + " needs " + missing +
               (entry.missingElements.size() == 1 ? ", which is missing" : ", which are missing");
        return line;
      }
      case EEntryOutcome::kCreated:
        break;
    }
    const SAlgoMaker* maker = bqx::FindAlgoMaker(entry.algoId);
    line.created = true;
    line.className = maker->className;
    text = label + ": ID " + std::to_string(entry.algoId) + " creates " + maker->className;
    const std::string about = "entry " + std::to_string(entry.index + 1) + ": ";
    for (size_t i = 0; i < maker->parameterCount; ++i) {
      const std::string& name = entry.parameterTexts[i];
      line.parameters.emplace_back(maker->parameterElements[i], name);
      text += std::string(i == 0 ? ", " : "; ") + maker->parameterElements[i] + " " + Quote(name);
      if (name.empty()) {
        warnings.push_back({line.note.line, about + "<" + maker->parameterElements[i] +
                                                "> is empty, so no identification parameter can match it"});
      } else if (HasOuterBlanks(name)) {
        warnings.push_back({line.note.line, about + "<" + maker->parameterElements[i] + "> " + Quote(name) +
                                                " has blanks at its ends, which are part of the name"});
      }
      // The record's names are compared byte for byte: text outside ASCII
      // matches only a record that holds exactly the bytes read here.
      if (!IsAscii(name)) {
        const bool converted = encoding != bqx::ETextEncoding::kBytes;
        warnings.push_back({line.note.line, about + "<" + maker->parameterElements[i] + "> " + Quote(name) +
                                                (converted ? " holds text outside ASCII: a record matches it only "
                                                             "with exactly its UTF-8 bytes, "
                                                           : " holds bytes outside ASCII: a record matches it only "
                                                             "with exactly these bytes, ") +
                                                HexBytes(name)});
      }
    }
    // The rule says whether it matches by these names or by position.
    const char* byPosition = entry.algo != nullptr ? entry.algo->Rule().ByPosition() : nullptr;
    if (byPosition != nullptr && maker->parameterCount > 0) {
      line.namesUsed = false;
      text += " (read, not used for matching: ID " + std::to_string(entry.algoId) + " " + byPosition + ")";
    }
    if (std::to_string(entry.algoId) != entry.idText) {
      warnings.push_back({line.note.line, about + id + " is read as " + std::to_string(entry.algoId)});
    }
    const auto first = firstEntryOfId.find(entry.algoId);
    if (first == firstEntryOfId.end()) {
      firstEntryOfId.emplace(entry.algoId, entry.index);
    } else {
      warnings.push_back({line.note.line, about + "ID " + std::to_string(entry.algoId) +
                                              " is configured again; entry " + std::to_string(first->second + 1) +
                                              " is the one used, this one never is"});
    }
    return line;
  }

  bqx::ETextEncoding encoding = bqx::ETextEncoding::kBytes;
  std::string original;
  std::vector<size_t> lineStarts;
  bool read = false;
  pugi::xml_parse_result parsed;
  bool hasRoot = false;
  bool hasShortName = false;
  bool hasAlgorithms = false;
  std::string algorithmsWhere;  // "line L " of the ALGORITHMS element read
  std::vector<SEntryLine> entries;
  std::vector<SNote> warnings;
  std::map<int32_t, size_t> firstEntryOfId;
};

}  // namespace

bool CheckConfigurationFile(const std::string& path, bool showTrace, SConfigCheck& result, std::string& error) {
  CCheckReport report;
  {
    CSession session(showTrace);
    if (!session.Load(path, error, &report)) return false;
  }
  result = report.Result();
  return true;
}

SConfigCheck CheckConfigurationText(std::string text, bool showTrace) {
  CCheckReport report;
  {
    CSession session(showTrace);
    session.LoadText(std::move(text), "standard input", &report);
  }
  return report.Result();
}

}  // namespace tool

#include "config/schema.h"

#include <cstring>
#include <memory>
#include <utility>

#include "config/factory.h"
#include "core/algo.h"
#include "core/decimal.h"
#include "trace/debug.h"

namespace bqx {

namespace {

// The parser keeps character data made of control bytes such as \v; the
// configuration counts every byte from 1 to 32 as whitespace, and character
// data of whitespace only as no node.
bool IsBlankText(pugi::xml_node node) {
  if (node.type() != pugi::node_pcdata) return false;
  for (const char* p = node.value(); *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) > 32) return false;
  }
  return true;
}

pugi::xml_node SkipBlankText(pugi::xml_node node) {
  while (node && IsBlankText(node)) node = node.next_sibling();
  return node;
}

void Trace(const char* label, const std::string& text) {
  C_Debug& trace = C_Debug::GetInstance();
  trace.Print(label);
  trace.Print(text);
  trace.Print("\n");
}

}  // namespace

pugi::xml_parse_result ParseConfiguration(std::string& text, pugi::xml_document& document) {
  // In place, the parser overwrites the buffer's last byte with its own
  // terminator, which would cut the last byte of text that runs to the end
  // of a truncated file; a zero byte of our own takes that place.
  text.push_back('\0');
  // Declaring UTF-8 keeps the parser from converting an 8-bit document.
  return document.load_buffer_inplace(&text[0], text.size(), 0, pugi::encoding_utf8);
}

pugi::xml_node FirstChild(pugi::xml_node node) { return SkipBlankText(node.first_child()); }

pugi::xml_node NextSibling(pugi::xml_node node) { return SkipBlankText(node.next_sibling()); }

pugi::xml_node FindFirstElement(pugi::xml_node start, const char* name) {
  // Iterative, so that no depth of nesting can exhaust the stack.
  pugi::xml_node node = FirstChild(start);
  while (node) {
    if (node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0) return node;
    pugi::xml_node next = FirstChild(node);
    while (!next) {
      next = NextSibling(node);
      if (next) break;
      node = node.parent();
      if (node == start) return pugi::xml_node();
    }
    node = next;
  }
  return pugi::xml_node();
}

bool GetElementText(pugi::xml_node node, const char* name, std::string& text) {
  const pugi::xml_node element = FindFirstElement(node, name);
  if (!element) return false;
  text.clear();
  const pugi::xml_node first = FirstChild(element);
  if (first.type() == pugi::node_pcdata) text = first.value();
  return true;
}

bool ReadParameterNames(pugi::xml_node entry, const char* const* names, size_t count, std::vector<std::string>& texts) {
  // The line grows with its texts: however long, it is traced whole.
  std::string line;
  std::vector<std::string> found(count);
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    if (!GetElementText(entry, names[i], found[i])) {
      all = false;
      continue;
    }
    line += "  ";
    line += names[i];
    line += ": ";
    line += found[i];
  }
  if (!all) return false;
  line += "\n";
  C_Debug::GetInstance().Print(line);
  texts = std::move(found);
  return true;
}

void WalkConfiguration(pugi::xml_node document, SAlgoObjects& built, IConfigurationObserver* observer) {
  if (observer != nullptr) observer->OnDocument(document);
  const pugi::xml_node root = FindFirstElement(document, "BRUNDELQUAXITE");
  const pugi::xml_node shortName = FindFirstElement(root, "SHORT_NAME");
  const pugi::xml_node algorithms = shortName ? FindFirstElement(root, "ALGORITHMS") : pugi::xml_node();
  if (observer != nullptr) observer->OnStructure(root, shortName, algorithms);
  if (!shortName) return;

  size_t index = 0;
  for (pugi::xml_node entry = FirstChild(algorithms); entry; entry = NextSibling(entry), ++index) {
    SEntryReport report;
    report.index = index;
    report.entry = entry;
    const auto finish = [&](EEntryOutcome outcome) {
      report.outcome = outcome;
      if (observer != nullptr) observer->OnEntry(report);
    };

    if (!GetElementText(entry, "ID", report.idText)) {
      finish(EEntryOutcome::kNoId);
      continue;
    }
    report.algoId = ParseDecimal(report.idText);
    Trace("ALGORITHM ID : ", report.idText);

    if (!GetElementText(entry, "SHORT_NAME", report.shortName)) {
      finish(EEntryOutcome::kNoShortName);
      continue;
    }
    Trace("SHORT_NAME : ", report.shortName);
    report.hasDescription = GetElementText(entry, "DESCRIPTION", report.description);
    Trace("DESCRIPTION : ", report.description);

    const SAlgoMaker* maker = FindAlgoMaker(report.algoId);
    if (maker == nullptr) {
      finish(EEntryOutcome::kUnknownId);
      continue;
    }
    if (maker->parameterCount > 0 &&
        !ReadParameterNames(entry, maker->parameterElements, maker->parameterCount, report.parameterTexts)) {
      if (observer != nullptr) {
        for (size_t i = 0; i < maker->parameterCount; ++i) {
          if (!FindFirstElement(entry, maker->parameterElements[i])) {
            report.missingElements.push_back(maker->parameterElements[i]);
          }
        }
      }
      finish(EEntryOutcome::kMissingParameter);
      continue;
    }

    // Built whole before it joins the list, which owns it from then on.
    std::unique_ptr<CAlgo> algo = maker->create(report.algoId, report.parameterTexts.data());
    report.algo = algo.get();
    built.push_back(std::move(algo));
    finish(EEntryOutcome::kCreated);
  }
}

}  // namespace bqx

#include "analysis/trace_capture.h"

#include <cstring>
#include <utility>

namespace tool {

const char kCallLinePrefix[] = "FindEcuVariant call: ";

namespace {

// The starts of the lines that begin something of their own: a configuration
// entry, a lookup, and the lines that can follow a lookup's input line.
const char kEntryPrefix[] = "ALGORITHM ID : ";
const char kShortNamePrefix[] = "SHORT_NAME : ";
const char kDescriptionPrefix[] = "DESCRIPTION : ";
const char kInputPrefix[] = "FindEcuVariant input:";
const char kDumpsStart[] = "Identification Parameters : ";
const char kParseFailed[] = "CAlgo::BuildEcuDatas NOK ";
// The tool's own messages, which its --trace output has among the library's.
bool IsToolLine(const std::string& text);

// A viewer hands a longer message on in pieces of about 4 KB (4091 bytes of
// text each, with the process ID, in its 4 KB buffer); an entry this long is
// taken as a piece when the next entry of its process does not begin a line
// of the library's.
constexpr size_t kViewerPiece = 4000;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string After(const std::string& text, const char* prefix) { return text.substr(std::strlen(prefix)); }

bool BeginsLibraryLine(const std::string& text) {
  for (const char* prefix : {kEntryPrefix, kInputPrefix, kCallLinePrefix, kDumpsStart, kParseFailed}) {
    if (StartsWith(text, prefix)) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsToolLine(const std::string& text) {
  if (StartsWith(text, "ecu-identify: ") || StartsWith(text, "FAIL line ")) return true;
  // A batch's closing count: "N passed, N failed...".
  size_t at = 0;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at > 0 && text.compare(at, 9, " passed, ") == 0;
}

// One line of the capture, or one viewer entry: its process and text.
struct SLine {
  int64_t pid = -1;
  std::string text;
  size_t line = 0;
};

// The capture's lines, each without its line end.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

// A viewer entry: digits, a tab, a time column, a tab, then the text. Sets
// text to what follows the second tab.
bool ViewerEntry(const std::string& line, std::string& text) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ')) ++at;
  const size_t digits = at;
  while (at < line.size() && IsDigit(line[at])) ++at;
  if (at == digits || at >= line.size() || line[at] != '\t') return false;
  const size_t secondTab = line.find('\t', at + 1);
  if (secondTab == std::string::npos) return false;
  text = line.substr(secondTab + 1);
  return true;
}

// "[PID] text": takes the PID off the text.
int64_t TakePid(std::string& text) {
  if (text.size() < 4 || text[0] != '[') return -1;
  size_t at = 1;
  int64_t pid = 0;
  while (at < text.size() && IsDigit(text[at]) && at < 19) pid = pid * 10 + (text[at++] - '0');
  if (at == 1 || text.compare(at, 2, "] ") != 0) return -1;
  text.erase(0, at + 2);
  return pid;
}

bool LooksLikeViewer(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    return ViewerEntry(line, text);
  }
  return false;
}

// The viewer's entries, pieces of one message joined again, then cut at the
// line feeds a message held, so that both forms read alike from here.
std::vector<SLine> ViewerLines(const std::vector<std::string>& lines, size_t& joinedCuts) {
  std::vector<SLine> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string text;
    if (ViewerEntry(lines[i], text)) {
      SLine entry;
      entry.pid = TakePid(text);
      entry.text = std::move(text);
      entry.line = i + 1;
      entries.push_back(std::move(entry));
    } else if (!entries.empty()) {
      // A message that held a line feed, saved on lines of its own.
      entries.back().text += '\n';
      entries.back().text += lines[i];
    }
  }
  std::vector<SLine> joined;
  // Per process: the index in joined of its last entry, and the length of
  // the last piece joined to it.
  struct SLast {
    int64_t pid;
    size_t index;
    size_t piece;
  };
  std::vector<SLast> last;
  for (SLine& entry : entries) {
    SLast* previous = nullptr;
    for (SLast& known : last) {
      if (known.pid == entry.pid) previous = &known;
    }
    const size_t length = entry.text.size();
    if (previous != nullptr && previous->piece >= kViewerPiece && !BeginsLibraryLine(entry.text)) {
      joined[previous->index].text += entry.text;
      previous->piece = length;
      ++joinedCuts;
      continue;
    }
    joined.push_back(std::move(entry));
    if (previous != nullptr) {
      *previous = {previous->pid, joined.size() - 1, length};
    } else {
      last.push_back({joined.back().pid, joined.size() - 1, length});
    }
  }
  std::vector<SLine> split;
  for (SLine& entry : joined) {
    size_t start = 0;
    for (;;) {
      const size_t end = entry.text.find('\n', start);
      split.push_back({entry.pid, entry.text.substr(start, end - start), entry.line});
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return split;
}

bool ReadNumber(const std::string& text, size_t& at, int64_t& value) {
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  const size_t digits = at;
  value = 0;
  while (at < text.size() && IsDigit(text[at]) && at - digits < 18) value = value * 10 + (text[at++] - '0');
  if (at == digits) return false;
  if (negative) value = -value;
  return true;
}

bool ReadField(const std::string& text, size_t& at, const char* word, int64_t& value) {
  const size_t length = std::strlen(word);
  if (text.compare(at, length, word) != 0) return false;
  at += length;
  return ReadNumber(text, at, value);
}

SCallLine ReadCallLine(const std::string& text) {
  SCallLine call;
  size_t at = std::strlen(kCallLinePrefix);
  int64_t result = 0;
  if (ReadField(text, at, "algoId ", call.algoId) && ReadField(text, at, " outLen ", call.outLen) &&
      ReadField(text, at, " answerLen ", call.answerLen) && ReadField(text, at, " result ", result) &&
      at == text.size()) {
    call.present = true;
    call.result = static_cast<int>(result);
  }
  return call;
}

// Reads one process's lines.
class CProcessReader {
 public:
  explicit CProcessReader(SCaptureProcess& process) : process(process) {}

  void Read(const std::vector<const SLine*>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const SLine& line = *lines[i];
      if (StartsWith(line.text, kEntryPrefix)) {
        BeginEntry(line);
      } else if (StartsWith(line.text, kInputPrefix)) {
        i = BeginCall(lines, i);
      } else if (call != nullptr) {
        AddToCall(line.text);
      } else if (entry != nullptr) {
        AddToEntry(line.text);
      }
    }
  }

 private:
  void BeginEntry(const SLine& line) {
    // Entries that follow a lookup (or open the capture) are a new Create's.
    if (call != nullptr || process.configurations.empty()) process.configurations.emplace_back();
    call = nullptr;
    process.configurations.back().emplace_back();
    entry = &process.configurations.back().back();
    entry->line = line.line;
    entry->id = After(line.text, kEntryPrefix);
  }

  void AddToEntry(const std::string& text) {
    if (!entry->hasShortName && !entry->hasDescription && StartsWith(text, kShortNamePrefix)) {
      entry->hasShortName = true;
      entry->shortName = After(text, kShortNamePrefix);
    } else if (entry->hasShortName && !entry->hasDescription && StartsWith(text, kDescriptionPrefix)) {
      entry->hasDescription = true;
      entry->description = After(text, kDescriptionPrefix);
    } else if (entry->hasDescription && !entry->hasNames && StartsWith(text, "  ")) {
      entry->hasNames = true;
      entry->names = text;
    }
  }

  // The input line and the lines of a record that held line feeds (up to
  // the next line the library writes); returns the index of the last of
  // them.
  size_t BeginCall(const std::vector<const SLine*>& lines, size_t i) {
    entry = nullptr;
    process.calls.emplace_back();
    call = &process.calls.back();
    call->line = lines[i]->line;
    call->recordLines.push_back(After(lines[i]->text, kInputPrefix));
    call->configuration = process.configurations.empty() ? kNoConfiguration : process.configurations.size() - 1;
    while (i + 1 < lines.size() && !BeginsLibraryLine(lines[i + 1]->text) && !IsToolLine(lines[i + 1]->text)) {
      call->recordLines.push_back(lines[++i]->text);
    }
    return i;
  }

  void AddToCall(const std::string& text) {
    if (StartsWith(text, kCallLinePrefix)) {
      const SCallLine line = ReadCallLine(text);
      if (line.present) {
        call->call = line;
        return;
      }
    }
    if (IsToolLine(text)) return;
    call->trace += text;
    call->trace += '\n';
  }

  SCaptureProcess& process;
  SCaptureEntry* entry = nullptr;
  SCaptureCall* call = nullptr;
};

}  // namespace

std::string SCaptureCall::Record(size_t n) const {
  std::string record;
  for (size_t i = 0; i < n && i < recordLines.size(); ++i) {
    if (i > 0) record += '\n';
    record += recordLines[i];
  }
  return record;
}

SCapture ReadCapture(const std::string& text) {
  SCapture capture;
  const std::vector<std::string> raw = SplitLines(text);
  capture.lines = raw.size();
  std::vector<SLine> lines;
  if (LooksLikeViewer(raw)) {
    capture.form = ECaptureForm::kViewer;
    lines = ViewerLines(raw, capture.joinedCuts);
  } else {
    lines.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) lines.push_back({-1, raw[i], i + 1});
  }
  // Each process's lines, in the order the processes first appear.
  std::vector<int64_t> pids;
  std::vector<std::vector<const SLine*>> byProcess;
  for (const SLine& line : lines) {
    size_t index = 0;
    while (index < pids.size() && pids[index] != line.pid) ++index;
    if (index == pids.size()) {
      pids.push_back(line.pid);
      byProcess.emplace_back();
    }
    byProcess[index].push_back(&line);
  }
  capture.processes.resize(pids.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    capture.processes[i].pid = pids[i];
    CProcessReader(capture.processes[i]).Read(byProcess[i]);
  }
  return capture;
}

}  // namespace tool

/*
 * Streams a batch through one fixed 64 KiB buffer and splits its lines into cases. Open must
 * succeed before the first Next, which pulls lines from ReadLine until one holds a case or cannot
 * be run. ReadLine refills the buffer as needed and passes a finished line through IsText. A read
 * error, an overlong line or a zero byte sets failure and ended, so later calls keep returning
 * false, while a malformed line only fills that case's error and reading goes on.
 */
#include "analysis/batch_reader.h"

#include <cerrno>
#include <cstring>

#include "analysis/inputs.h"
#include "analysis/words.h"
#include "analysis/module_loader.h"

namespace tool {

CBatchReader::~CBatchReader() {
  // Standard input leaves owned false, so it stays open for the rest of the process.
  if (owned && file != nullptr) std::fclose(file);
}

bool CBatchReader::Open(const std::string& batchPath, std::string& error) {
  path = batchPath;
  if (!CheckInputFile(path, "batch file", UINT64_MAX, error)) return false;
  if (path == "-") {
    file = stdin;
  } else {
    file = OpenInputFile(path);
    owned = true;
    if (file == nullptr) {
      error = "cannot read batch file " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  buffer.resize(size_t{1} << 16);
  return true;
}

bool CBatchReader::IsText(const std::string& line) {
  // No text holds a zero byte: the rest of a binary file would be thousands
  // of lines that cannot be run.
  if (std::memchr(line.data(), '\0', line.size()) == nullptr) return true;
  ended = true;
  failure = "line " + std::to_string(lineNumber) + " of batch file " + path +
            " holds a zero byte: a batch is text, one case a line";
  return false;
}

bool CBatchReader::ReadLine(std::string& line) {
  line.clear();
  if (ended) return false;
  ++lineNumber;
  for (;;) {
    if (at == filled) {
      errno = 0;
      filled = std::fread(buffer.data(), 1, buffer.size(), file);
      at = 0;
      if (filled == 0) {
        ended = true;
        if (std::ferror(file) != 0) {
          failure = "cannot read batch file " + (path == "-" ? std::string("(standard input)") : path) + ": " +
                    std::strerror(errno);
          return false;
        }
        // Nothing after the last line end is no line.
        if (line.empty()) --lineNumber;
        // A last line without a line end still counts as a line.
        return !line.empty() && IsText(line);
      }
    }
    const char* start = buffer.data() + at;
    const void* end = std::memchr(start, '\n', filled - at);
    // Without a line end in the buffer, the rest of it is taken and the loop refills, so a line
    // may span several reads.
    const size_t take = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - start) : filled - at;
    // Checked before appending, so line never grows past the limit.
    if (line.size() + take > kLongestLine) {
      ended = true;
      failure = "line " + std::to_string(lineNumber) + " of batch file " + path + " is longer than the limit of " +
                LimitText(kLongestLine);
      return false;
    }
    line.append(start, take);
    at += take;
    if (end != nullptr) {
      ++at;
      return IsText(line);
    }
  }
}

bool CBatchReader::Next(SBatchCase& c) {
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  std::string line;
  while (ReadLine(line)) {
    if (lineNumber == 1 && line.compare(0, 3, kByteOrderMark) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    c = SBatchCase();
    c.line = lineNumber;
    const size_t tab = line.find('\t');
    // The guard matters because npos + 1 wraps to 0 and would search from the start.
    const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (tab == std::string::npos || (second != std::string::npos && line.find('\t', second + 1) != std::string::npos)) {
      size_t fields = 1;
      for (char ch : line) fields += ch == '\t' ? 1 : 0;
      c.error = "expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found " + std::to_string(fields) +
                (fields == 1 ? " field" : " fields");
      // The ID is told when it can be read.
      std::string unused;
      c.algoIdText = line.substr(0, tab);
      c.hasId = ParseAlgoId(c.algoIdText, c.algoId, unused);
      if (!c.hasId) c.algoIdText.clear();
      // Swapping empties the local line without a copy, so algoIdText has to be cut from it first.
      c.text.swap(line);
      return true;
    }
    c.algoIdText = line.substr(0, tab);
    if (!ParseAlgoId(c.algoIdText, c.algoId, c.error)) {
      c.text.swap(line);
      return true;
    }
    c.hasId = true;
    if (second != std::string::npos && second + 1 == line.size()) {
      // A trailing tab is no answer: no variant is written -.
      c.error = "empty EXPECTED field; write - for no variant";
      c.text.swap(line);
      return true;
    }
    // For "11<TAB>AB<TAB>X", tab is 2 and second is 5, so the length is 5 - 2 - 1 = 2, giving
    // "AB".
    c.record = line.substr(tab + 1, second == std::string::npos ? second : second - tab - 1);
    c.hasExpected = second != std::string::npos;
    if (c.hasExpected) c.expected = line.substr(second + 1);
    return true;
  }
  return false;
}

}  // namespace tool

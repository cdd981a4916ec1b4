#ifndef BQX_ANALYSIS_BATCH_READER_H
#define BQX_ANALYSIS_BATCH_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The one reader of batches, for every command that takes one. A batch is
// streamed: one case a line, ALGO_ID<TAB>RECORD or
// ALGO_ID<TAB>RECORD<TAB>EXPECTED (EXPECTED an answer, or - for no
// variant; an empty EXPECTED is a line that cannot be run). A byte-order
// mark at the start, one CR before a line's LF, lines of blanks and lines
// whose first non-blank is # are no cases. A line longer than kLongestLine
// bytes, and a zero byte (a binary file), stop the reading (Failure()).
namespace tool {

// One case, or a line that holds something but cannot be run.
struct SBatchCase {
  uint64_t line = 0;       // its line number, from 1
  std::string error;       // not empty: why the line cannot be run (the fields below but the ID are unset)
  std::string text;        // a line that cannot be run: the line as read (else empty)
  std::string algoIdText;  // the first field as written
  bool hasId = false;      // the first field is an algorithm ID, algoId (also on a line that cannot be run)
  int32_t algoId = 0;
  std::string record;
  bool hasExpected = false;
  std::string expected;
};

class CBatchReader {
 public:
  CBatchReader() = default;
  ~CBatchReader();
  CBatchReader(const CBatchReader&) = delete;
  CBatchReader& operator=(const CBatchReader&) = delete;

  // Opens the batch at path ("-": standard input). False with error "cannot
  // read batch file PATH: REASON" for a file that is missing, a folder or
  // unreadable.
  bool Open(const std::string& path, std::string& error);

  // The next case (or bad line); false at the end of the batch or when
  // reading stopped, which Failure() then tells apart.
  bool Next(SBatchCase& c);

  // Empty when the batch was read to its end; otherwise why the reading
  // stopped (a read error, a line over the limit, a zero byte), naming the
  // file and line.
  const std::string& Failure() const { return failure; }

  // Lines read so far, for a progress line.
  uint64_t Lines() const { return lineNumber; }

 private:
  // The next line without its LF, false at the end or on failure.
  bool ReadLine(std::string& line);
  // True for a line without a zero byte; else the reading stops.
  bool IsText(const std::string& line);

  std::FILE* file = nullptr;
  bool owned = false;
  std::string path;
  std::vector<char> buffer;
  size_t at = 0;
  size_t filled = 0;
  bool ended = false;
  uint64_t lineNumber = 0;
  std::string failure;
};

// The answer as a batch's EXPECTED field writes it: the answer, or - for none.
inline std::string ExpectedField(bool found, const std::string& answer) { return found ? answer : "-"; }

}  // namespace tool

#endif  // BQX_ANALYSIS_BATCH_READER_H

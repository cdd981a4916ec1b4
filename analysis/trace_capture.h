#ifndef BQX_ANALYSIS_TRACE_CAPTURE_H
#define BQX_ANALYSIS_TRACE_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reading a capture of the library's trace back into what it shows: the
// configuration entries each Create read and every lookup with its record and
// the lines the library traced for it. A capture is any of the forms a user
// gets: the file BQX_TRACE names, the tool's --trace output, or a debug-output
// viewer's saved log or clipboard copy (one entry a line: a sequence number, a
// time column and the text, tab-separated, the text after "[PID] " when the
// viewer shows process IDs). Reading never fails: what is not the library's
// is passed over.
namespace tool {

// The forms a capture comes in.
enum class ECaptureForm { kPlain, kViewer };

// One configuration entry as its Create lines show it.
struct SCaptureEntry {
  size_t line = 0;  // where its first line stands in the capture, from 1
  std::string id;   // the ID's text as written
  bool hasShortName = false;
  std::string shortName;
  bool hasDescription = false;
  std::string description;
  bool hasNames = false;  // the parameter-name line
  std::string names;      // that line as traced, its two leading blanks included
};

// The line a host can ask for with BQX_TRACE_CALLS=1 at the end of every
// lookup: the ID and the buffer size as the host passed them, the integer at
// outLen after the call, and the result.
struct SCallLine {
  bool present = false;
  int64_t algoId = 0;
  int64_t outLen = 0;
  int64_t answerLen = 0;
  int result = 0;
};

// One lookup.
struct SCaptureCall {
  size_t line = 0;  // where its input line stands in the capture, from 1
  // The record as traced (the bytes before its first zero byte): the rest of
  // the input line, then the lines up to the next one the library writes,
  // which a record that holds line feeds continues on. Which of them are
  // the record's only a run of it can tell: Record(n) joins the first n.
  std::vector<std::string> recordLines;
  std::string Record(size_t n) const;
  // What the library traced after the input line, up to the next lookup or
  // configuration (each line with its '\n'), the call line left out.
  std::string trace;
  SCallLine call;
  // The configuration that was in force (an index into the process's
  // configurations), or kNoConfiguration when the capture began after Create.
  size_t configuration = 0;
};

constexpr size_t kNoConfiguration = static_cast<size_t>(-1);

// What one process traced. pid is the viewer's process ID, or -1 where the
// capture does not show one.
struct SCaptureProcess {
  int64_t pid = -1;
  std::vector<std::vector<SCaptureEntry>> configurations;  // one per Create, in order
  std::vector<SCaptureCall> calls;
};

struct SCapture {
  ECaptureForm form = ECaptureForm::kPlain;
  size_t lines = 0;                        // the capture's lines
  size_t joinedCuts = 0;                   // viewer entries joined to the entry before them (a message cut in pieces)
  std::vector<SCaptureProcess> processes;  // in the order each first appears
};

// Reads a capture. Lines may end in "\r\n" or "\n".
SCapture ReadCapture(const std::string& text);

// The start of the call line: "FindEcuVariant call: algoId %ld outLen %ld
// answerLen %ld result %d".
extern const char kCallLinePrefix[];

}  // namespace tool

#endif  // BQX_ANALYSIS_TRACE_CAPTURE_H

#ifndef BQX_ANALYSIS_MODULE_LOADER_H
#define BQX_ANALYSIS_MODULE_LOADER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The host tool's only contact with the operating system (with the program's
// entry, tools/main_<os>.cc): loading the module by path, finding its exports, opening the files it is
// given, its own location, and where the library's trace and the tool's own
// messages go. Exactly one module_loader_<os>.cc is compiled into the tool.
//
// Paths and arguments are byte strings: on Windows UTF-8, converted from and
// to the system's wide text here, so that names in any script and of any
// length pass; elsewhere the bytes as given.
namespace tool {

// Windows only: the system's wide text as the tool's UTF-8, a lone surrogate
// (which names of files may hold) as U+FFFD; for the program's entry, which
// takes its arguments as wide text.
std::string Utf8FromWide(const wchar_t* wide, size_t length);

// The module's file name on this platform, e.g. "Brundelquaxite.so".
const char* ModuleFileName();

// Makes standard input and output carry bytes unchanged (no line-end
// translation), so that records and answers pass through exactly.
void UseBinaryStandardStreams();

// A module loaded by path, as a host loads it. Unloaded by Close or when the
// object goes.
class CModule {
 public:
  CModule() = default;
  ~CModule();
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  // Loads the module at path, a file path: a bare file name means the file in
  // the current folder, never a search of the system's library folders. On
  // failure returns false and sets error to the loader's own reason.
  bool Open(const std::string& path, std::string& error);
  // The address exported under name, or null when the module has none.
  void* Symbol(const char* name) const;
  void Close();

 private:
  void* handle = nullptr;
};

// Full path of the running tool's executable; empty if the platform cannot
// tell.
std::string OwnExecutablePath();

// Whether standard error is a terminal, where a progress line is worth showing.
bool ErrorsGoToTerminal();

// Opens the file at path to read its bytes, as std::fopen(path, "rb") does.
// Null on failure, with errno telling why.
std::FILE* OpenInputFile(const std::string& path);

// Writes text as it is to the user's error stream, unbuffered and apart from
// the library's trace (the tool's own messages).
void WriteErrors(const std::string& text);

// Keeps the tool's messages apart from the library's trace. Made before the
// module is loaded: while an object exists with show false, whatever the
// library writes to its debug output is dropped; with show true it reaches the
// user's error stream. Message always
// reaches the user's error stream, whichever way it is set.
class CTraceGate {
 public:
  explicit CTraceGate(bool show);
  ~CTraceGate();
  CTraceGate(const CTraceGate&) = delete;
  CTraceGate& operator=(const CTraceGate&) = delete;

  // Writes text as it is (the caller adds the line end).
  void Message(const std::string& text) const;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_MODULE_LOADER_H

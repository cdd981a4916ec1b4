#ifndef BQX_TOOLS_MODULE_LOADER_H
#define BQX_TOOLS_MODULE_LOADER_H

#include <string>

// The host tool's only contact with the operating system: loading the module
// by path, finding its exports, its own location, and where the library's
// trace and the tool's own messages go. Exactly one module_loader_<os>.cc is
// compiled into the tool.
namespace tool {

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

#endif  // BQX_TOOLS_MODULE_LOADER_H

#ifndef BQX_TESTS_WINDOWS_SUPPORT_H
#define BQX_TESTS_WINDOWS_SUPPORT_H

// What the Windows test programs share: paths as the system's wide text,
// files and folders of any name and length, the requests of the cases file,
// and one copy of the library loaded by path.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brundelquaxite.h"

namespace test {

// UTF-8 of wide text, for messages and for the library's own paths.
inline std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int units = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &text[0], size, nullptr, nullptr);
  return text;
}

inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int bytes = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, &wide[0], size);
  return wide;
}

// The form in which the file functions take an absolute path with
// backslashes at any length: from 248 characters on (the limit for a
// folder), the literal \\?\ form.
inline std::wstring AnyLength(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  return L"\\\\?\\" + path;
}

// Full path of the file of module (null: this program).
inline std::wstring ModulePath(HMODULE module) {
  std::vector<wchar_t> path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

// This program's folder, ending in a separator.
inline std::wstring OwnFolder() {
  const std::wstring path = ModulePath(nullptr);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Makes folder (absolute, ending in a separator) and every folder above it.
inline bool MakeFolders(const std::wstring& folder) {
  for (size_t at = folder.find_first_of(L"\\/", 3); at != std::wstring::npos;
       at = folder.find_first_of(L"\\/", at + 1)) {
    const std::wstring part = AnyLength(folder.substr(0, at));
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return true;
}

inline bool Copy(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(AnyLength(from).c_str(), AnyLength(to).c_str(), FALSE) != 0;
}

inline bool WriteText(const std::wstring& path, const std::string& text) {
  const HANDLE file =
      CreateFileW(AnyLength(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok;
}

inline bool ReadText(const std::wstring& path, std::string& text) {
  const HANDLE file = CreateFileW(AnyLength(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return true;
}

// One request and the answer it must give ("-": none), a line of the cases
// file: ALGO_ID<TAB>RECORD<TAB>EXPECTED; blank lines and # lines are skipped.
struct SRequest {
  int32_t algoId;
  std::string record;
  std::string expected;
};

inline bool ReadRequests(const std::wstring& path, std::vector<SRequest>& requests) {
  std::string text;
  if (!ReadText(path, text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return false;
    requests.push_back({static_cast<int32_t>(std::strtol(line.substr(0, first).c_str(), nullptr, 10)),
                        line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return !requests.empty();
}

// One copy of the library loaded by path (passed to LoadLibraryW as it is),
// unloaded when the object goes.
class CLoadedLibrary {
 public:
  explicit CLoadedLibrary(const std::wstring& path) : module(LoadLibraryW(path.c_str())) {
    if (module == nullptr) return;
    create = ExportAs<BqxCreateFn>(BQX_CREATE_NAME);
    destroy = ExportAs<BqxDestroyFn>(BQX_DESTROY_NAME);
    findEcuVariant = ExportAs<BqxFindEcuVariantFn>(BQX_FIND_ECU_VARIANT_NAME);
  }
  ~CLoadedLibrary() {
    if (module != nullptr) FreeLibrary(module);
  }
  CLoadedLibrary(const CLoadedLibrary&) = delete;
  CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

  bool Ok() const { return module != nullptr && create && destroy && findEcuVariant; }

  FARPROC Export(const char* name) const { return GetProcAddress(module, name); }

  // The export's address as the function type it has: GetProcAddress hands
  // out a generic function pointer, cast through the one type that converts
  // to every other without a warning.
  template <typename Function>
  Function ExportAs(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(Export(name)));
  }

  // What FindEcuVariant left: its result, the stored length, and the buffer
  // up to that length (all of it when the length is beyond the buffer).
  struct SResult {
    bool found;
    int32_t outLen;
    std::string out;
  };

  SResult Find(int32_t algoId, const std::string& record, int32_t outSize = 64) const {
    std::vector<char> out(static_cast<size_t>(outSize), 'o');
    int32_t outLen = outSize;
    const bool found = findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()), out.data(), &outLen);
    const size_t shown = outLen < 0 ? 0 : std::min(static_cast<size_t>(outLen), out.size());
    return {found, outLen, std::string(out.data(), shown)};
  }

  HMODULE module;
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
};

}  // namespace test

#endif  // BQX_TESTS_WINDOWS_SUPPORT_H

#ifndef BQX_TESTS_WINDOWS_CHECKS_H
#define BQX_TESTS_WINDOWS_CHECKS_H

#include <cstdio>
#include <string>

// A minimal check counter for the Windows test programs, which run under a
// Windows loader where no test framework is at hand. Every failed check
// prints the case and what went wrong; Summary prints the closing count and
// gives the program's exit code.
class CChecks {
 public:
  // Names the case that the following checks belong to.
  void Case(const std::string& name) {
    current = name;
    std::printf("case %s\n", name.c_str());
  }

  bool Expect(bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED %s: %s\n", current.c_str(), what.c_str());
    }
    std::fflush(stdout);
    return ok;
  }

  template <typename T, typename U>
  bool ExpectEq(const T& actual, const U& expected, const std::string& what) {
    const bool ok = actual == expected;
    if (!ok) {
      Expect(false, what + ": got " + Show(actual) + ", expected " + Show(expected));
      return false;
    }
    return Expect(true, what);
  }

  int Summary() const {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  }

 private:
  static std::string Show(const std::string& text) { return "\"" + text + "\""; }
  static std::string Show(const char* text) { return Show(std::string(text)); }
  static std::string Show(bool value) { return value ? "true" : "false"; }
  template <typename T>
  static std::string Show(const T& value) {
    return std::to_string(value);
  }

  std::string current;
  int passed = 0;
  int failed = 0;
};

#endif  // BQX_TESTS_WINDOWS_CHECKS_H

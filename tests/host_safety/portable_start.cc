// A program linked as portably as the host tool (bqx_portable_program): its
// start goes through the old __libc_start_main with a function that runs the
// program's constructors. They must run exactly once, before main, in
// order: none would leave the C++ runtime's streams unset, twice would
// repeat every registration the tool's code makes as it starts.
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// Constant-initialised: set before any constructor runs.
char ran[8] = {};

void Record(char what) {
  const size_t length = std::strlen(ran);
  if (length + 1 < sizeof ran) ran[length] = what;
}

__attribute__((constructor(200))) void First() { Record('a'); }

struct Second {
  Second() { Record('b'); }
} second;

}  // namespace

int main() {
  if (std::strcmp(ran, "ab") != 0) {
    std::printf("the constructors ran as \"%s\", not \"ab\"\n", ran);
    return 1;
  }
  std::cout << "constructors ran once\n";
  return std::cout.good() ? 0 : 1;
}

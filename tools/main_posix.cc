// The program's entry on POSIX systems: the arguments as the bytes given.

#include <string>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) { return tool::Main(std::vector<std::string>(argv + 1, argv + argc)); }

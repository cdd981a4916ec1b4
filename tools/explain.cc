#include "tools/commands.h"

namespace tool {
int RunExplain(const std::vector<std::string>&) { return 2; }
}  // namespace tool

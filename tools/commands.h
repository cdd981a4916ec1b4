#ifndef BQX_TOOLS_COMMANDS_H
#define BQX_TOOLS_COMMANDS_H

#include <string>
#include <vector>

#include "analysis/setup.h"

// The report commands. Unlike identification, which goes through the loaded
// module as a host does, they run the library's own configuration walk and
// recognition code in this process, so that a report shows what the library
// saw and decided, computed by the very functions that decide.
namespace tool {

// Each takes the global options (--trace, --library, --config, wherever the
// user gave them) apart from its own arguments.

// ecu-identify explain [--json] ALGO_ID RECORD|-|--record-file FILE
int RunExplain(const SGlobals& globals, const std::vector<std::string>& args);

// ecu-identify explain --all [--json] RECORD|-|--record-file FILE
int RunExplainAll(const SGlobals& globals, const std::vector<std::string>& args);

// ecu-identify diff SIDE SIDE [--json] BATCH|-, SIDE --config FILE or --library PATH (in args)
int RunDiff(const SGlobals& globals, const std::vector<std::string>& args);

// ecu-identify lint [--json] ALGO_ID RECORD|-|--record-file FILE, or lint [--json] --batch FILE|-
int RunLint(const SGlobals& globals, const std::vector<std::string>& args);

// ecu-identify check-config [--json] [FILE|-]
int RunCheckConfig(const SGlobals& globals, const std::vector<std::string>& args);

// ecu-identify report [SIDE] [--against SIDE] [--json] [-o FILE] BATCH|-, SIDE as diff's (in args)
int RunReport(const SGlobals& globals, const std::vector<std::string>& args);

}  // namespace tool

#endif  // BQX_TOOLS_COMMANDS_H

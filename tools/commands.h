#ifndef BQX_TOOLS_COMMANDS_H
#define BQX_TOOLS_COMMANDS_H

#include <string>
#include <vector>

// The report commands. Unlike identification, which goes through the loaded
// module as a host does, they run the library's own configuration walk and
// recognition code in this process, so that a report shows what the library
// saw and decided, computed by the very functions that decide.
namespace tool {

// ecu-identify explain [--library PATH] [--json] ALGO_ID RECORD|-|--record-file FILE
int RunExplain(const std::vector<std::string>& args);

// ecu-identify explain --all [--library PATH] [--json] RECORD|-|--record-file FILE
int RunExplainAll(const std::vector<std::string>& args);

// ecu-identify diff (--config FILE|--library PATH) (--config FILE|--library PATH) [--json] BATCH|-
int RunDiff(const std::vector<std::string>& args);

// ecu-identify lint [--library PATH] [--json] ALGO_ID RECORD|-|--record-file FILE
int RunLint(const std::vector<std::string>& args);

// ecu-identify report [SIDE] [--against SIDE] [--json] [-o FILE] BATCH|-
int RunReport(const std::vector<std::string>& args);

// ecu-identify check-config [--library PATH] [--json] [FILE]
int RunCheckConfig(const std::vector<std::string>& args);

}  // namespace tool

#endif  // BQX_TOOLS_COMMANDS_H

#ifndef BQX_TOOLS_COMMANDS_H
#define BQX_TOOLS_COMMANDS_H

#include <string>
#include <vector>

#include "analysis/setup.h"

// The tool's commands. Identification goes through the loaded module as a
// host does; the report commands stand on the analysis layer, which runs the
// library's own configuration walk and recognition code in this process, so
// that a report shows what the library saw and decided, computed by the very
// functions that decide.
namespace tool {

// A command of the tool: its word, its line in the tool's help, its own help
// (usage, options, exit statuses), its paragraph under the tool's "Exit
// status:" and its run. Each command's file defines its row; the tool's help
// and every command's --help (which the manual page's test reads) are made
// from these rows alone.
struct SCommand {
  const char* name;
  const char* summary;  // one line for the tool's help
  std::string (*usage)();
  // The command's exit statuses in the tool's help: lines after the first
  // indented by 16 blanks, each ending with a line end.
  const char* exitStatus;
  // Runs the command with the global options (--trace, --library, --config,
  // wherever the user gave them) apart from its own arguments; returns the
  // exit status.
  int (*run)(const SGlobals& globals, const std::vector<std::string>& args);
  bool ownSides;  // takes --config and --library after its word as its own (the sides of diff and report)
};

// ecu-identify [identify] ALGO_ID RECORD|-|--record-file FILE, or [--json] --batch FILE|- (identify.cc)
extern const SCommand kIdentifyCommand;
// ecu-identify explain [--json] ALGO_ID RECORD|-|--record-file FILE, or explain --all (explain.cc,
// explain_all.cc)
extern const SCommand kExplainCommand;
// ecu-identify check-config [--json] [FILE|-] (check_config_command.cc)
extern const SCommand kCheckConfigCommand;
// ecu-identify diff SIDE SIDE [--json] BATCH|- (diff.cc)
extern const SCommand kDiffCommand;
// ecu-identify lint [--json] ALGO_ID RECORD|-|--record-file FILE, or lint [--json] --batch FILE|- (lint.cc)
extern const SCommand kLintCommand;
// ecu-identify report [SIDE] [--against SIDE] [--json] [-o FILE] BATCH|- (report.cc)
extern const SCommand kReportCommand;

// The tool itself, run by the program's entry (main_<os>.cc) with the
// arguments that follow the program's name. Returns the exit status.
int Main(const std::vector<std::string>& args);

// ecu-identify from-trace [--config-out FILE] [-o FILE] [--json] [--pid N] TRACE|- (from_trace.cc)
extern const SCommand kFromTraceCommand;

// The global options, as every command's help lists them.
std::string GlobalOptionsText();

// explain --all, which explain runs when it is given --all.
int RunExplainAll(const SGlobals& globals, const std::vector<std::string>& args);

}  // namespace tool

#endif  // BQX_TOOLS_COMMANDS_H

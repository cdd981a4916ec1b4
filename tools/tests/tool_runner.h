#ifndef BQX_TOOLS_TESTS_TOOL_RUNNER_H
#define BQX_TOOLS_TESTS_TOOL_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// What one run of a program left behind.
struct SToolRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args as a user's shell would, in folder, with input on
// standard input. Output goes through files in scratch, so neither side can
// block the other; standard output goes to stdoutPath instead when one is
// given ("/dev/full" to see the tool fail to write).
inline SToolRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                           const std::filesystem::path& scratch,
                           const std::filesystem::path& folder = std::filesystem::current_path(),
                           const std::string& stdoutPath = "") {
  const std::string in = (scratch / "stdin").string();
  const std::string out = stdoutPath.empty() ? (scratch / "stdout").string() : stdoutPath;
  const std::string err = (scratch / "stderr").string();
  std::ofstream(in, std::ios::binary) << input;

  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // posix_spawn has no portable change of folder; the child's folder is set by
  // changing ours around the spawn.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::current_path(before);

  SToolRun run;
  if (spawned != 0) {
    run.err = "cannot start " + program;
    return run;
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  auto slurp = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  };
  if (stdoutPath.empty()) run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

#endif  // BQX_TOOLS_TESTS_TOOL_RUNNER_H

// A host whose standard error stops taking anything while the trace goes
// there (BQX_TRACE=stderr): no call may be held up for more than about a
// second, threads must not wait one after another for the same stall, and
// once the destination has stalled, later calls drop their trace at once.
//
//   host_safety_stall MODULE CONFIGURATION MODE
//
// MODE pty: standard error is a pseudo-terminal nobody reads (a stalled
//   remote session); poll calls a terminal writable while it has any room.
// MODE socket: standard error is a stream socket nobody reads.
// MODE pipe: standard error is a pipe nobody reads.
//
// In each, the destination is filled first and then read a little, so that
// it has some room but far less than a trace write. Then eight threads look up
// records of 200 KB at once (each call's trace far larger than what the
// destination takes), then one thread makes 200 lookups in a row, and
// finally the destination is drained, so that a last lookup's trace arrives
// whole. Standard error's flags stay as the host set them.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "support/record_generator.h"

namespace {

namespace fs = host::fs;

// Writes to fd until it takes nothing more, through a non-blocking
// description of the host's own where possible (flags restored after).
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  size_t one = 4096;
  for (;;) {
    if (write(fd, block.data(), one) > 0) continue;
    if (one == 1) break;
    one = one / 2;  // a terminal may still take a few bytes
  }
  fcntl(fd, F_SETFL, flags);
}

// Reads everything fd holds now, without waiting for more.
std::string Drain(int fd) {
  std::string all;
  char chunk[65536];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 200) <= 0) return all;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return all;
    all.append(chunk, static_cast<size_t>(got));
  }
}

struct Destination {
  int writer = -1;  // becomes standard error
  int reader = -1;  // the other end, read only at the very end
};

bool Open(const std::string& mode, Destination& d) {
  if (mode == "pty") {
    d.reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (d.reader < 0 || grantpt(d.reader) != 0 || unlockpt(d.reader) != 0) return false;
    d.writer = open(ptsname(d.reader), O_RDWR | O_NOCTTY);
    return d.writer >= 0;
  }
  int fds[2];
  if (mode == "socket") {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    d.reader = fds[0];
    d.writer = fds[1];
    return true;
  }
  if (mode == "pipe") {
    if (pipe(fds) != 0) return false;
    d.reader = fds[0];
    d.writer = fds[1];
    return true;
  }
  return false;
}

int Run(const host::Args& args) {
  setenv("BQX_TRACE", "stderr", 1);
  host::Watchdog::Start();
  Destination destination;
  if (!Open(args.mode, destination)) return host::Fail("cannot make a %s", args.mode.c_str());
  LoadedModule module(args.module.string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  // Create traces into /dev/null; the lookups into the stalled destination.
  {
    const int null = open("/dev/null", O_WRONLY);
    host::Fd2Redirect quiet(null);
    close(null);
    if (module.create() != 1) return host::Fail("Create did not give 1");
  }
  const std::vector<int32_t> ids = {1, 10, 11, 20, 1, 10, 11, 20};
  std::vector<SGeneratedRecord> records;
  for (size_t i = 0; i < ids.size(); ++i) records.push_back(GenerateRecord(ids[i], (200 << 10) + i * 100));

  Fill(destination.writer);
  // A little room again, far less than a trace write: poll calls a terminal
  // writable now, though a blocking write of more would wait for ever.
  char some[512];
  if (read(destination.reader, some, sizeof some) <= 0) return host::Fail("cannot read the %s", args.mode.c_str());
  host::Fd2Redirect redirect(destination.writer);
  const int flags = fcntl(STDERR_FILENO, F_GETFL);

  // Eight threads at once: none may wait behind the others' stalls.
  host::Watchdog::Arm("eight threads tracing into the stalled destination", 30);
  std::vector<double> took(ids.size(), 0);
  std::vector<char> right(ids.size(), 0);  // not vector<bool>: each thread writes its own byte
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
      threads.emplace_back([&, i] {
        const double start = host::Now();
        right[i] = host::Ask(module, ids[i], records[i].text) == records[i].answer ? 1 : 0;
        took[i] = host::Now() - start;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!right[i]) return host::Fail("thread %zu got a wrong answer", i + 1);
    if (took[i] > 3) {
      std::string all;
      for (double t : took) all += " " + std::to_string(t).substr(0, 4);
      return host::Fail("with eight threads a lookup took %.1f s (seconds taken:%s)", took[i], all.c_str());
    }
  }

  // The destination stays stalled: later calls drop their trace at once.
  host::Watchdog::Arm("200 lookups into the stalled destination", 60);
  const double start = host::Now();
  for (int i = 0; i < 200; ++i) {
    if (host::Ask(module, 1, records[0].text) != records[0].answer) return host::Fail("lookup %d was wrong", i + 1);
  }
  const double all = host::Now() - start;
  host::Watchdog::Disarm();
  if (all > 10) return host::Fail("200 lookups into the stalled destination took %.1f s", all);
  if (fcntl(STDERR_FILENO, F_GETFL) != flags) return host::Fail("the flags of descriptor 2 changed");

  // Once it takes bytes again, the trace comes back.
  Drain(destination.reader);
  host::Watchdog::Arm("a lookup once the destination is read again", 30);
  const std::string& small = host::ExampleRequests()[0].record;
  std::string got;
  std::thread reader([&] { got = Drain(destination.reader); });
  const bool answered = host::Ask(module, 1, small) == host::ExampleRequests()[0].answer;
  reader.join();
  host::Watchdog::Disarm();
  if (!answered) return host::Fail("the last lookup was wrong");
  if (got.find("FindEcuVariant input:" + small) == std::string::npos) {
    return host::Fail("the trace did not come back once the destination was read: %s", host::Excerpt(got).c_str());
  }
  redirect.Restore();
  module.destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "pty|socket|pipe", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "trace/debug.h"

// One call's gathering, as each system's debug output receives it: a stream
// (Linux: standard error, a file) in large pieces that end a line, or one
// message per line (Windows: a debugger, a debug-output viewer). Both ways
// run here against a destination that records what it is handed, whatever
// system the tests run on.
namespace {

using bqx::C_Debug;
using bqx::STraceDestination;
using EWrite = bqx::platform::CDebugOutput::EWrite;

struct Recorded {
  std::vector<std::string> pieces;
  size_t writes = 0;          // every write tried, taken or not
  size_t stallAt = SIZE_MAX;  // the write that finds the destination stalled
  bool unterminated = false;  // a message without its zero byte
  bool overBudget = false;    // a write allowed to wait longer than a call may
};

EWrite Record(void* context, const char* text, size_t size, long waitMilliseconds, bool perLine) {
  Recorded& recorded = *static_cast<Recorded*>(context);
  if (perLine && text[size] != '\0') recorded.unterminated = true;
  if (waitMilliseconds > C_Debug::kWaitMilliseconds) recorded.overBudget = true;
  if (recorded.writes++ == recorded.stallAt) return EWrite::kStalled;
  recorded.pieces.emplace_back(text, size);
  return EWrite::kWritten;
}

EWrite RecordStream(void* context, const char* text, size_t size, long wait) {
  return Record(context, text, size, wait, false);
}
EWrite RecordMessages(void* context, const char* text, size_t size, long wait) {
  return Record(context, text, size, wait, true);
}

using Body = std::function<void(C_Debug&)>;

// Runs body with the trace sent to a recording destination, one way or the
// other, and gives what it received.
Recorded Traced(bool perLine, const Body& body, size_t stallAt = SIZE_MAX) {
  Recorded recorded;
  recorded.stallAt = stallAt;
  const STraceDestination destination{perLine, perLine ? &RecordMessages : &RecordStream, &recorded};
  C_Debug& trace = C_Debug::GetInstance();
  trace.SetSink(nullptr, nullptr);
  trace.SetDestination(&destination);
  body(trace);
  trace.SetDestination(nullptr);
  return recorded;
}

// The bytes cut after each line feed: what arrives where each line is a
// message.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    const size_t end = feed == std::string::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

std::string Numbered(const char* format, int number) {
  char text[1024];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// Messages printed one by one, or built in place as a dump builds them.
void PrintAll(C_Debug& trace, const std::vector<std::string>& messages) {
  for (const std::string& message : messages) trace.Print(message.data(), message.size());
}
void BuildAll(C_Debug& trace, const std::vector<std::string>& messages) {
  C_Debug::CRun run(trace);
  for (const std::string& message : messages) {
    char* start = run.Begin(64);
    message.copy(start, message.size());
    run.End(start + message.size());
  }
}

std::vector<std::string> Repeated(const char* format, int count) {
  std::vector<std::string> messages;
  for (int i = 0; i < count; ++i) messages.push_back(Numbered(format, i));
  return messages;
}

struct Case {
  const char* what;
  std::vector<std::string> messages;
  bool built;           // through CRun, else Print
  size_t streamPieces;  // what a stream receives
};

const std::string kLong(100 * 1000, 'L');

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"short lines, one piece at the call's end", {"a", "b\n", "c\n"}, false, 1},
      {"a last line without its line feed", {"x\n", "y"}, false, 1},
      {"several lines in one message", {"1\n2\n", "3"}, false, 1},
      {"nothing printed", {}, false, 0},
      {"lines past a piece: a piece once one ends", Repeated("%0999d\n", 100), false, 2},
      {"a line three buffers long, written in parts", {"head\n", kLong, kLong, kLong + "\n"}, false, 3},
      {"a message longer than the buffer goes alone", {"a\n", std::string(200 * 1000, 'M') + "\n"}, false, 2},
      {"a dump's lines built in place", Repeated("param %04d value 0123456789abcdef0123\n", 3000), true, 2},
      {"a dump's line longer than the buffer", Repeated("%039d", 4000), true, 2},
  };
  return cases;
}

TEST(TraceGathering, EachWayReceivesTheCallsBytesInItsPieces) {
  for (const Case& c : Cases()) {
    const std::string all = Joined(c.messages);
    for (const bool perLine : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (perLine ? ", as messages" : ", as a stream"));
      const Recorded got = Traced(perLine, [&](C_Debug& trace) {
        C_Debug::CCall call(trace);
        EXPECT_TRUE(trace.Enabled());
        c.built ? BuildAll(trace, c.messages) : PrintAll(trace, c.messages);
      });
      EXPECT_FALSE(got.unterminated);
      EXPECT_FALSE(got.overBudget);
      if (perLine) {
        EXPECT_EQ(got.pieces, Lines(all));
        continue;
      }
      EXPECT_EQ(Joined(got.pieces), all);
      EXPECT_EQ(got.pieces.size(), c.streamPieces);
      // Each piece ends a line, but where a line does not fit in the buffer.
      size_t longest = 0;
      for (const std::string& line : Lines(all)) longest = std::max(longest, line.size());
      if (longest > 2 * C_Debug::kBufferSize) continue;
      for (size_t i = 0; i + 1 < got.pieces.size(); ++i) EXPECT_EQ(got.pieces[i].back(), '\n') << "piece " << i;
    }
  }
}

// The dump's open line: built through CRun, ended by a line feed printed.
TEST(TraceGathering, ALineEndedAfterADumpIsOneMessage) {
  const std::vector<std::string> parts = Repeated("%039d", 4000);
  const Recorded got = Traced(true, [&](C_Debug& trace) {
    C_Debug::CCall call(trace);
    BuildAll(trace, parts);
    trace.Print("\n");
  });
  ASSERT_EQ(got.pieces.size(), 1u);
  EXPECT_EQ(got.pieces[0], Joined(parts) + "\n");
}

// A destination that stalls loses the rest of that call's trace, and the
// call stops building it; the next call is heard again.
TEST(TraceGathering, AStallMutesTheRestOfTheCall) {
  const std::vector<std::string> lines = Repeated("%0999d\n", 200);
  for (const bool perLine : {false, true}) {
    SCOPED_TRACE(perLine ? "as messages" : "as a stream");
    bool enabledAfter = true;
    const Recorded got = Traced(
        perLine,
        [&](C_Debug& trace) {
          {
            C_Debug::CCall call(trace);
            PrintAll(trace, lines);
            enabledAfter = trace.Enabled();
          }
          C_Debug::CCall next(trace);
          trace.Print("next\n");
        },
        1);
    EXPECT_FALSE(enabledAfter);
    // The first write taken, the second stalled, nothing more of that call.
    EXPECT_EQ(got.writes, 3u);
    ASSERT_EQ(got.pieces.size(), 2u);
    EXPECT_EQ(got.pieces[0], perLine ? lines[0] : Joined(std::vector<std::string>(lines.begin(), lines.begin() + 66)));
    EXPECT_EQ(got.pieces[1], "next\n");
  }
}

// Outside a call every message goes alone, whole, as it was printed.
TEST(TraceGathering, OutsideACallEachMessageGoesAlone) {
  for (const bool perLine : {false, true}) {
    SCOPED_TRACE(perLine ? "as messages" : "as a stream");
    const Recorded got = Traced(perLine, [](C_Debug& trace) {
      EXPECT_TRUE(trace.Enabled());
      trace.Print("a\nb");
      trace.Print(std::string("c\n"));
      BuildAll(trace, {"d", "e\n"});
    });
    EXPECT_FALSE(got.unterminated);
    EXPECT_EQ(got.pieces, (std::vector<std::string>{"a\nb", "c\n", "d", "e\n"}));
  }
}

}  // namespace

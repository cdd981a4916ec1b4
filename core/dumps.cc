#include "core/dumps.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "trace/debug.h"

namespace bqx {

namespace {

// One dump line at a time, built in place where the trace channel gathers
// it. Start makes room for what the pieces will need.
class CLineBuffer {
 public:
  explicit CLineBuffer(C_Debug::CRun& run) : run(run) {}

  // Begins a line whose texts take at most room bytes; the fixed texts and
  // the numbers (at most 20 bytes each) are allowed for.
  CLineBuffer& Start(size_t room) {
    end = run.Begin(room + kFixedRoom);
    return *this;
  }
  template <size_t N>
  CLineBuffer& Add(const char (&literal)[N]) {
    std::memcpy(end, literal, N - 1);
    end += N - 1;
    return *this;
  }
  // A text of the record, which ends at recordEnd. The line has room for
  // 16 bytes more than its texts, so a short text is copied in two words.
  CLineBuffer& AddText(std::string_view text, const char* recordEnd) {
    if (text.size() <= 16 && recordEnd - text.data() >= 16) {
      std::memcpy(end, text.data(), 16);
    } else {
      std::memcpy(end, text.data(), text.size());
    }
    end += text.size();
    return *this;
  }
  // value's decimal digits, with a minus sign when negative
  template <typename T>
  CLineBuffer& AddNumber(T value) {
    end = std::to_chars(end, end + 20, value).ptr;
    return *this;
  }
  // Ends the line: one message.
  void Print() { run.End(end); }

 private:
  // Enough for the fixed texts and two numbers of any dump line.
  static constexpr size_t kFixedRoom = 96;

  C_Debug::CRun& run;
  char* end = nullptr;
};

// One list of parameters. Each line asks for the room its own texts take: a
// long text elsewhere in the record makes no other line take the slow way.
// The line buffer is the list's own: its place in the line, which every
// byte written could overwrite as far as the compiler can tell if the
// buffer were anyone else's, stays in a register.
void TraceParamList(C_Debug::CRun& run, const SHostRecord& parsed, const CParamRange& params) {
  CLineBuffer line(run);
  const char* const recordEnd = parsed.text + parsed.len;
  line.Start(0).Add("Parameters Number : ").AddNumber(params.size()).Add(" \n").Print();
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string_view name = parsed.NameOf(params[i]);
    const std::string_view value = parsed.View(params[i].value);
    line.Start(name.size() + value.size()).Add("Param ").AddNumber(i + 1).Add("  Name ").AddText(name, recordEnd);
    line.Add(" Value ").AddText(value, recordEnd).Add(" \n").Print();
  }
  run.Print("\n", 1);
}

}  // namespace

// Dump lines are built to their full length: no line is ever cut.
void TraceParsedRecord(const SHostRecord& parsed) {
  C_Debug& trace = C_Debug::GetInstance();
  if (!trace.Enabled()) return;
  trace.Print("Identification Parameters : \n");
  {
    C_Debug::CRun run(trace);
    const std::vector<SParam>& ident = parsed.identParams.params;
    TraceParamList(run, parsed, CParamRange(ident.data(), static_cast<uint32_t>(ident.size())));
  }
  trace.Print("EcuVariants : \n");
  C_Debug::CRun run(trace);
  CLineBuffer line(run);
  const CEcuVariantList& variants = parsed.ecuVariants.variants;
  line.Start(0).Add("EcuVariants Number : ").AddNumber(variants.size()).Add(" \n").Print();
  for (const SEcuVariant& variant : variants) {
    const std::string_view name = parsed.View(variant.name);
    line.Start(name.size()).Add("Id ").AddNumber(variant.id).Add("  Name ").AddText(name, parsed.text + parsed.len);
    line.Add(" \n").Print();
    TraceParamList(run, parsed, variants.Params(variant));
  }
}

void TraceEcuVariant(const SHostRecord& parsed, const SEcuVariant& variant) {
  C_Debug& trace = C_Debug::GetInstance();
  if (!trace.Enabled()) return;
  trace.Print("EcuVariant : \n");
  C_Debug::CRun run(trace);
  CLineBuffer line(run);
  const std::string_view name = parsed.View(variant.name);
  line.Start(name.size()).Add("Id ").AddNumber(variant.id).Add(" Name ").AddText(name, parsed.text + parsed.len);
  line.Add(" \n").Print();
}

}  // namespace bqx

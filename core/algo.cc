#include "core/algo.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>

#include "core/decimal.h"
#include "core/field_scanner.h"
#include "trace/debug.h"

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
  // A zero-terminated text of the record, copied and measured in one pass.
  CLineBuffer& AddText(const char* text) {
    while (*text != '\0') *end++ = *text++;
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

// TraceParams, with a line buffer that the caller reuses from list to list.
// room: the longest name and value of the record together.
void TraceParamList(C_Debug::CRun& run, const CAlgo& algo, const CParamRange& params, size_t room,
                    CLineBuffer& line) {
  line.Start(0).Add("Parameters Number : ").AddNumber(params.size()).Add(" \n").Print();
  for (size_t i = 0; i < params.size(); ++i) {
    line.Start(room).Add("Param ").AddNumber(i + 1).Add("  Name ").AddText(algo.Text(params[i].name));
    line.Add(" Value ").AddText(algo.Text(params[i].value)).Add(" \n").Print();
  }
  run.Print("\n", 1);
}

// Where the parser keeps the expected parameters while it reads: one block
// sized for every field the record can still yield. Parameters fill it from
// the front (two fields, one SParam of two words); the candidates' headers
// wait at the back (three fields: ID, name and number of parameters, three
// words) until their number is known and they can be moved into a list of
// exactly that size. A record that yields more fields than it has "|"
// (only a malformed one can) makes the block grow.
class CExpectedBlock {
 public:
  explicit CExpectedBlock(size_t fields) { Allocate(fields / 2 * 2 + 4); }

  size_t ParamCount() const { return front / 2; }
  size_t HeaderCount() const { return (words - back) / 3; }

  void AddParam(uint32_t name, uint32_t value) {
    if (front + 2 > back) Grow();
    new (At(front)) SParam{name, value};
    front += 2;
  }
  // Forgets the parameters from index first on (a candidate cut short).
  void DropParamsFrom(size_t first) { front = 2 * first; }

  void AddHeader(int32_t id, uint32_t name, uint32_t count) {
    if (front + 3 > back) Grow();
    back -= 3;
    const uint32_t header[3] = {static_cast<uint32_t>(id), name, count};
    std::memcpy(At(back), header, sizeof header);
  }
  // The k-th header in the order they were added.
  void Header(size_t k, int32_t& id, uint32_t& name, uint32_t& count) const {
    uint32_t header[3];
    std::memcpy(header, At(words - 3 * (k + 1)), sizeof header);
    id = static_cast<int32_t>(header[0]);
    name = header[1];
    count = header[2];
  }

  const SParam* Params() const { return reinterpret_cast<const SParam*>(storage.get()); }
  std::unique_ptr<unsigned char[]> Release() { return std::move(storage); }

 private:
  unsigned char* At(size_t word) const { return storage.get() + 4 * word; }

  void Allocate(size_t count) {
    storage.reset(new unsigned char[4 * count]);
    words = count;
    front = 0;
    back = count;
  }

  void Grow() {
    CExpectedBlock bigger(2 * words);
    std::memcpy(bigger.storage.get(), storage.get(), 4 * front);
    const size_t tail = words - back;
    std::memcpy(bigger.At(bigger.words - tail), At(back), 4 * tail);
    bigger.front = front;
    bigger.back = bigger.words - tail;
    *this = std::move(bigger);
  }

  std::unique_ptr<unsigned char[]> storage;
  size_t words = 0;
  size_t front = 0;  // words used by parameters
  size_t back = 0;   // where the headers begin
};

}  // namespace

CAlgo::CAlgo(int32_t id) : algoId(id) {}

CAlgo::~CAlgo() = default;

void CAlgo::ReleaseLists() {
  // Everything goes, the storage too: a small record after a large one
  // keeps nothing of the large one's size.
  std::vector<SEcuVariant>().swap(ecuVariants.variants);
  std::vector<SParam>().swap(identParams.params);
  expected.reset();
  std::string().swap(record);
  longestText = 0;
}

bool CAlgo::TextIs(uint32_t offset, const std::string& text) const { return View(offset) == text; }

bool CAlgo::BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome) {
  ReleaseLists();
  SParseOutcome ignored;
  SParseOutcome& result = outcome != nullptr ? *outcome : ignored;
  result = SParseOutcome();

  // The private, zero-terminated copy that the scanner cuts in place, and
  // that the parsed lists point into. Fields are taken from the scanner as
  // they come, so no list of all of them is ever held; a list that runs out
  // early is undone where the field rules say so.
  record.assign(data, static_cast<size_t>(len));
  CFieldScanner scanner(&record[0], record.size());
  const char* const base = record.data();
  // Where a field lies; the longest one read sizes the dump lines.
  auto offset = [this, base](std::string_view text) {
    if (text.size() > longestText) longestText = text.size();
    return static_cast<uint32_t>(text.data() - base);
  };
  std::string_view field;
  std::string_view second;
  if (!scanner.Next(field)) {
    result.stop = SParseOutcome::kNoField;
    return false;
  }
  const int32_t identCount = ParseDecimal(field);
  result.identCount = identCount;
  if (identCount < 0) {
    result.stop = SParseOutcome::kNegativeCount;
    return false;
  }

  // A count reserves no more than the rest of the record can still hold,
  // and never much at once: a false count costs little memory.
  std::vector<SParam>& ident = identParams.params;
  ident.reserve(std::min({static_cast<size_t>(identCount), scanner.MaxFieldsLeft() / 2, size_t{1024}}));
  for (int32_t k = 0; k < identCount; ++k) {
    if (!scanner.Next(field) || !scanner.Next(second)) {
      // Fewer than 2N + 1 fields: nothing is kept.
      ident.clear();
      result.stop = SParseOutcome::kTooFewIdentFields;
      return false;
    }
    ident.push_back(SParam{offset(field), offset(second)});
  }

  // Field 2N + 1 is the host's count of candidates; the groups that follow
  // are read until the fields run out, whatever it says. The record holds at
  // most one field more than it has "|" (a malformed one may yield more,
  // which the block allows for).
  std::string_view countField;
  // The field at which the next group starts.
  size_t groupField = 2 * static_cast<size_t>(identCount) + 2;
  if (!scanner.Next(countField)) {
    result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }
  const size_t bars = static_cast<size_t>(std::count(record.begin(), record.end(), '|'));
  CExpectedBlock block(bars + 1);
  std::string_view id;
  for (; scanner.Next(id); ++groupField) {
    result.groupField = groupField;
    // A group cut short by the end of the fields is dropped (there is
    // nothing after it).
    if (!scanner.Next(field) || !scanner.Next(countField)) {
      result.stop = SParseOutcome::kGroupCutShort;
      break;
    }
    groupField += 2;
    const int32_t expectedCount = ParseDecimal(countField);
    const int32_t variantId = ParseDecimal(id);
    const uint32_t name = offset(field);
    const size_t first = block.ParamCount();
    bool complete = true;
    for (int32_t j = 0; j < expectedCount; ++j, groupField += 2) {
      if (!scanner.Next(field) || !scanner.Next(second)) {
        complete = false;
        break;
      }
      block.AddParam(offset(field), offset(second));
    }
    if (!complete) {
      block.DropParamsFrom(first);
      result.stop = SParseOutcome::kGroupCutShort;
      break;
    }
    block.AddHeader(variantId, name, static_cast<uint32_t>(block.ParamCount() - first));
  }

  // The candidates, now that their number is known, each with its range of
  // the flat list.
  const size_t candidates = block.HeaderCount();
  if (candidates == 0) {
    if (result.stop == SParseOutcome::kComplete) result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }
  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  variants.resize(candidates);
  const SParam* params = block.Params();
  for (size_t k = 0; k < candidates; ++k) {
    SEcuVariant& variant = variants[k];
    block.Header(k, variant.id, variant.name, variant.paramCount);
    variant.firstParam = params;
    params += variant.paramCount;
  }
  expected = block.Release();

  C_Debug& trace = C_Debug::GetInstance();
  if (!trace.Enabled()) return true;
  trace.Print("Identification Parameters : \n");
  TraceParams(identParams.params);
  trace.Print("EcuVariants : \n");
  TraceEcuVariants();
  return true;
}

// Dump lines are built to their full length: no line is ever cut.
void CAlgo::TraceParams(const std::vector<SParam>& params) const {
  TraceParams(CParamRange(params.data(), static_cast<uint32_t>(params.size())));
}

void CAlgo::TraceParams(const CParamRange& params) const {
  C_Debug::CRun run(C_Debug::GetInstance());
  CLineBuffer line(run);
  TraceParamList(run, *this, params, 2 * longestText, line);
}

void CAlgo::TraceEcuVariants() const {
  C_Debug::CRun run(C_Debug::GetInstance());
  CLineBuffer line(run);
  line.Start(0).Add("EcuVariants Number : ").AddNumber(ecuVariants.variants.size()).Add(" \n").Print();
  for (const SEcuVariant& variant : ecuVariants.variants) {
    line.Start(longestText).Add("Id ").AddNumber(variant.id).Add("  Name ").AddText(Text(variant.name));
    line.Add(" \n").Print();
    TraceParamList(run, *this, variant.Params(), 2 * longestText, line);
  }
}

void CAlgo::TraceEcuVariant(const SEcuVariant& variant) const {
  C_Debug& trace = C_Debug::GetInstance();
  if (!trace.Enabled()) return;
  trace.Print("EcuVariant : \n");
  C_Debug::CRun run(trace);
  CLineBuffer line(run);
  line.Start(longestText).Add("Id ").AddNumber(variant.id).Add(" Name ").AddText(Text(variant.name));
  line.Add(" \n").Print();
}

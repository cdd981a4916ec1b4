#include "core/algo.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>

#include "core/decimal.h"
#include "core/field_scanner.h"
#include "core/prefetch.h"
#include "trace/debug.h"

namespace {

// One dump line at a time, built in place and handed to the trace channel
// zero-terminated. The storage grows to the longest line and is reused, and
// room is made once per line: Start reserves what the pieces will need.
class CLineBuffer {
 public:
  // Begins a line whose strings take at most room bytes; the fixed texts
  // and the numbers (at most 20 bytes each) are allowed for.
  CLineBuffer& Start(size_t room) {
    room += kFixedRoom;
    if (storage.size() < room) storage.resize(std::max(2 * storage.size(), room));
    end = storage.data();
    return *this;
  }
  template <size_t N>
  CLineBuffer& Add(const char (&literal)[N]) {
    std::memcpy(end, literal, N - 1);
    end += N - 1;
    return *this;
  }
  CLineBuffer& Add(const std::string& text) {
    std::memcpy(end, text.data(), text.size());
    end += text.size();
    return *this;
  }
  // value's decimal digits, with a minus sign when negative
  template <typename T>
  CLineBuffer& AddNumber(T value) {
    end = std::to_chars(end, end + 20, value).ptr;
    return *this;
  }
  void PrintTo(C_Debug& trace) {
    *end = '\0';
    trace.Print(storage.data());
  }

 private:
  // Enough for the fixed texts and two numbers of any dump line, and the zero.
  static constexpr size_t kFixedRoom = 96;

  std::vector<char> storage = std::vector<char>(256);
  char* end = nullptr;
};

// TraceParams, with a line buffer that the caller reuses from list to list.
void TraceParamList(C_Debug& trace, const std::vector<SParam>& params, CLineBuffer& line) {
  line.Start(0).Add("Parameters Number : ").AddNumber(params.size()).Add(" \n").PrintTo(trace);
  for (size_t i = 0; i < params.size(); ++i) {
    const SParam& param = params[i];
    line.Start(param.name.size() + param.value.size()).Add("Param ").AddNumber(i + 1);
    line.Add("  Name ").Add(param.name).Add(" Value ").Add(param.value).Add(" \n").PrintTo(trace);
  }
  trace.Print("\n");
}

}  // namespace

CAlgo::CAlgo(int32_t id) : algoId(id) {}

CAlgo::~CAlgo() = default;

void CAlgo::ReleaseLists() {
  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  // After the sorting flow, releasing the candidates as they stand would
  // visit their lists all over memory, waiting on each. They are released
  // in record order instead, the order in which their lists were allocated,
  // with the candidates a few places ahead already on their way into the
  // cache. Without memory for the inverse order, they go as they stand.
  if (!recordPositions.empty() && recordPositions.size() == variants.size()) {
    try {
      std::vector<uint32_t> standing(variants.size());
      for (size_t i = 0; i < variants.size(); ++i) standing[recordPositions[i]] = static_cast<uint32_t>(i);
      constexpr size_t kAhead = 8;
      for (size_t k = 0; k < standing.size(); ++k) {
        if (k + kAhead < standing.size()) Prefetch(&variants[standing[k + kAhead]]);
        SEcuVariant& variant = variants[standing[k]];
        std::vector<SParam>().swap(variant.params);
        std::string().swap(variant.name);
      }
    } catch (const std::bad_alloc&) {
    }
  }
  recordPositions.clear();
  variants.clear();
  identParams.params.clear();
}

bool CAlgo::BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome) {
  ReleaseLists();
  SParseOutcome ignored;
  SParseOutcome& result = outcome != nullptr ? *outcome : ignored;
  result = SParseOutcome();

  // A private, zero-terminated copy that the scanner cuts in place. Fields
  // are taken from the scanner as they come, so no list of all of them is
  // ever held; a list that runs out early is undone where the field rules
  // say so.
  std::string copy(data, static_cast<size_t>(len));
  CFieldScanner scanner(copy.data(), copy.size());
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
  auto room = [&scanner](size_t wanted) {
    return std::min({wanted, scanner.MaxFieldsLeft() / 2, size_t{1024}});
  };
  std::vector<SParam>& ident = identParams.params;
  ident.reserve(room(static_cast<size_t>(identCount)));
  for (int32_t k = 0; k < identCount; ++k) {
    if (!scanner.Next(field) || !scanner.Next(second)) {
      // Fewer than 2N + 1 fields: nothing is kept.
      ident.clear();
      result.stop = SParseOutcome::kTooFewIdentFields;
      return false;
    }
    SParam& param = ident.emplace_back();
    param.name.assign(field.data(), field.size());
    param.value.assign(second.data(), second.size());
  }

  // Field 2N + 1 is the host's count of candidates; the groups that follow
  // are read until the fields run out, whatever it says.
  std::string_view countField;
  // The field at which the next group starts.
  size_t groupField = 2 * static_cast<size_t>(identCount) + 2;
  if (scanner.Next(countField)) {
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
      const int32_t expected = ParseDecimal(countField);
      SEcuVariant& variant = ecuVariants.variants.emplace_back();
      variant.id = ParseDecimal(id);
      variant.name = std::string(field);
      if (expected <= 0) continue;
      variant.params.reserve(room(static_cast<size_t>(expected)));
      bool complete = true;
      for (int32_t j = 0; j < expected; ++j, groupField += 2) {
        if (!scanner.Next(field) || !scanner.Next(second)) {
          complete = false;
          break;
        }
        SParam& param = variant.params.emplace_back();
        param.name.assign(field.data(), field.size());
        param.value.assign(second.data(), second.size());
      }
      if (!complete) {
        ecuVariants.variants.pop_back();
        result.stop = SParseOutcome::kGroupCutShort;
        break;
      }
    }
  }

  if (ecuVariants.variants.empty()) {
    if (result.stop == SParseOutcome::kComplete) result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }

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
  CLineBuffer line;
  TraceParamList(C_Debug::GetInstance(), params, line);
}

void CAlgo::TraceEcuVariants() const {
  C_Debug& trace = C_Debug::GetInstance();
  CLineBuffer line;
  line.Start(0).Add("EcuVariants Number : ").AddNumber(ecuVariants.variants.size()).Add(" \n");
  line.PrintTo(trace);
  for (const SEcuVariant& variant : ecuVariants.variants) {
    line.Start(variant.name.size()).Add("Id ").AddNumber(variant.id).Add("  Name ");
    line.Add(variant.name).Add(" \n").PrintTo(trace);
    TraceParamList(trace, variant.params, line);
  }
}

void CAlgo::TraceEcuVariant(const SEcuVariant& variant) const {
  C_Debug& trace = C_Debug::GetInstance();
  if (!trace.Enabled()) return;
  trace.Print("EcuVariant : \n");
  CLineBuffer line;
  line.Start(variant.name.size()).Add("Id ").AddNumber(variant.id).Add(" Name ");
  line.Add(variant.name).Add(" \n").PrintTo(trace);
}

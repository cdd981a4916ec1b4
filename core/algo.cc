#include "core/algo.h"

#include <string_view>

#include "core/decimal.h"
#include "core/field_scanner.h"
#include "trace/debug.h"

CAlgo::CAlgo(int32_t id) : algoId(id) {}

CAlgo::~CAlgo() = default;

bool CAlgo::BuildEcuDatas(const char* data, int32_t len) {
  ecuVariants.variants.clear();
  identParams.params.clear();

  // A private, zero-terminated copy that the scanner may cut in place.
  std::string copy(data, static_cast<size_t>(len));
  std::vector<std::string_view> fields;
  ScanFields(copy.data(), copy.size(), fields);
  if (fields.empty()) return false;

  // Sizes are compared in 64 bits: 2N + 2 must not overflow for any N.
  const uint64_t count = fields.size();
  const int32_t identCount = ParseDecimal(fields[0]);
  if (identCount < 0 || count < 2u * static_cast<uint64_t>(identCount) + 1u) return false;

  const size_t n = static_cast<size_t>(identCount);
  identParams.params.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    identParams.params.emplace_back(std::string(fields[2 * k + 1]), std::string(fields[2 * k + 2]));
  }

  // Field 2N + 1 is the host's count of candidates; the groups that follow
  // are read until the fields run out, whatever it says.
  for (size_t i = 2 * n + 2; i < fields.size();) {
    // A group cut short by the end of the fields is dropped, together with
    // anything after it (there is nothing after it).
    if (fields.size() - i < 3) break;
    const int32_t expected = ParseDecimal(fields[i + 2]);
    const size_t m = expected > 0 ? static_cast<size_t>(expected) : 0;
    if ((fields.size() - i - 3) / 2 < m) break;

    SEcuVariant& variant = ecuVariants.variants.emplace_back();
    variant.id = ParseDecimal(fields[i]);
    variant.name = std::string(fields[i + 1]);
    i += 3;
    variant.params.reserve(m);
    for (size_t j = 0; j < m; ++j, i += 2) {
      variant.params.emplace_back(std::string(fields[i]), std::string(fields[i + 1]));
    }
  }

  if (ecuVariants.variants.empty()) return false;

  C_Debug& trace = C_Debug::GetInstance();
  trace.Print("Identification Parameters : \n");
  TraceParams(identParams.params);
  trace.Print("EcuVariants : \n");
  TraceEcuVariants();
  return true;
}

// Dump lines are built to their full length: no line is ever cut.
void CAlgo::TraceParams(const std::vector<SParam>& params) const {
  C_Debug& trace = C_Debug::GetInstance();
  trace.Print("Parameters Number : " + std::to_string(params.size()) + " \n");
  std::string line;
  for (size_t i = 0; i < params.size(); ++i) {
    line.assign("Param ").append(std::to_string(i + 1)).append("  Name ");
    line.append(params[i].name).append(" Value ").append(params[i].value).append(" \n");
    trace.Print(line);
  }
  trace.Print("\n");
}

void CAlgo::TraceEcuVariants() const {
  C_Debug& trace = C_Debug::GetInstance();
  trace.Print("EcuVariants Number : " + std::to_string(ecuVariants.variants.size()) + " \n");
  std::string line;
  for (const SEcuVariant& variant : ecuVariants.variants) {
    line.assign("Id ").append(std::to_string(variant.id)).append("  Name ");
    line.append(variant.name).append(" \n");
    trace.Print(line);
    TraceParams(variant.params);
  }
}

void CAlgo::TraceEcuVariant(const SEcuVariant& variant) const {
  C_Debug& trace = C_Debug::GetInstance();
  trace.Print("EcuVariant : \n");
  trace.Print("Id " + std::to_string(variant.id) + " Name " + variant.name + " \n");
}

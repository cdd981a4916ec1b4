#ifndef BQX_ALGORITHMS_MERCEDES_ALGO_H
#define BQX_ALGORITHMS_MERCEDES_ALGO_H

#include <string>
#include <string_view>

#include "core/algo.h"

struct SMercedesParameters {
  std::string diagName;
  std::string mbNumberName;
};

// Algorithm ID 20: candidates expecting "DIAG" and/or "MB_NUMBER", compared
// by position with the first and second identification values, in five
// groups of falling precedence; a group answers only with a single member.
class CMercedesAlgo : public CAlgo {
 public:
  CMercedesAlgo(int32_t id, const SMercedesParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  // Puts every candidate into its group; the first group, in the order 1 to
  // 5, with exactly one member answers.
  SEcuVariant* SelectVariant() override;

  const SMercedesParameters& GetParameters() const { return parameters; }

 private:
  // The group (1 to 5) a candidate falls into, 0 for none, given the number
  // of identification parameters and their first two values.
  int GroupOf(const SEcuVariant& variant, size_t identCount, std::string_view p0, std::string_view p1) const;

  SMercedesParameters parameters;
};

#endif  // BQX_ALGORITHMS_MERCEDES_ALGO_H

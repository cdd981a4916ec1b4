// Fuzzes FindEcuVariant with any host record, any len, any algorithm of the
// example configuration and any answer-buffer size. The record is allocated
// to exactly len bytes and the answer buffer to exactly *outLen bytes, so the
// address sanitizer catches a read or write beyond either.
//
// Input: byte 0 picks the algorithm ID, byte 1 the answer buffer, byte 2 the
// record's length; the remaining bytes are the record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "interface/exports.h"
#include "interface/router.h"
#include "tests/support/example_algorithms.h"
#include "trace/debug.h"

using bqx::C_Debug;
using bqx::CRouter;

namespace {

const int32_t kAlgoIds[] = {1, 2, 10, 11, 20, 0, 3, -1, INT32_MAX, INT32_MIN};
constexpr unsigned char kFill = 0xA5;

// Reads every message to its terminating zero, so that an unterminated one is
// caught, and otherwise drops it.
volatile size_t traced = 0;
void CountingSink(void*, const char* text) { traced = traced + std::strlen(text); }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "contract broken: %s\n", what);
  std::abort();
}

// Owns a heap block of exactly size bytes (malloc(0) gives a block of none).
struct Block {
  explicit Block(size_t size) : bytes(static_cast<unsigned char*>(std::malloc(size))) {}
  ~Block() { std::free(bytes); }
  unsigned char* bytes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  C_Debug::GetInstance().SetSink(&CountingSink, nullptr);
  CRouter& router = CRouter::GetInstance();
  AddExampleAlgorithms(router);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 3) return 0;
  const int32_t algoId = kAlgoIds[input[0] % (sizeof kAlgoIds / sizeof kAlgoIds[0])];

  // Buffer: mostly a size of 0 to 239; else a negative size, no buffer, no
  // size, or a large buffer.
  bool withOut = true;
  bool withOutLen = true;
  int32_t declared = input[1];
  if (input[1] >= 240 && input[1] < 246) declared = -static_cast<int32_t>(input[1] - 239);
  if (input[1] == 246) declared = INT32_MIN;
  if (input[1] == 247) withOut = false;
  if (input[1] == 248) withOutLen = false;
  if (input[1] >= 249) declared = (input[1] - 248) * 4096;

  // Record length: mostly all remaining bytes; else zero or negative.
  const size_t available = size - 3;
  int32_t len = available > INT32_MAX ? INT32_MAX : static_cast<int32_t>(available);
  if (input[2] == 253) len = 0;
  if (input[2] == 254) len = -1;
  if (input[2] == 255) len = INT32_MIN;

  Block record(len > 0 ? static_cast<size_t>(len) : 0);
  if (len > 0) std::memcpy(record.bytes, input + 3, static_cast<size_t>(len));
  const size_t outSize = declared > 0 ? static_cast<size_t>(declared) : 0;
  Block out(outSize);
  std::memset(out.bytes, kFill, outSize);
  int32_t outLen = declared;

  const bool found =
      FindEcuVariant(algoId, reinterpret_cast<const char*>(record.bytes), len,
                     withOut ? reinterpret_cast<char*>(out.bytes) : nullptr, withOutLen ? &outLen : nullptr);

  // The contract of the answer, checked beyond memory safety.
  if (found) {
    if (!withOut || !withOutLen || declared <= 0) Fail("an answer without a usable buffer");
    if (outLen <= 0 || outLen > declared) Fail("answer length outside the buffer");
    if (std::memchr(out.bytes, '|', static_cast<size_t>(outLen)) == nullptr) Fail("answer without |");
    for (size_t i = static_cast<size_t>(outLen); i < outSize; ++i) {
      if (out.bytes[i] != 0) Fail("buffer not zero-filled behind the answer");
    }
  } else {
    for (size_t i = 0; i < outSize; ++i) {
      if (out.bytes[i] != kFill) Fail("buffer written without an answer");
    }
    if (withOutLen && outLen != declared && (declared <= 0 || outLen <= declared)) {
      Fail("size changed although the answer would have fitted");
    }
  }
  return 0;
}

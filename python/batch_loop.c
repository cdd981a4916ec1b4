/* The loop of the Python package's identify_many: one ctypes call runs a
 * whole chunk of records through the module's FindEcuVariant, whose address
 * the package hands in, so that a record costs the module's call and no
 * ctypes call of its own. It keeps no state and calls nothing but find and
 * the C library's memchr. Record k is lengths[k] bytes long, at records[k],
 * or, where records is NULL, right after record k - 1 from data on.
 *
 * Each answer goes into out one after another, each followed by a zero byte;
 * a record without an answer leaves the zero byte only. A record whose
 * answer does not fit in answerSize bytes (or that the module answers in a
 * way the loop does not take on trust: a false with a length below the size
 * given, an answer holding a zero byte) leaves the byte 1 and a zero byte,
 * and the package asks for that record again on its own. The
 * answer text is always ID "|" name, so it never begins with the byte 1.
 *
 * Returns the number of records done, from the first on: fewer than count
 * once out has no room for one more answer of answerSize bytes and its two
 * marks. *used is set to the bytes of out written. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <brundelquaxite.h>

#if defined(_WIN32)
#define BQX_LOOP_EXPORT __declspec(dllexport)
#else
#define BQX_LOOP_EXPORT __attribute__((visibility("default")))
#endif

BQX_LOOP_EXPORT int64_t bqx_identify_chunk(BqxFindEcuVariantFn find, int32_t algoId, const char* data,
                                           const char* const* records, const int32_t* lengths, int64_t count,
                                           int32_t answerSize, char* out, int64_t outSize, int64_t* used);

int64_t bqx_identify_chunk(BqxFindEcuVariantFn find, int32_t algoId, const char* data, const char* const* records,
                           const int32_t* lengths, int64_t count, int32_t answerSize, char* out, int64_t outSize,
                           int64_t* used) {
  const char* next = data;
  int64_t at = 0;
  int64_t k = 0;
  if (answerSize < 1) answerSize = 1;
  for (; k < count && outSize - at >= (int64_t)answerSize + 2; ++k) {
    const char* record = next;
    if (records != NULL) {
      record = records[k];
    } else {
      next += lengths[k];
    }
    char* const answer = out + at;
    int32_t length = answerSize;
    if (find(algoId, record, lengths[k], answer, &length)) {
      if (length >= 1 && length <= answerSize && memchr(answer, '\0', (size_t)length) == NULL) {
        answer[length] = '\0';
        at += (int64_t)length + 1;
        continue;
      }
    } else if (length == answerSize) {
      answer[0] = '\0';
      at += 1;
      continue;
    }
    answer[0] = '\1';
    answer[1] = '\0';
    at += 2;
  }
  *used = at;
  return k;
}

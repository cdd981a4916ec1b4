// The field scanner and the parser read the record in one streaming pass.
// These tests hold both to plain implementations of the record's reading (a
// scanner that cuts a copy step by step into a list, a parser that indexes
// that list) over many generated texts, well-formed or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/field_scanner.h"
#include "support/test_algo.h"
#include "support/trace_recorder.h"

using bqx::CAlgo;
using bqx::CFieldScanner;
using bqx::SEcuVariant;
using bqx::SHostRecord;
using bqx::SParam;
using bqx::SParseOutcome;

namespace {

// The scan, step by step: pairs of fields, restarting at the offset that the
// pair's lengths give.
std::vector<std::string> PlainScan(const std::string& record) {
  std::vector<char> text(record.begin(), record.end());
  text.push_back('\0');
  const size_t len = record.size();
  std::vector<std::string> fields;
  size_t start = 0;
  size_t consumed = 0;
  auto read = [&](size_t& pos) {
    const size_t begin = pos;
    while (text[pos] != '|' && text[pos] != '\0') ++pos;
    fields.emplace_back(&text[begin], pos - begin);
    if (text[pos] == '|') text[pos++] = '\0';
  };
  while (true) {
    size_t pos = start;
    while (text[pos] == '|') ++pos;
    if (text[pos] == '\0') break;
    read(pos);
    const size_t first = fields.back().size();
    while (text[pos] == '|') ++pos;
    if (text[pos] == '\0') break;
    read(pos);
    const size_t second = fields.back().size();
    consumed += first + second + 2;
    if (consumed >= len) break;
    start = consumed;
  }
  return fields;
}

struct PlainVariant {
  int32_t id = -1;
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
};

struct PlainParse {
  bool result = false;
  std::vector<std::pair<std::string, std::string>> ident;
  std::vector<PlainVariant> variants;
};

// The parse by field index, dropping a group that the fields cut short.
PlainParse ParsePlainly(const std::string& record) {
  PlainParse parse;
  const std::vector<std::string> f = PlainScan(record);
  if (f.empty()) return parse;
  const int64_t n = bqx::ParseDecimal(f[0]);
  const int64_t count = static_cast<int64_t>(f.size());
  if (n < 0 || count < 2 * n + 1) return parse;
  for (int64_t k = 0; k < n; ++k) parse.ident.emplace_back(f[2 * k + 1], f[2 * k + 2]);
  for (int64_t i = 2 * n + 2; i < count;) {
    if (count - i < 3) break;
    const int64_t m = std::max<int64_t>(bqx::ParseDecimal(f[i + 2]), 0);
    if ((count - i - 3) / 2 < m) break;
    PlainVariant v;
    v.id = bqx::ParseDecimal(f[i]);
    v.name = f[i + 1];
    i += 3;
    for (int64_t j = 0; j < m; ++j, i += 2) v.params.emplace_back(f[i], f[i + 1]);
    parse.variants.push_back(v);
  }
  parse.result = !parse.variants.empty();
  return parse;
}

std::string Show(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string text;
  for (const auto& p : params) text += "(" + p.first + "," + p.second + ")";
  return text;
}

std::string Show(const std::vector<PlainVariant>& variants) {
  std::string text;
  for (const PlainVariant& v : variants) text += std::to_string(v.id) + ":" + v.name + "[" + Show(v.params) + "] ";
  return text;
}

// The algorithm's lists in the same form.
template <typename Params>
std::string ShowParams(const CAlgo& algo, const Params& params) {
  std::string text;
  for (const SParam& p : params) {
    text += "(" + std::string(algo.View(p.name)) + "," + std::string(algo.View(p.value)) + ")";
  }
  return text;
}

std::string ShowIdent(const CAlgo& algo) { return ShowParams(algo, algo.GetIdentParams().params); }

std::string ShowVariants(const CAlgo& algo) {
  std::string text;
  const bqx::CEcuVariantList& variants = algo.GetEcuVariants().variants;
  for (const SEcuVariant& v : variants) {
    text +=
        std::to_string(v.id) + ":" + std::string(algo.View(v.name)) + "[" + ShowParams(algo, variants.Params(v)) + "]";
    if (algo.MatchCount(v) != 0) text += "!count";
    text += " ";
  }
  return text;
}

std::string Printable(const std::string& record) {
  std::string text;
  for (char c : record) text += c == '\0' ? std::string("\\0") : std::string(1, c);
  return text;
}

// Texts of any shape: runs of "|", fields of 1 to 20 bytes (long enough to
// cross eight-byte words), now and then a zero byte.
std::string RandomText(std::mt19937& random) {
  std::string text;
  const size_t pieces = 1 + random() % 12;
  for (size_t p = 0; p < pieces; ++p) {
    const uint32_t kind = random() % 10;
    if (kind < 3) {
      text.append(1 + random() % 3, '|');
    } else if (kind == 3) {
      text += '\0';
    } else {
      const size_t length = 1 + random() % 20;
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 3);
      if (random() % 4 != 0) text += '|';
    }
  }
  return text;
}

// Records of fields that are mostly small counts, so that every branch of the
// reading is taken: lying counts, cut groups, stray separators.
std::string RandomRecord(std::mt19937& random) {
  static const char* const kTokens[] = {"0", "1", "2", "3", "-1", "x", " 2z", "A", "B", "V1", "2147483647"};
  std::string record = random() % 16 == 0 ? "|" : "";
  const size_t fields = 1 + random() % 24;
  for (size_t i = 0; i < fields; ++i) {
    if (i > 0) record += random() % 24 == 0 ? "||" : "|";
    const uint32_t pick = random() % 100;
    record += pick < 60 ? kTokens[pick % 4] : kTokens[pick % 11];
  }
  if (random() % 4 == 0) record += "|";
  return record;
}

TEST(RecordReadingTest, ScannerCutsEveryTextAsTheStepsDo) {
  std::mt19937 random;
  for (int round = 0; round < 20000; ++round) {
    const std::string record = RandomText(random);
    SCOPED_TRACE("text \"" + Printable(record) + "\"");
    std::string copy = record;
    CFieldScanner scanner(copy.data(), copy.size());
    std::vector<std::string> fields;
    std::vector<size_t> bounds;  // what the scanner promised before each field
    std::string_view field;
    for (bounds.push_back(scanner.MaxFieldsLeft()); scanner.Next(field); bounds.push_back(scanner.MaxFieldsLeft())) {
      fields.emplace_back(field);
    }
    ASSERT_EQ(fields, PlainScan(record));
    EXPECT_FALSE(scanner.Next(field));
    for (size_t i = 0; i < bounds.size(); ++i) ASSERT_GE(bounds[i], fields.size() - i) << i;

    std::string again = record;
    std::vector<std::string_view> views;
    bqx::ScanFields(again.data(), again.size(), views);
    ASSERT_EQ(std::vector<std::string>(views.begin(), views.end()), fields);
  }
}

TEST(RecordReadingTest, ParserAgreesWithAnIndexOverThePlainScan) {
  std::mt19937 random;
  TraceRecorder trace;
  CTestAlgo algo(1);
  for (int round = 0; round < 20000; ++round) {
    const std::string record = RandomRecord(random);
    SCOPED_TRACE("record \"" + record + "\"");
    const PlainParse expected = ParsePlainly(record);
    trace.Reset();
    ASSERT_EQ(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())), expected.result);
    ASSERT_EQ(ShowIdent(algo), Show(expected.ident));
    ASSERT_EQ(ShowVariants(algo), Show(expected.variants));
    if (!expected.result) {
      ASSERT_TRUE(trace.Messages().empty());
    }
  }
}

TEST(RecordReadingTest, FalseCountsNeverReadPastTheFields) {
  struct Case {
    std::string record;
    bool result;
    std::string ident;
    std::string variants;
  };
  const std::string many = std::string(1000, 'v');
  const Case cases[] = {
      {"2000000000|A|1|B|2", false, "", ""},
      {"0|1|5|X|2000000000|A|1|B|2", false, "", ""},
      {"1|A|1|2|5|X|0|6|Y|2000000000|" + many + "|" + many, true, "(A,1)", "5:X[] "},
  };
  TraceRecorder trace;
  CTestAlgo algo(1);
  for (const Case& c : cases) {
    SCOPED_TRACE("record \"" + c.record.substr(0, 40) + "\"");
    EXPECT_EQ(algo.BuildEcuDatas(c.record.data(), static_cast<int32_t>(c.record.size())), c.result);
    EXPECT_EQ(ShowIdent(algo), c.ident);
    EXPECT_EQ(ShowVariants(algo), c.variants);
  }
}

TEST(RecordReadingTest, AFalseCountBeforeLongFieldsReservesLittle) {
  // Ten fields of 100 000 bytes could hold hundreds of thousands of short
  // ones: room for them all must not be reserved on the count's word.
  std::string record = "2000000000";
  for (int i = 0; i < 10; ++i) record += "|" + std::string(100000, 'v');
  TraceRecorder trace;
  CTestAlgo algo(1);
  EXPECT_FALSE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  EXPECT_TRUE(algo.GetIdentParams().params.empty());
  EXPECT_LE(algo.GetIdentParams().params.capacity(), 1024u);
}

}  // namespace

namespace {

// The count of "|" that sizes the parser's block, on texts where they are
// dense, sparse, or both in turn across the pieces the count leaps through.
TEST(RecordReadingTest, SeparatorCountAgreesWithAPlainCount) {
  std::mt19937 random(7u);
  for (int round = 0; round < 200; ++round) {
    const size_t length = random() % (round % 10 == 0 ? 200000 : 3000);
    std::string text(length, 'x');
    // Stretches with a "|" every few bytes and stretches with one in
    // thousands, so that the pieces of the count go either way.
    for (size_t i = 0; i < length;) {
      const size_t stretch = 1 + random() % 40000;
      const size_t every = random() % 2 == 0 ? 1 + random() % 8 : 1000 + random() % 20000;
      for (size_t k = 0; k < stretch && i < length; ++k, ++i) {
        if (random() % every == 0) text[i] = '|';
      }
    }
    const size_t expected = static_cast<size_t>(std::count(text.begin(), text.end(), '|'));
    ASSERT_EQ(bqx::CountBars(text.data(), text.size()), expected) << "round " << round;
  }
}

}  // namespace

namespace {

// The dump takes a name's length from where its value begins: on records
// of any shape, runs of "|" and restarts inside or before a name included,
// that length is the name's own.
TEST(RecordReadingTest, NameLengthFromTheValueIsTheNamesOwn) {
  std::mt19937 random(3u);
  CTestAlgo algo(1);
  TraceRecorder trace;
  size_t compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string record = round % 2 == 0 ? RandomRecord(random) : "1|" + RandomText(random);
    SCOPED_TRACE("record \"" + Printable(record) + "\"");
    SHostRecord parsed;
    SParseOutcome outcome;
    bqx::ParseHostRecord(record.data(), static_cast<int32_t>(record.size()), parsed, outcome);
    auto check = [&](const SParam& p) {
      ASSERT_EQ(parsed.NameOf(p), parsed.View(p.name));
      ++compared;
    };
    for (const SParam& p : parsed.identParams.params) check(p);
    for (const SEcuVariant& v : parsed.ecuVariants.variants) {
      for (const SParam& p : parsed.ecuVariants.variants.Params(v)) check(p);
    }
  }
  EXPECT_GT(compared, 10000u);
}

}  // namespace

namespace {

// Fields long enough for the search past the in-line words, zero bytes
// inside them and runs of "|" between them, up to the record's last byte:
// each one ends at the first "|" or zero byte, as the steps say, whether the
// search keeps what it found of the zero bytes or not.
TEST(RecordReadingTest, LongFieldsEndAtTheirFirstStopAsTheStepsSay) {
  std::mt19937 random(11u);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t pieces = 1 + random() % 8;
    for (size_t p = 0; p < pieces; ++p) {
      const size_t length = random() % 3 == 0 ? 1 + random() % 20 : 20 + random() % 400;
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 3);
      if (random() % 6 == 0) text[text.size() - 1 - random() % length] = '\0';
      if (p + 1 < pieces || random() % 2 == 0) text.append(1 + random() % 2, '|');
    }
    SCOPED_TRACE("text \"" + Printable(text) + "\"");
    std::string copy = text;
    CFieldScanner scanner(copy.data(), copy.size());
    std::vector<std::string> fields;
    std::string_view field;
    while (scanner.Next(field)) fields.emplace_back(field);
    ASSERT_EQ(fields, PlainScan(text));
    // Every start, forwards, then in an order that jumps back and forth.
    bqx::SZeroSearch zeros;
    for (size_t k = 0; k < 2 * text.size(); ++k) {
      const size_t from = k < text.size() ? k : (k * 7919) % text.size();
      size_t stop = from;
      while (stop < text.size() && text[stop] != '|' && text[stop] != '\0') ++stop;
      ASSERT_EQ(bqx::FieldStop(text.data(), text.size(), from), stop) << from;
      ASSERT_EQ(bqx::FieldStop(text.data(), text.size(), from, &zeros), stop) << from;
    }
  }
}

// A record whose first piece after the candidates' count holds few "|" is
// read into a block sized by an estimate from that piece: when short
// candidates follow by the thousand, or stray separators and zero bytes,
// the block grows, and the lists are those of the plain reading.
TEST(RecordReadingTest, ABlockSizedFromLongFieldsGrowsForWhatFollows) {
  std::mt19937 random(5u);
  for (int round = 0; round < 24; ++round) {
    std::string record = "1|A|1|9";
    const size_t longGroups = 1 + random() % 4;
    for (size_t g = 0; g < longGroups; ++g) {
      record += "|" + std::to_string(g) + "|" + std::string(6000 + random() % 20000, 'N') + "|1|A|" +
                std::string(5000 + random() % 9000, 'v');
    }
    const size_t shortGroups = round % 3 == 0 ? 0 : 1000 + random() % 30000;
    for (size_t g = 0; g < shortGroups; ++g) {
      record += "|7|n|" + std::to_string(random() % 3);
      for (int k = record.back() - '0'; k > 0; --k) record += "|A|1";
      if (round % 4 == 1 && random() % 500 == 0) record += random() % 2 == 0 ? "|" : std::string(1, '\0');
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(record.size()) + " bytes");
    const PlainParse expected = ParsePlainly(record);
    TraceRecorder trace;
    CTestAlgo algo(1);
    ASSERT_EQ(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())), expected.result);
    ASSERT_EQ(ShowIdent(algo), Show(expected.ident));
    ASSERT_EQ(ShowVariants(algo), Show(expected.variants));
  }
}

}  // namespace

namespace {

// A text of the record against a name or value: texts that share a long
// prefix, differ only in their last word or in the middle, or run on past
// the other's end, as a byte-by-byte comparison says.
TEST(RecordReadingTest, TextsCompareAsTheirBytesDo) {
  const std::string prefix(40, 'p');
  struct Case {
    std::string record;
    uint32_t offset;
    std::string other;
    bool same;
  };
  const Case cases[] = {
      {"x|" + prefix + "DV12|y", 2, prefix + "DV12", true},
      {"x|" + prefix + "DV12", 2, prefix + "DV12", true},
      {"x|" + prefix + "DV12" + std::string(1, '\0') + "z", 2, prefix + "DV12", true},
      {"x|" + prefix + "DV13|y", 2, prefix + "DV12", false},
      {"x|" + prefix + "DV12x|y", 2, prefix + "DV12", false},
      {"x|" + prefix + "DV1|y", 2, prefix + "DV12", false},
      {"x|" + prefix + "DV1", 2, prefix + "DV12", false},
      {"x|q" + prefix.substr(1) + "DV12|y", 2, prefix + "DV12", false},
      {"x|" + prefix.substr(0, 20) + "q" + prefix.substr(21) + "DV12|y", 2, prefix + "DV12", false},
      {"x|IsoCode|y", 2, "IsoCode", true},
      {"x|IsoCodes|y", 2, "IsoCode", false},
      {"x|IsoCod", 2, "IsoCode", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record \"" + Printable(c.record) + "\" against \"" + c.other + "\"");
    EXPECT_EQ(bqx::TextAt(c.record.data(), c.record.size(), c.offset, c.other), c.same);
  }
}

// A configured name is checked for the bytes that end a record's text
// eight at a time: every length around the words' edges, each stop at each
// place, and bytes that differ from a stop by one bit.
TEST(RecordReadingTest, ANameHoldsAStopExactlyWhereItHasOne) {
  for (size_t n = 0; n <= 40; ++n) {
    // One bit from "|", one from a zero byte, and "|" with the top bit set.
    const std::string fillers[] = {std::string(n, static_cast<char>(0x7D)), std::string(n, '\x01'),
                                   std::string(n, static_cast<char>(0xFC))};
    for (const std::string& filler : fillers) ASSERT_FALSE(bqx::HoldsStop(filler)) << n;
    for (size_t at = 0; at < n; ++at) {
      for (const char stop : {'|', '\0'}) {
        std::string text = fillers[at % 3];
        text[at] = stop;
        ASSERT_TRUE(bqx::HoldsStop(text)) << n << " at " << at << " byte " << int{stop};
      }
    }
  }
}

}  // namespace

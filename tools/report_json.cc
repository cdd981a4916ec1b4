// The batch report as JSON: the page's figures, for scripts and tests.

#include "analysis/json_writer.h"
#include "tools/report_render.h"

namespace tool {

namespace {

// Casts a count to the signed type that is handed to Number. The value is kept up to 2^63 - 1;
// above that it would come out negative.
int64_t N(uint64_t n) { return static_cast<int64_t>(n); }

// The counts, from "cases" to "moduleDisagrees", as members of the open object.
void Counts(CJsonWriter& json, const SOutcomeCounts& counts) {
  json.Key("cases").Number(N(counts.cases)).Key("kinds").BeginObject();
  // A kind without a case is still written, with 0, so the object has the same members wherever
  // Counts is used. The cast needs the kinds to be numbered without gaps from 0 to kReportKinds -
  // 1.
  for (size_t k = 0; k < kReportKinds; ++k) {
    json.Key(ReportKindWord(static_cast<EReportKind>(k))).Number(N(counts.kinds[k]));
  }
  json.EndObject();
  json.Key("passed").Number(N(counts.passed)).Key("failed").Number(N(counts.failed));
  json.Key("withoutExpected").Number(N(counts.withoutExpected));
  json.Key("moduleDisagrees").Number(N(counts.moduleDisagrees));
}

// Writes one algorithm's figures as an object into the array the caller has open. With other set,
// the id is null because the figures belong to no single ID; the remaining members are the same in
// both forms.
void Algorithm(CJsonWriter& json, const SAlgorithmFigures& a, bool other) {
  json.BeginObject();
  if (other) {
    json.Key("id").Null();
  } else {
    json.Key("id").Number(a.algoId);
  }
  json.Key("class").String(a.className);
  Counts(json, a);
  json.Key("answers").BeginArray();
  for (const SAnswerCount& answer : a.answers) {
    json.BeginObject().Key("answer").String(answer.answer).Key("count").Number(N(answer.count)).EndObject();
  }
  json.EndArray();
  // These numbers come from their own fields, not from the lengths of the arrays beside them, so a
  // script should take the number from neverChosen and only the names from neverChosenListed.
  json.Key("otherAnswers").Number(N(a.otherAnswers)).Key("otherAnswerCases").Number(N(a.otherAnswerCases));
  json.Key("offered").Number(N(a.offeredCount)).Key("neverChosen").Number(N(a.neverChosenCount));
  json.Key("neverChosenListed").BeginArray();
  for (const std::string& candidate : a.neverChosen) json.String(candidate);
  json.EndArray();
  json.EndObject();
}

// Writes one case into the open array. recordBytes is taken from recordSize, not measured on the
// record text written before it.
void Listed(CJsonWriter& json, const SListedCase& c) {
  json.BeginObject().Key("line").Number(N(c.line)).Key("algorithm").Number(c.algoId);
  json.Key("record").String(c.record).Key("recordBytes").Number(N(c.recordSize));
  json.Key("outcome").String(c.outcome).Key("details").BeginArray();
  for (const std::string& detail : c.details) json.String(detail);
  json.EndArray();
  json.Key("ties").String(c.ties).Key("parse").String(c.parse);
  json.Key("expected").String(c.expected).Key("answer").String(c.answer).Key("moduleAnswer").String(c.moduleAnswer);
  json.Key("command").StringOrNull(!c.command.empty(), c.command).EndObject();
}

}  // namespace

// Writes the document in one pass, so the order of the calls is the order of the members, and each
// Begin needs its End at the same depth. kLines is passed for the outer containers and left out
// for the small objects, such as a listed case or a matrix cell.
std::string ReportJson(const SReportResult& r) {
  CJsonWriter json;
  json.BeginObject(CJsonWriter::kLines);
  json.Key("batch").Path(r.batch).Key("lines").Number(N(r.lines)).Key("cases").Number(N(r.cases));
  json.Key("sides").BeginArray(CJsonWriter::kLines);
  for (const SSideFigures& side : r.sides) {
    json.BeginObject(CJsonWriter::kLines);
    json.Key("side").String(side.side).Key("kind").String(side.kind);
    json.Key("module").Path(side.module).Key("configuration").Path(side.configuration);
    Counts(json, side);
    json.Key("algorithms").BeginArray(CJsonWriter::kLines);
    for (const auto& algo : side.algorithms) Algorithm(json, algo.second, false);
    // Comes last in the same array and only when it holds a case, so a side has at most one entry
    // written with a null id here.
    if (side.otherAlgorithms.cases > 0) Algorithm(json, side.otherAlgorithms, true);
    json.EndArray();
    json.Key("lookAt").BeginArray(CJsonWriter::kLines);
    for (const SLookGroup& g : side.look) {
      json.BeginObject(CJsonWriter::kLines);
      json.Key("group").String(g.group).Key("algorithm");
      // The key is already written, so exactly one value has to follow it on either branch.
      if (g.otherIds) {
        json.Null();
      } else {
        json.Number(g.algoId);
      }
      json.Key("reason").String(g.reason);
      json.Key("title").String(g.title).Key("count").Number(N(g.count)).Key("cases").BeginArray(CJsonWriter::kLines);
      for (const SListedCase& c : g.cases) Listed(json, c);
      json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
  }
  json.EndArray();
  // Written even when the count is 0, unlike the changes further down.
  json.Key("notRun").BeginObject(CJsonWriter::kLines).Key("count").Number(N(r.notRunCount));
  json.Key("lines").BeginArray(CJsonWriter::kLines);
  for (const SNotRun& n : r.notRun) {
    json.BeginObject().Key("line").Number(N(n.line)).Key("problem").String(n.problem).Key("text").String(n.text);
    json.EndObject();
  }
  json.EndArray().EndObject();
  // Without a comparison the member is left out altogether, not written as null or empty, so a
  // script has to test for the key.
  if (r.Against()) {
    json.Key("changes").BeginObject(CJsonWriter::kLines);
    // The unchanged cases are derived: 10 cases with 3 changed give 7. The subtraction comes
    // before the cast, so changed must not exceed cases.
    json.Key("changed").Number(N(r.changed)).Key("unchanged").Number(N(r.cases - r.changed));
    json.Key("foundToOther").Number(N(r.foundToOther)).Key("foundToNone").Number(N(r.foundToNone));
    json.Key("noneToFound").Number(N(r.noneToFound));
    json.Key("matrix").BeginArray(CJsonWriter::kLines);
    // The table is flattened into one object per pair, the first index being the kind before and
    // the second the kind after. Zero counts and the diagonal are included, so n kinds give n * n
    // objects.
    for (size_t b = 0; b < kReportKinds; ++b) {
      for (size_t a = 0; a < kReportKinds; ++a) {
        json.BeginObject().Key("before").String(ReportKindWord(static_cast<EReportKind>(b)));
        json.Key("after").String(ReportKindWord(static_cast<EReportKind>(a))).Key("count").Number(N(r.matrix[b][a]));
        json.EndObject();
      }
    }
    json.EndArray();
    json.Key("cases").BeginArray(CJsonWriter::kLines);
    for (const SChangedCase& c : r.changes) {
      json.BeginObject().Key("line").Number(N(c.line)).Key("algorithm").Number(c.algoId);
      json.Key("record").String(c.record).Key("recordBytes").Number(N(c.recordSize));
      json.Key("before").String(ReportKindWord(c.before)).Key("after").String(ReportKindWord(c.after));
      json.Key("beforeAnswer").String(c.beforeAnswer).Key("afterAnswer").String(c.afterAnswer);
      json.Key("beforeCommand").StringOrNull(!c.beforeCommand.empty(), c.beforeCommand);
      json.Key("afterCommand").StringOrNull(!c.afterCommand.empty(), c.afterCommand).EndObject();
    }
    json.EndArray().EndObject();
  }
  json.EndObject();
  return json.Text();
}

}  // namespace tool

// The batch report as one self-contained page: inline style, inline SVG
// charts, a few lines of script that only sort tables, nothing fetched from
// anywhere (the page's own policy forbids it). Every figure is an element
// with data- attributes, so that a test or a script reads the page's figures
// from the rendered document. Every byte of a record, an answer or a path is
// written in the explain text form's escapes, and each explain command as it
// is pasted (in the shell's own quoting), so the page is plain ASCII.

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/report_render.h"

namespace tool {

namespace {

// Indexed by EReportKind, so the order here must follow the enum. KindBar and Legend both read it,
// which keeps a bar's colours and the legend's in step. If kReportKinds grows without a colour
// added here, the last entries are null pointers, and Legend builds a std::string from each entry.
const char* const kKindColours[kReportKinds] = {"#2e7d32", "#ef6c00", "#c62828", "#6a1b9a", "#78909c", "#37474f"};

// Bytes as the page shows them: printable ASCII as itself (the five HTML
// specials as entities), a backslash doubled, \t \r \n, and every other byte
// as \xNN. With mark, escapes are set apart so that they do not pass for
// the record's own characters.
std::string Html(const std::string& bytes, bool mark = false) {
  std::string out;
  out.reserve(bytes.size() + 16);
  const char digits[] = "0123456789abcdef";
  // The loop variable is unsigned so that a byte of 0x80 or more stays positive: as a signed char
  // it would give a negative index into digits below.
  for (unsigned char c : bytes) {
    // Cases that append to out themselves leave with continue, which moves on to the next byte.
    // Those that fill escape leave with break and reach the common line after the switch.
    std::string escape;
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '\\':
        escape = "\\\\";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\n':
        escape = "\\n";
        break;
      default:
        // 0x7F (DEL) is shut out as well as the control bytes, so it is written as \x7f.
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
          continue;
        }
        // The high half of the byte comes first: 0xE9 gives digits[14] and digits[9], so \xe9.
        escape = std::string("\\x") + digits[c >> 4] + digits[c & 0xF];
    }
    // The condition groups as (mark && c != '\\'), so a doubled backslash is never set apart.
    // Doubling it keeps the form unambiguous: a record holding the four characters \x41 shows as
    // \\x41, while a single backslash begins an escape. No escape contains an HTML special, so it
    // can be appended as it is.
    out += mark && c != '\\' ? "<span class=\"esc\">" + escape + "</span>" : escape;
  }
  return out;
}

// A command as it is pasted: only the five HTML specials as entities, which
// a browser's copy turns back. ShellWord writes a command in printable ASCII
// alone (every other byte as $'\xNN'), so nothing else needs a mark.
std::string Command(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // A backslash passes through single here, unlike in Html, because doubling it would change
        // the command that a reader copies.
        out += c;
    }
  }
  return out;
}

// The result is digits alone, which is why callers put it between attribute quotes without going
// through Attr or Html.
std::string N(uint64_t n) { return std::to_string(n); }

std::string Cases(uint64_t n) { return N(n) + (n == 1 ? " case" : " cases"); }

// A percentage with one decimal: 1 of 3 gives 33.3%, and a small but real share such as 1 of 3000
// is shown as 0.0%. The early return for a zero whole avoids 0/0, which would print as a NaN.
std::string Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0.0%";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// The leading space lets calls be chained straight after a tag name or another attribute. The
// value is escaped without mark, since a span inside an attribute would be plain text. A script
// therefore reads the escaped form: a tab in an answer arrives as the two characters \t. The name
// is written as it is, so it must be a literal that needs no escaping.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Html(value) + "\"";
}

// With other set, algoId is not looked at: those figures stand for several IDs together.
std::string AlgoName(const SAlgorithmFigures& a, bool other) { return other ? "other IDs" : std::to_string(a.algoId); }

// The page fits its width: tables shrink to their words (headings break at
// their hyphens, records and commands anywhere as a last resort), charts
// scale down, below 1000 px wide tables are set tighter, and below 820 px
// (660 px printed) the rows of a summary and of a list of cases become
// blocks, a summary's figures labelled by their own data- attributes, and
// the matrix's column headings stand upright. Printed, the figures are set
// smaller so that a summary's table fits a page's width. Code keeps its
// spaces, so that a command copied from the page is the command.
const char* kStyle = R"(
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1b1b1b;margin:24px auto;max-width:1280px;padding:0 16px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;border-bottom:2px solid #ddd;padding-bottom:3px;margin-top:32px}
h3{font-size:15px;margin:20px 0 6px}h4{font-size:14px;margin:16px 0 4px}h1,h2,h3,h4,p,li{overflow-wrap:anywhere}
table{border-collapse:collapse;margin:4px 0 10px;font-size:13px}th,td{border:1px solid #ddd;padding:3px 7px;text-align:left;vertical-align:top}
th{background:#f3f4f6;font-weight:600}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}td.n{white-space:nowrap}
.share{color:#666;font-size:11px;display:block}code{font:12px/1.4 ui-monospace,Menlo,Consolas,monospace;white-space:pre-wrap;overflow-wrap:anywhere}
.esc{background:#fde68a;border-radius:2px}.cmd{user-select:all;background:#f3f4f6;padding:1px 3px;display:block}
.meta td:first-child{font-weight:600}.meta td{overflow-wrap:anywhere}.muted{color:#666}.legend span{display:inline-block;margin-right:14px}
.sw{display:inline-block;width:11px;height:11px;margin-right:4px;vertical-align:-1px}
details summary{cursor:pointer}nav a{margin-right:12px;display:inline-block}
.zero{color:#aaa}.bad{color:#b00020;font-weight:600}.good{color:#2e7d32}a.bad{text-decoration:underline}
svg{vertical-align:middle}th[data-sort]{cursor:pointer}.class{display:block;font-size:12px}
.chart svg{display:block;max-width:100%;height:auto}input[type=search]{display:block;margin:6px 0 4px;max-width:100%}
table.cases{width:100%;table-layout:fixed}table.cases th.n{width:5em}table.cases td{overflow-wrap:anywhere}
table.cases td.n{white-space:normal}
@media (max-width:1000px){table{font-size:12px}th,td{padding:2px 4px}.summary svg{width:80px}}
@media screen and (max-width:820px),print and (max-width:660px){body{padding:0 8px}
.matrix thead th.n{writing-mode:vertical-rl;writing-mode:sideways-lr;text-align:left}
.summary thead{display:none}.summary,.summary tbody,.summary tfoot,.summary tr{display:block}
.summary tr{border:1px solid #ddd;margin:0 0 6px;padding:2px 0}.summary td{display:inline-block;border:0;text-align:left}
.summary td:first-child{display:block}.summary .class{display:inline}.summary .share{display:inline;margin-left:3px}
.summary td.zero[data-kind]{display:none}
.summary td[data-count]::before{content:attr(data-kind) attr(data-expectation) " ";color:#666}
.summary td[data-figure]::before{content:"cases "}
table.cases,table.cases tbody,table.cases tr,table.cases td{display:block}table.cases thead{display:none}
table.cases tr{border:1px solid #ddd;margin:0 0 6px}table.cases td{border:0;text-align:left}
table.cases td[data-line]::before{content:"line "}table.cases td.n:not([data-line])::before{content:"ID "}}
@media print{body{margin:0;max-width:none;padding:0;font-size:12px}nav,.noprint{display:none}details>summary{list-style:none}
table{font-size:11px}th,td{padding:2px 3px}.summary svg{width:60px}.class{font-size:10px}code{font-size:10px}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}section{break-inside:auto}tr{break-inside:avoid}}
)";

// A few lines that let a table's columns be sorted by a click and a long
// table's rows be filtered by a text; the page reads the same without them
// (the filter's field is made only where the script runs).
const char* kScript = R"(
document.querySelectorAll('table.sortable').forEach(function(t){
  if(t.tBodies[0].rows.length>8){
    var f=document.createElement('input');f.type='search';f.placeholder='filter rows';f.className='noprint';
    f.addEventListener('input',function(){var w=f.value.toLowerCase();
      Array.prototype.forEach.call(t.tBodies[0].rows,function(r){r.hidden=w!==''&&r.textContent.toLowerCase().indexOf(w)<0;});});
    t.parentNode.insertBefore(f,t);
  }
  t.querySelectorAll('th').forEach(function(th,i){
    th.setAttribute('data-sort','');th.title='sort';
    th.addEventListener('click',function(){
      var body=t.tBodies[0],rows=Array.prototype.slice.call(body.rows),up=th.getAttribute('data-sort')!=='up';
      t.querySelectorAll('th').forEach(function(o){o.setAttribute('data-sort','');});
      th.setAttribute('data-sort',up?'up':'down');
      var key=function(r){var c=r.cells[i];if(!c)return '';var n=c.getAttribute('data-count')||c.getAttribute('data-line');
        return n!==null?Number(n):c.textContent;};
      rows.sort(function(a,b){var x=key(a),y=key(b);var d=(x<y?-1:x>y?1:0);return up?d:-d;});
      rows.forEach(function(r){body.appendChild(r);});
    });
  });
});
)";

// A bar of the outcome kinds, each part as wide as its share.
std::string KindBar(const uint64_t (&kinds)[kReportKinds], uint64_t cases) {
  // This must equal the width and the viewBox of the svg element below, or the parts no longer
  // fill the bar.
  const double width = 140;
  std::string svg =
      "<svg width=\"140\" height=\"14\" viewBox=\"0 0 140 14\" preserveAspectRatio=\"none\" "
      "role=\"img\"><rect width=\"140\" height=\"14\" fill=\"#eee\"/>";
  // The left edge of the next part. The parts are laid end to end in the order of the kinds.
  double x = 0;
  for (size_t k = 0; k < kReportKinds; ++k) {
    // A kind without cases gets no rect, and so no tooltip either. The test on cases keeps the
    // division below from dividing by zero: a row without cases shows the grey ground alone.
    if (kinds[k] == 0 || cases == 0) continue;
    // For example, 30 of 120 cases give 140 * 30 / 120 = 35 units. The parts cover the whole bar
    // only when the kinds add up to cases; a remainder would show as grey.
    const double w = width * static_cast<double>(kinds[k]) / static_cast<double>(cases);
    char rect[160];
    std::snprintf(rect, sizeof rect, "<rect x=\"%.2f\" width=\"%.2f\" height=\"14\" fill=\"%s\">", x, w,
                  kKindColours[k]);
    // The rect is left open on purpose: the title appended next must be its child for a browser to
    // show it as the tooltip, and only then is the rect closed.
    svg += rect;
    svg += "<title>" + std::string(ReportKindWord(static_cast<EReportKind>(k))) + ": " + N(kinds[k]) + " (" +
           Share(kinds[k], cases) + ")</title></rect>";
    x += w;
  }
  return svg + "</svg>";
}

std::string Legend() {
  std::string out = "<p class=\"legend\">";
  for (size_t k = 0; k < kReportKinds; ++k) {
    out += "<span><i class=\"sw\" style=\"background:" + std::string(kKindColours[k]) + "\"></i>" +
           ReportKindWord(static_cast<EReportKind>(k)) + "</span>";
  }
  return out + "</p>\n";
}

// The anchor of a side's failed expectations, and of those of one of its
// algorithm IDs ("other" for the IDs counted together).
std::string FailedAnchor(const std::string& side, const std::string& algo = "") {
  // Links and targets both take their names from here, so they match. Side base gives failed-base
  // for the whole side, failed-base-7 for ID 7 and failed-base-other for the IDs counted together.
  return "failed-" + side + (algo.empty() ? "" : "-" + algo);
}

// One row, used alike for a single ID, for the IDs counted together and for the side's total.
// algoAttr is what scripts read in data-algorithm (an ID, "other" or "all") and label is what a
// reader sees. The expectations flag must be the one the table's header was built with, since it
// adds two cells to the row.
std::string SummaryRow(const SSideFigures& side, const std::string& algoAttr, const std::string& label,
                       const std::string& className, uint64_t cases, const uint64_t (&kinds)[kReportKinds],
                       uint64_t passed, uint64_t failed, bool expectations) {
  // Repeated on every figure's cell, so that a selector finds a figure by side and algorithm
  // without looking at its row.
  const std::string common = Attr("data-side", side.side) + Attr("data-algorithm", algoAttr);
  std::string row = "<tr><td><b>" + Html(label) + "</b>" +
                    (className.empty() ? "" : " <span class=\"muted class\">" + Html(className) + "</span>") +
                    "</td><td class=\"n\"" + common + " data-figure=\"cases\" data-count=\"" + N(cases) + "\">" +
                    N(cases) + "</td><td class=\"bars\">" + KindBar(kinds, cases) + "</td>";
  // A zero count is written without a share and with the class zero, which greys it and lets the
  // narrow layout leave it out. The cell itself stays in the document, so a script still finds its
  // data-count of 0.
  for (size_t k = 0; k < kReportKinds; ++k) {
    row += "<td class=\"n" + std::string(kinds[k] == 0 ? " zero" : "") + "\"" + common +
           Attr("data-kind", ReportKindWord(static_cast<EReportKind>(k))) + " data-count=\"" + N(kinds[k]) + "\">" +
           N(kinds[k]) + (kinds[k] == 0 ? "" : "<span class=\"share\">" + Share(kinds[k], cases) + "</span>") + "</td>";
  }
  if (expectations) {
    // A failed count above zero is a link to its cases. The total's "all" is turned into an empty
    // algorithm, which leads to the side's div made in ReportHtml. Any other row leads to the
    // section that LookAt gives that ID, so side.look needs a failed-expectation group for each ID
    // with failures.
    row +=
        "<td class=\"n" + std::string(passed > 0 ? " good" : " zero") + "\"" + common +
        " data-expectation=\"passed\" data-count=\"" + N(passed) + "\">" + N(passed) + "</td><td class=\"n" +
        (failed > 0 ? " bad" : " zero") + "\"" + common + " data-expectation=\"failed\" data-count=\"" + N(failed) +
        "\">" +
        (failed > 0 ? "<a class=\"bad\" href=\"#" + Html(FailedAnchor(side.side, algoAttr == "all" ? "" : algoAttr)) +
                          "\">" + N(failed) + "</a>"
                    : N(failed)) +
        "</td>";
  }
  return row + "</tr>\n";
}

// anyExpected is worked out over all sides, not over this one, so that the tables of two compared
// sides have the same columns even when only one of them has expected answers.
std::string Summary(const SSideFigures& side, bool anyExpected) {
  // The sorting script takes the position of a th among all the table's th elements as its column
  // number. A sortable table therefore needs a single header row and only td cells in its body.
  std::string out =
      "<table class=\"sortable summary\"><thead><tr><th>algorithm</th><th class=\"n\">cases</th>"
      "<th>outcomes</th>";
  for (size_t k = 0; k < kReportKinds; ++k) {
    out += "<th class=\"n\">" + std::string(ReportKindWord(static_cast<EReportKind>(k))) + "</th>";
  }
  if (anyExpected) out += "<th class=\"n\">passed</th><th class=\"n\">failed</th>";
  out += "</tr></thead><tbody>\n";
  for (const auto& entry : side.algorithms) {
    const SAlgorithmFigures& a = entry.second;
    out += SummaryRow(side, std::to_string(a.algoId), std::to_string(a.algoId), a.className, a.cases, a.kinds, a.passed,
                      a.failed, anyExpected);
  }
  // The row for the IDs counted together appears only when it has cases. Its attribute is "other",
  // the word FailedAnchor, LookAt and Coverage also use for it.
  if (side.otherAlgorithms.cases > 0) {
    const SAlgorithmFigures& a = side.otherAlgorithms;
    out += SummaryRow(side, "other", "other IDs", "", a.cases, a.kinds, a.passed, a.failed, anyExpected);
  }
  // The total stands in the tfoot because the script sorts and filters the first tbody alone. As a
  // body row it would move about among the algorithms.
  out += "</tbody><tfoot>" +
         SummaryRow(side, "all", "all", "", side.cases, side.kinds, side.passed, side.failed, anyExpected) +
         "</tfoot></table>\n";
  if (side.moduleDisagrees > 0) {
    out += "<p class=\"bad\"" + Attr("data-side", side.side) + " data-figure=\"module-disagrees\" data-count=\"" +
           N(side.moduleDisagrees) + "\">The module answers " + N(side.moduleDisagrees) +
           " cases otherwise than the library's own decision in this tool: see what to look at.</p>\n";
  }
  return out;
}

// The candidates offered in the records that were never chosen.
std::string NeverChosen(const std::string& common, const SAlgorithmFigures& a) {
  // The paragraph carries its counts as attributes before any wording is chosen, so a script finds
  // the figure whichever of the sentences below follows.
  std::string out = "<p" + common + " data-figure=\"never-chosen\" data-count=\"" + N(a.neverChosenCount) +
                    "\" data-offered=\"" + N(a.offeredCount) + "\">";
  // Tested before the next case: with nothing offered, the count never chosen is zero too, and the
  // page would say that every one of 0 candidates was chosen.
  if (a.offeredCount == 0) return out + "No candidate was offered.</p>\n";
  if (a.neverChosenCount == 0)
    return out + "Every one of the " + N(a.offeredCount) + " candidates offered was chosen.</p>\n";
  out += "<b>Never chosen</b>: " + N(a.neverChosenCount) + " of the " + N(a.offeredCount) + " candidates offered";
  // neverChosen may hold fewer names than neverChosenCount says. With 50 never chosen of 80
  // offered and 20 names held, the text reads "50 of the 80 candidates offered (the first 20): ".
  out += a.neverChosen.size() < a.neverChosenCount ? " (the first " + N(a.neverChosen.size()) + "): " : ": ";
  for (size_t i = 0; i < a.neverChosen.size(); ++i) {
    out += (i == 0 ? "<code>" : ", <code>") + Html(a.neverChosen[i], true) + "</code>";
  }
  if (a.offeredUntracked > 0)
    out += " <span class=\"muted\">(" + N(a.offeredUntracked) + " further offers not told apart)</span>";
  return out + "</p>\n";
}

std::string Coverage(const SSideFigures& side, const SAlgorithmFigures& a, bool other) {
  // Shares in this section are taken of the cases that chose an answer, not of all the algorithm's
  // cases, so this count is the divisor in the table below.
  const uint64_t chosen = a.kinds[static_cast<size_t>(EReportKind::kChosen)];
  std::string out = "<h4>algorithm " + Html(AlgoName(a, other)) +
                    (a.className.empty() ? "" : " (" + Html(a.className) + ")") + ": " + Cases(chosen) + " chosen, " +
                    N(a.answers.size() + a.otherAnswers) +
                    (a.answers.size() + a.otherAnswers == 1 ? " answer" : " answers") + "</h4>\n";
  // The same pair of attributes goes on every figure of this section and is handed on to
  // NeverChosen, so both are found under one side and algorithm.
  const std::string common =
      Attr("data-side", side.side) + Attr("data-algorithm", other ? "other" : std::to_string(a.algoId));
  // Returning here also guards the chart, which calls front() on the list: that is undefined on an
  // empty one. The other-answers figure is still written, as zero, so that a script finds it for
  // an algorithm that chose nothing.
  if (a.answers.empty()) {
    return out + "<p class=\"muted\"" + common +
           " data-figure=\"other-answers\" data-count=\"0\" data-cases=\"0\">"
           "No answer was chosen.</p>\n" +
           NeverChosen(common, a);
  }
  // The chart: the most frequent answers, each bar as long as its count
  // against the most frequent.
  const size_t bars = std::min<size_t>(a.answers.size(), 15);
  // Relies on the answers arriving with the most frequent first, as nothing is sorted here. A
  // larger count further down would draw a bar longer than the 300 units set aside for it.
  const uint64_t top = a.answers.front().count;
  // Each bar takes a row of 18 units, so three bars make a chart 54 units high. The viewBox has
  // the same size, which lets the style sheet scale the chart down without distorting it.
  std::string svg = "<svg width=\"560\" height=\"" + N(bars * 18) + "\" viewBox=\"0 0 560 " + N(bars * 18) +
                    "\" role=\"img\" font-family=\"ui-monospace,monospace\" font-size=\"11\">";
  for (size_t i = 0; i < bars; ++i) {
    const SAnswerCount& answer = a.answers[i];
    // A label of more than 28 bytes becomes its first 27 and a "~". The cut is made on the raw
    // bytes, before Html, so it never falls inside an entity or an escape. The table below shows
    // the answer in full.
    std::string label = answer.answer.size() > 28 ? answer.answer.substr(0, 27) + "~" : answer.answer;
    // For example, a count of 50 against a top of 200 gives 75 units. The bar then runs from 200
    // to 275 and its number starts at 280.
    const double w = 300.0 * static_cast<double>(answer.count) / static_cast<double>(top);
    char bar[200];
    // The width is at least 1 unit, so that a rare answer beside a very frequent one still leaves
    // a visible mark. The third bar (i = 2) has its top at 38, and its text stands on a baseline
    // at 48.
    std::snprintf(bar, sizeof bar, "<rect x=\"200\" y=\"%d\" width=\"%.2f\" height=\"13\" fill=\"#2e7d32\"/>",
                  static_cast<int>(i * 18 + 2), std::max(w, 1.0));
    // The label is escaped without mark, because the span that sets an escape apart is an HTML
    // element and does not belong inside SVG text. The longest bar puts its number at 505, which
    // leaves 55 units for the digits.
    svg += "<text x=\"195\" y=\"" + N(i * 18 + 12) + "\" text-anchor=\"end\">" + Html(label) + "</text>" + bar +
           "<text x=\"" + std::to_string(static_cast<int>(205 + w)) + "\" y=\"" + N(i * 18 + 12) + "\">" +
           N(answer.count) + "</text>";
  }
  out += "<div class=\"chart\">" + svg + "</svg></div>\n";
  out +=
      "<table class=\"sortable\"><thead><tr><th>answer</th><th class=\"n\">cases</th><th class=\"n\">share of "
      "chosen</th></tr></thead><tbody>\n";
  // Every answer held is listed here, also those past the 15 that the chart draws.
  for (const SAnswerCount& answer : a.answers) {
    // The answer is written twice: marked for the reader in the first cell, and unmarked in
    // data-answer on the cell with the count, where a script reads it.
    out += "<tr><td><code>" + Html(answer.answer, true) + "</code></td><td class=\"n\"" + common +
           Attr("data-answer", answer.answer) + " data-count=\"" + N(answer.count) + "\">" + N(answer.count) +
           "</td><td class=\"n\">" + Share(answer.count, chosen) + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  // Both counts must be zero before the page says that every answer is listed: cases left over
  // without a count of distinct answers still get the longer sentence. The untracked cases are a
  // part of otherAnswerCases, not an addition to them.
  out += "<p" + common + " data-figure=\"other-answers\" data-count=\"" + N(a.otherAnswers) + "\" data-cases=\"" +
         N(a.otherAnswerCases) + "\">" +
         (a.otherAnswers == 0 && a.otherAnswerCases == 0
              ? std::string("Every answer chosen is listed.")
              : N(a.otherAnswers) + " other answers, chosen in " + N(a.otherAnswerCases) + " cases, are not listed" +
                    (a.untracked > 0 ? " (" + N(a.untracked) + " of those cases were not told apart: too many answers)"
                                     : std::string())) +
         "</p>\n";
  return out + NeverChosen(common, a);
}

// size is the record's full length, while record may hold only its beginning. A short record is
// shown whole, a longer one is folded behind its first kRecordCut bytes, and one that is not held
// in full also says how much is missing.
std::string RecordCell(const std::string& record, uint64_t size) {
  // The test is on the full size, not on the bytes held, so that a cut record cannot pass for a
  // complete short one.
  if (size <= kRecordCut) return "<code>" + Html(record, true) + "</code>";
  std::string full = Html(record, true);
  if (size > record.size())
    full += " <span class=\"muted\">... (" + N(size) + " bytes in all; the page holds the first " + N(record.size()) +
            ")</span>";
  // The summary's cut is made on raw bytes before Html, so no entity or escape is split. substr
  // accepts a count beyond the end, so a record holding fewer than kRecordCut bytes does no harm
  // here.
  return "<details><summary><code>" + Html(record.substr(0, kRecordCut), true) +
         "</code>&hellip; <span class=\"muted\">(" + N(size) + " bytes)</span></summary><code>" + full +
         "</code></details>";
}

std::string ListedRow(const SLookGroup& g, const SListedCase& c) {
  // The outcome cell is built up in steps: the outcome and its details for every group, then what
  // the case's own group adds. The ties and the parse state are appended, while the two
  // comparisons of answers are put in front, where a reader looks first.
  std::string words = Html(c.outcome);
  for (const std::string& detail : c.details) words += "<br><span class=\"muted\">" + Html(detail) + "</span>";
  if (g.group == "ambiguous" && !c.ties.empty()) {
    words += "<br>tied: <b" + Attr("data-ties", c.ties) + ">" + Html(c.ties) + "</b>";
  }
  if (g.group == "parse-failed") words += "<br>parse: " + Html(c.parse);
  if (g.group == "failed-expectation") {
    // Both answers are marked, so that a difference of one unprintable byte, such as a trailing
    // \r, can be seen.
    words = "expected <code>" + Html(c.expected, true) + "</code>, got <code>" + Html(c.answer, true) + "</code><br>" +
            words;
  }
  if (g.group == "module-disagrees") {
    // In this group answer holds the library's own decision and moduleAnswer what the module gave,
    // so the order of the two fields in the sentence matters.
    words = "the library decides <code>" + Html(c.answer, true) + "</code>, the module answers <code>" +
            Html(c.moduleAnswer, true) + "</code><br>" + words;
  }
  // An empty command stands for a record the page does not hold in full, from which no complete
  // command could be pasted. The note then points to the option that reads the record from a file.
  const std::string command = c.command.empty()
                                  ? "<span class=\"muted\">the record is longer than the page holds; give it to "
                                    "explain with --record-file</span>"
                                  : "<code class=\"cmd\">" + Command(c.command) + "</code>";
  // The line number is on the row, for a script that looks a case up, and again on the cell, where
  // the sorting script takes its numeric key and the narrow layout finds the cell to label.
  return "<tr data-line=\"" + N(c.line) + "\"><td class=\"n\" data-line=\"" + N(c.line) + "\">" + N(c.line) +
         "</td><td>" + RecordCell(c.record, c.recordSize) + "</td><td>" + words + "</td><td>" + command +
         "</td></tr>\n";
}

// A side's groups of one part of the page: its failed expectations, or the
// other groups to look at.
std::string LookAt(const SSideFigures& side, bool failedExpectations) {
  // ReportHtml calls this twice for a side, once with each value of failedExpectations. As the
  // filter below keeps a group in exactly one of the two calls, no group is lost or shown twice.
  std::string out;
  for (const SLookGroup& g : side.look) {
    if ((g.group == "failed-expectation") != failedExpectations) continue;
    const std::string algo = g.otherIds ? "other" : std::to_string(g.algoId);
    // Only a failed-expectation group gets an id, the target of the summary's link. The other
    // groups can share a side and an ID between them, and the id would then occur more than once
    // in the page.
    out += "<section class=\"group\"" +
           (failedExpectations ? Attr("id", FailedAnchor(side.side, algo)) : std::string()) +
           Attr("data-side", side.side) + Attr("data-group", g.group) + Attr("data-algorithm", algo) +
           Attr("data-reason", g.reason) + " data-count=\"" + N(g.count) + "\" data-shown=\"" + N(g.cases.size()) +
           "\">\n";
    // count covers all of the group's cases and cases only the listed ones. When fewer are listed,
    // the heading says so, and data-count and data-shown differ in the same way.
    out += "<h4>algorithm " + (g.otherIds ? std::string("IDs beyond the first 64") : std::to_string(g.algoId)) + ", " +
           Html(g.group) + ": " + Html(g.title) + " &mdash; " + N(g.count) + (g.count == 1 ? " case" : " cases") +
           (g.cases.size() < g.count ? " (the first " + N(g.cases.size()) + " listed)" : std::string()) + "</h4>\n";
    out +=
        "<table class=\"sortable cases\"><thead><tr><th class=\"n\">line</th><th>record</th><th>outcome</th><th>see "
        "it in full</th></tr></thead><tbody>\n";
    for (const SListedCase& c : g.cases) out += ListedRow(g, c);
    out += "</tbody></table>\n</section>\n";
  }
  // An empty result means that no group passed the filter, so the sentence returned depends on
  // which of the two parts was asked for.
  if (!out.empty()) return out;
  return failedExpectations
             ? "<p class=\"good\">Every expected answer was given.</p>\n"
             : "<p class=\"good\">Nothing else to look at: no disagreeing module, no ties, no case where nothing "
               "qualified, no parse failure, no algorithm ID that is not configured.</p>\n";
}

std::string Changes(const SReportResult& r) {
  std::string out = "<section id=\"changes\"><h2>Changes from base to against</h2>\n";
  // The unchanged count is a subtraction of unsigned numbers and needs changed to be no larger
  // than cases: 10 cases with 3 changed give 7.
  out += "<p>" + N(r.cases) + " cases: <b data-change=\"unchanged\" data-count=\"" + N(r.cases - r.changed) + "\">" +
         N(r.cases - r.changed) + "</b> unchanged, <b data-change=\"changed\" data-count=\"" + N(r.changed) + "\">" +
         N(r.changed) + "</b> changed (the answer or the outcome kind differs).</p>\n";
  out += "<table><thead><tr><th>change of answer</th><th class=\"n\">cases</th></tr></thead><tbody>\n";
  const std::pair<const char*, uint64_t> kinds[] = {
      {"found-to-other", r.foundToOther}, {"found-to-none", r.foundToNone}, {"none-to-found", r.noneToFound}};
  // Runs parallel to kinds above: an entry added to or moved in one must be added or moved in the
  // other, and the loop's bound of 3 must follow.
  const char* const words[] = {"found &rarr; other answer", "found &rarr; none", "none &rarr; found"};
  for (int i = 0; i < 3; ++i) {
    out += "<tr><td>" + std::string(words[i]) + "</td><td class=\"n\" data-change=\"" + kinds[i].first +
           "\" data-count=\"" + N(kinds[i].second) + "\">" + N(kinds[i].second) + "</td></tr>\n";
  }
  out += "</tbody></table>\n<h3>Outcome before (rows, base) against after (columns, against)</h3>\n";
  // Not made sortable: the rows begin with th cells, which the script would count as columns, and
  // the rows are in the same order as the columns so that unchanged outcomes lie on the diagonal.
  out += "<table class=\"matrix\"><thead><tr><th>before \\ after</th>";
  for (size_t a = 0; a < kReportKinds; ++a) {
    out += "<th class=\"n\">" + std::string(ReportKindWord(static_cast<EReportKind>(a))) + "</th>";
  }
  out += "</tr></thead><tbody>\n";
  for (size_t b = 0; b < kReportKinds; ++b) {
    out += "<tr><th>" + std::string(ReportKindWord(static_cast<EReportKind>(b))) + "</th>";
    for (size_t a = 0; a < kReportKinds; ++a) {
      // The first index is the outcome under base, the second the one under against. A count off
      // the diagonal is shown in red. A case whose answer changed while its kind stayed the same
      // is counted on the diagonal, so the red cells may add up to less than the number of changed
      // cases.
      const uint64_t n = r.matrix[b][a];
      out += "<td class=\"n" +
             std::string(n == 0   ? " zero"
                         : a == b ? ""
                                  : " bad") +
             "\"" + Attr("data-before", ReportKindWord(static_cast<EReportKind>(b))) +
             Attr("data-after", ReportKindWord(static_cast<EReportKind>(a))) + " data-count=\"" + N(n) + "\">" + N(n) +
             "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
  out += "<h3>Changed cases</h3>\n<table class=\"sortable cases\" data-group=\"changed\" data-count=\"" + N(r.changed) +
         "\" data-shown=\"" + N(r.changes.size()) +
         "\"><thead><tr><th class=\"n\">line</th><th class=\"n\">ID</th>"
         "<th>record</th><th>before</th><th>after</th></tr></thead><tbody>\n";
  // Yields nothing at all for an empty command, unlike ListedRow, which puts a note in its place.
  auto command = [](const std::string& text) {
    return text.empty() ? std::string() : "<code class=\"cmd\">" + Command(text) + "</code>";
  };
  // One row holds both sides of a case, each with its kind, answer and command, so that the two
  // explain commands can be run one after the other.
  for (const SChangedCase& c : r.changes) {
    out += "<tr data-line=\"" + N(c.line) + "\"><td class=\"n\" data-line=\"" + N(c.line) + "\">" + N(c.line) +
           "</td><td class=\"n\">" + std::to_string(c.algoId) + "</td><td>" + RecordCell(c.record, c.recordSize) +
           "</td><td>" + ReportKindWord(c.before) + ": <code>" + Html(c.beforeAnswer, true) + "</code>" +
           command(c.beforeCommand) + "</td><td>" + ReportKindWord(c.after) + ": <code>" + Html(c.afterAnswer, true) +
           "</code>" + command(c.afterCommand) + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  if (r.changes.size() < r.changed)
    out += "<p class=\"muted\">The first " + N(r.changes.size()) + " of " + N(r.changed) +
           " changed cases are listed.</p>\n";
  return out + "</section>\n";
}

// Goes into the page as it stands, without Html, because it is markup itself. It lists by hand the
// attribute names and values that the functions above write, so a change to any of those has to be
// made here too.
const char* kFiguresHelp = R"(<section id="figures"><h2>The figures as data- attributes, for scripts</h2>
<p>Every figure on this page is an element with <code>data-</code> attributes; <code>data-side</code> is
<code>base</code> or <code>against</code> throughout, <code>data-count</code> the number.</p>
<ul>
<li>Outcome counts: <code>data-algorithm</code> (the ID, <code>all</code> for the side's total, <code>other</code> for
IDs beyond the first 64), <code>data-kind</code> (explain's <code>outcome.kind</code>).</li>
<li>Cases: <code>data-figure="batch-cases"</code> for the batch, <code>data-figure="cases"</code> per side and ID; expected answers: <code>data-expectation</code>
(<code>passed</code>, <code>failed</code>).</li>
<li>Coverage: <code>data-algorithm</code>, <code>data-answer</code>; the answers not listed:
<code>data-figure="other-answers"</code> with <code>data-cases</code>; the candidates offered and never chosen:
<code>data-figure="never-chosen"</code> with <code>data-offered</code>.</li>
<li>Failed expectations and what to look at: each group's <code>section</code> with <code>data-group</code>
(<code>failed-expectation</code>, <code>module-disagrees</code>, <code>ambiguous</code>,
<code>nothing-qualified</code>, <code>parse-failed</code>, <code>not-configured</code>), <code>data-algorithm</code>,
<code>data-reason</code>, <code>data-count</code> (all its cases) and <code>data-shown</code> (those listed); each
listed case's row has <code>data-line</code>, a tie's IDs <code>data-ties</code>.</li>
<li>Changes: <code>data-change</code> (<code>changed</code>, <code>unchanged</code>, <code>found-to-other</code>,
<code>found-to-none</code>, <code>none-to-found</code>); the matrix's cells <code>data-before</code> and
<code>data-after</code>; lines not run: <code>data-figure="not-run"</code>.</li>
</ul>
</section>
)";

}  // namespace

// Builds the page in memory and returns it; writing it out is left to the caller. The parts follow
// the order of the nav links. Headings for a side, the nav link to the changes and the changes
// themselves appear only when r.Against() holds.
std::string ReportHtml(const SReportResult& r) {
  bool anyExpected = false;
  // A side has expected answers if any case passed or failed. One such side is enough to turn on
  // the columns, the nav link and the section for all of them.
  for (const SSideFigures& side : r.sides) anyExpected = anyExpected || side.passed + side.failed > 0;
  // The policy comes before the style element because a policy given in a meta element governs
  // only what follows it. It permits inline style and script and no other source, so an image, a
  // font or a script file added to the page would be blocked. The title is escaped without mark,
  // as a title element holds text only.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>ecu-identify report: " +
      Html(r.batch) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  out += "<h1>ecu-identify report</h1>\n<table class=\"meta\"><tbody>\n";
  out += "<tr><td>batch</td><td><code>" + Html(r.batch, true) + "</code>: " + N(r.lines) +
         " lines, <b data-figure=\"batch-cases\" data-count=\"" + N(r.cases) + "\">" + N(r.cases) + "</b> " +
         (r.cases == 1 ? "case" : "cases") + ", <span data-figure=\"not-run\" data-count=\"" + N(r.notRunCount) +
         "\">" + N(r.notRunCount) + "</span> " + (r.notRunCount == 1 ? "line" : "lines") + " not run</td></tr>\n";
  for (const SSideFigures& side : r.sides) {
    out += "<tr><td>" + Html(side.side) + " (" + Html(side.kind) + ")</td><td>module <code>" + Html(side.module, true) +
           "</code><br>configuration <code>" + Html(side.configuration, true) + "</code></td></tr>\n";
  }
  out +=
      "</tbody></table>\n<p class=\"muted\">Records, answers and paths show each byte that is not printable ASCII "
      "as explain's text form writes it (<code>\\t</code>, <code>\\r</code>, <code>\\n</code>, "
      "<code>\\xNN</code>, a backslash doubled), set apart on a yellow ground; the explain commands are written "
      "as they are pasted.</p>\n";
  // Each optional link has the same condition as the section it leads to, so that no link is left
  // without a target.
  out += "<nav class=\"noprint\"><a href=\"#summary\">summary</a>";
  if (anyExpected) out += "<a href=\"#failed\">failed expectations</a>";
  if (r.Against()) out += "<a href=\"#changes\">changes</a>";
  out +=
      "<a href=\"#look\">what to look at</a><a href=\"#coverage\">coverage</a><a href=\"#figures\">data- "
      "attributes</a></nav>\n";

  out += "<section id=\"summary\"><h2>Summary</h2>\n" + Legend();
  for (const SSideFigures& side : r.sides) {
    if (r.Against()) out += "<h3>" + Html(side.side) + "</h3>\n";
    out += Summary(side, anyExpected);
  }
  out += "</section>\n";

  // What a release gate looks at first.
  if (anyExpected) {
    out += "<section id=\"failed\"><h2>Failed expectations</h2>\n";
    for (const SSideFigures& side : r.sides) {
      // The target of the failed count in the summary's total row. It encloses the sections of the
      // single IDs, which have anchors of their own.
      out += "<div" + Attr("id", FailedAnchor(side.side)) + ">\n";
      if (r.Against()) out += "<h3>" + Html(side.side) + "</h3>\n";
      out += LookAt(side, true) + "</div>\n";
    }
    out += "</section>\n";
  }

  if (r.Against()) out += Changes(r);

  out += "<section id=\"look\"><h2>What to look at</h2>\n";
  for (const SSideFigures& side : r.sides) {
    if (r.Against()) out += "<h3>" + Html(side.side) + "</h3>\n";
    out += LookAt(side, false);
  }
  // Lines that were not run belong to the batch and not to a side, so they are listed once, after
  // the groups of all sides.
  if (r.notRunCount > 0) {
    out += "<h3>Lines not run</h3>\n<table class=\"sortable cases\" data-group=\"not-run\" data-count=\"" +
           N(r.notRunCount) + "\" data-shown=\"" + N(r.notRun.size()) +
           "\"><thead><tr><th class=\"n\">line</th><th>"
           "problem</th><th>text</th></tr></thead><tbody>\n";
    for (const SNotRun& n : r.notRun) {
      // The text's own length is passed as the full size, so a long line is folded but never gets
      // the note about bytes that the page does not hold.
      out += "<tr data-line=\"" + N(n.line) + "\"><td class=\"n\" data-line=\"" + N(n.line) + "\">" + N(n.line) +
             "</td><td>" + Html(n.problem) + "</td><td>" + RecordCell(n.text, n.text.size()) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
  }
  out += "</section>\n";

  out += "<section id=\"coverage\"><h2>Coverage: the answers chosen</h2>\n";
  for (const SSideFigures& side : r.sides) {
    if (r.Against()) out += "<h3>" + Html(side.side) + "</h3>\n";
    // Each ID gets its own heading, chart and table, and the IDs counted together come last, under
    // the same condition as their row in the summary.
    for (const auto& entry : side.algorithms) out += Coverage(side, entry.second, false);
    if (side.otherAlgorithms.cases > 0) out += Coverage(side, side.otherAlgorithms, true);
  }
  out += "</section>\n";
  out += kFiguresHelp;
  // The script stands at the end of the body because it looks for the tables as soon as it runs.
  // Placed in the head, it would find none and nothing could be sorted.
  out += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace tool

# The batch report as a browser shows it: the page rendered by Debian's
# chromium (headless; the page's own policy set to run no script of it, so
# the figures must be there without one),
# its figures read from the rendered document and compared with the tool's
# --json for the same batch, on a batch made to hold every outcome kind and a
# change of configuration; its layout at 400 px wide and printed, its order
# and links, and its commands as a reader copies them; a screenshot that is
# not blank; no http:/https: URL in the page; a million cases in bounded
# memory, the page's size bounded.
# With BQX_REPORT_SCREENSHOT=FILE the screenshot is also kept there (the
# README's picture is made so).
# Skipped (77) only where chromium is missing and cannot be installed here.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
set -euo pipefail
bqx_require_packages "${BQX_BASE_PACKAGES[@]}" python3
if ! command -v chromium >/dev/null 2>&1; then
  if ! bqx_require_packages chromium || ! command -v chromium >/dev/null 2>&1; then
    echo "skipped: Debian's chromium is not installed and cannot be installed here (needs root and a package source)"
    exit 77
  fi
fi
bqx_build "$BQX_ROOT/build"
tool="$BQX_ROOT/build/ecu-identify"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The browser, as bare as it goes: no network of its own, a fresh profile.
browser() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync "--user-data-dir=$profile")
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 120 chromium "${flags[@]}" "$@" 2>"$work/browser.log"
}

# Every outcome kind, expected answers that pass and fail, a line that cannot
# be run, bytes that must be escaped, spaces in a row, more answers than a
# table shows without its filter; b.xml gives the Fiat rule another name for
# the ISO code, so that answers change.
/usr/bin/python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
fiat = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712"
lines = [
    "# every outcome kind",
    "1\t" + fiat + "\t7|ECU_A",
    "1\t" + fiat + "\t9|ECU_B",
    "1\t1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4711",
    "1\t1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4712",
    "1\t1|Other|4711|1|7|ECU_A|1|Other|4711",
    "1\tgarbage",
    "1\t1|Other|5|2|7|A|1|Other|5|9|B|1|Other|5",
    "2\t1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711\t-",
    "10\t3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44",
    "11\t2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2",
    "20\t2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|51|M_DIAG|1|DIAG|0x4021",
    "99\t" + fiat,
    "1\t1|IsoCode|<b>&\"'\x01\xff|1|7|<script>alert(1)</script>|1|IsoCode|<b>&\"'\x01\xff",
    "not a case",
    "1\t1|IsoCode|a  b |1|7|A  B|1|IsoCode|a  b \t-",
]
lines += ["1\t" + fiat] * 5
lines += ["1\t1|IsoCode|80%d|1|%d|V_%d|1|IsoCode|80%d" % (n, n, n, n) for n in range(10)]
with open(work + "/batch.tsv", "wb") as f:
    f.write(("\n".join(lines) + "\n").encode("latin-1"))
EOF
sed 's|<ISOCODE_NAME>IsoCode<|<ISOCODE_NAME>Other<|' "$BQX_ROOT/build/Brundelquaxite.xml" >"$work/b.xml"
grep -q '<ISOCODE_NAME>Other<' "$work/b.xml"

check_page() {  # NAME ARGS...: the page and the JSON of the same run, compared through the browser
  local name=$1
  shift
  local status=0
  "$tool" report "$@" -o "$work/$name.html" "$work/batch.tsv" 2>/dev/null || status=$?
  [ "$status" -le 1 ] || { echo "FAIL: report $* exits $status"; exit 1; }
  "$tool" report "$@" --json "$work/batch.tsv" >"$work/$name.json" 2>/dev/null || true
  if grep -aEq 'https?:' "$work/$name.html"; then
    echo "FAIL: $name: the page holds an http: or https: URL"
    exit 1
  fi
  # Nor anything else that a browser would fetch.
  if grep -aEiq ' (src|href)="[^#]|url\(|@import|<link' "$work/$name.html"; then
    echo "FAIL: $name: the page refers to something outside it"
    exit 1
  fi
  # The browser's own switch for scripts also stops its headless dump, so
  # the page's policy forbids them instead.
  sed "s/script-src 'unsafe-inline'/script-src 'none'/" "$work/$name.html" >"$work/$name.noscript.html"
  grep -q "script-src 'none'" "$work/$name.noscript.html"
  browser --dump-dom "file://$work/$name.noscript.html" >"$work/$name.dom.html"
  /usr/bin/python3 - "$work/$name.dom.html" "$work/$name.json" <<'EOF'
import html.parser, json, sys

KINDS = ["chosen", "ambiguous", "nothing-qualified", "parse-failed", "never-answers", "not-configured"]

class Figures(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "data-count" in a:
            self.elements.append(a)

def page_bytes(text):  # a JSON string (bytes as Latin-1) in the page's escapes
    out = ""
    for c in text:
        b = ord(c)
        out += {"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"}.get(c) or (c if 0x20 <= b < 0x7F else "\\x%02x" % b)
    return out

dom = Figures()
dom.feed(open(sys.argv[1], encoding="utf-8").read())
report = json.load(open(sys.argv[2]))
found = {}
for e in dom.elements:
    key = tuple(sorted((k, v) for k, v in e.items() if k.startswith("data-") and k not in ("data-count", "data-shown", "data-cases", "data-offered", "data-ties", "data-line")))
    if key in found:
        sys.exit("FAIL: two elements with the figure %r" % (key,))
    found[key] = e

def figure(**attrs):
    key = tuple(sorted(("data-" + k.replace("_", "-"), v) for k, v in attrs.items()))
    if key not in found:
        sys.exit("FAIL: the page has no figure %r" % (key,))
    return found.pop(key)

def same(shown, expected, what):
    if int(shown["data-count"]) != expected:
        sys.exit("FAIL: %s: the page shows %s, the JSON says %d" % (what, shown["data-count"], expected))

same(figure(figure="batch-cases"), report["cases"], "cases")
same(figure(figure="not-run"), report["notRun"]["count"], "lines not run")
for side in report["sides"]:
    s = side["side"]
    rows = [(str(a["id"]) if a["id"] is not None else "other", a) for a in side["algorithms"]] + [("all", side)]
    for algo, a in rows:
        same(figure(side=s, algorithm=algo, figure="cases"), a["cases"], "%s %s cases" % (s, algo))
        for kind in KINDS:
            same(figure(side=s, algorithm=algo, kind=kind), a["kinds"][kind], "%s %s %s" % (s, algo, kind))
        for word in ("passed", "failed"):
            same(figure(side=s, algorithm=algo, expectation=word), a[word], "%s %s %s" % (s, algo, word))
    for algo, a in rows[:-1]:
        for answer in a["answers"]:
            same(figure(side=s, algorithm=algo, answer=page_bytes(answer["answer"])), answer["count"], "%s %s %r" % (s, algo, answer))
        rest = figure(side=s, algorithm=algo, figure="other-answers")
        same(rest, a["otherAnswers"], "other answers")
        assert int(rest["data-cases"]) == a["otherAnswerCases"]
        never = figure(side=s, algorithm=algo, figure="never-chosen")
        same(never, a["neverChosen"], "never chosen")
        assert int(never["data-offered"]) == a["offered"]
    if side["moduleDisagrees"]:
        same(figure(side=s, figure="module-disagrees"), side["moduleDisagrees"], "module disagrees")
    for g in side["lookAt"]:
        algo = "other" if g["algorithm"] is None else str(g["algorithm"])
        shown = figure(side=s, group=g["group"], algorithm=algo, reason=g["reason"])
        same(shown, g["count"], "%s %s" % (s, g["group"]))
        assert int(shown["data-shown"]) == len(g["cases"]), g["group"]
    every = [k for k in KINDS if side["kinds"][k] == 0]
    if every:
        sys.exit("FAIL: %s: the batch should hold every outcome kind; none of %s" % (s, every))
if report["notRun"]["count"]:
    same(figure(group="not-run"), report["notRun"]["count"], "lines not run")
if "changes" in report:
    c = report["changes"]
    for word, key in (("changed", "changed"), ("unchanged", "unchanged"), ("found-to-other", "foundToOther"),
                      ("found-to-none", "foundToNone"), ("none-to-found", "noneToFound")):
        same(figure(change=word), c[key], word)
    for cell in c["matrix"]:
        same(figure(before=cell["before"], after=cell["after"]), cell["count"], "%s -> %s" % (cell["before"], cell["after"]))
    same(figure(group="changed"), c["changed"], "changed cases")
    if not c["changed"]:
        sys.exit("FAIL: b.xml should change some answers")
if found:
    sys.exit("FAIL: figures on the page that the JSON does not have: %r" % (list(found),))
EOF
  if grep -aq '<script>alert' "$work/$name.dom.html"; then
    echo "FAIL: $name: a record's markup reached the rendered document"
    exit 1
  fi
  echo "ok: $name: the rendered page's figures are the JSON's"
}

check_page one
check_page against --against --config "$work/b.xml"

# The page as a reader meets it, through the browser's debugging pipe (no
# port): 400 px wide (a phone), 860 px and 1100 px, and printed on A4 and
# Letter (the widths between a browser's default margins of 1 cm), with
# scripts on and off, no element reaches past the page's width and none
# holds more than its width; the failed expectations come right
# after the summary, before any other group, and the summary's failed counts
# link to them; each table's filter field sits right above its table; the
# page's data- attributes are explained last; and the explain commands, as
# the browser renders them for a copy, are the JSON's.
/usr/bin/python3 - "$work" one against <<'EOF'
import json, os, shlex, subprocess, sys

work, names = sys.argv[1], sys.argv[2:]

class Browser:
    def __init__(self):
        to_browser, self.to_w = os.pipe()
        self.from_r, from_browser = os.pipe()
        flags = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", "--remote-debugging-pipe", "--user-data-dir=" + work + "/profile.layout"]
        if os.getuid() == 0:
            flags.append("--no-sandbox")
        command = "exec %s 3<&%d 4>&%d" % (" ".join(shlex.quote(f) for f in flags), to_browser, from_browser)
        log = open(work + "/browser.layout.log", "w")
        self.proc = subprocess.Popen(["bash", "-c", command], pass_fds=(to_browser, from_browser),
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer, self.last, self.events = b"", 0, []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.page("Page.enable")

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_r, 1 << 16)
            if not chunk:
                sys.exit("FAIL: the browser went away (see its log)")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, **params):
        self.last += 1
        message = {"id": self.last, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.read()
            if answer.get("id") == self.last:
                if "error" in answer:
                    sys.exit("FAIL: %s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def page(self, method, **params):
        return self.call(method, self.session, **params)

    def open(self, path, width, media, scripts):
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=900, deviceScaleFactor=1, mobile=False)
        self.page("Emulation.setEmulatedMedia", media=media)
        self.page("Emulation.setScriptExecutionDisabled", value=not scripts)
        self.events = []
        self.page("Page.navigate", url="file://" + path)
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read())

    def evaluate(self, expression):
        answer = self.page("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in answer:
            sys.exit("FAIL: %s" % answer["exceptionDetails"])
        return answer["result"]["value"]

    def close(self):
        self.call("Browser.close")
        self.proc.wait(timeout=60)

# What the page holds, read from its rendered elements.
LOOK = r"""(function () {
  var width = document.documentElement.clientWidth, beyond = [];
  function name(e) {
    var cls = typeof e.className === 'string' && e.className ? '.' + e.className : '';
    return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + cls + ' "' + (e.textContent || '').replace(/\s+/g, ' ').slice(0, 60) + '"';
  }
  document.querySelectorAll('body *').forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return;
    if (r.left < -0.5 || r.right > width + 0.5) {
      beyond.push(name(e) + ' spans ' + Math.round(r.left) + ' to ' + Math.round(r.right) + ' of ' + width + ' px');
    } else if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth) {
      beyond.push(name(e) + ' holds ' + e.scrollWidth + ' px in ' + e.clientWidth);
    }
  });
  function all(selector, f) { return Array.prototype.map.call(document.querySelectorAll(selector), f); }
  var links = all('.summary td[data-expectation="failed"]', function (td) {
    var a = td.querySelector('a[href^="#"]'), target = a && document.getElementById(a.getAttribute('href').slice(1));
    var groups = target ? (target.matches('section.group') ? [target] : Array.prototype.slice.call(target.querySelectorAll('section.group'))) : [];
    return {side: td.getAttribute('data-side'), algorithm: td.getAttribute('data-algorithm'),
            count: Number(td.getAttribute('data-count')), link: !!target,
            target: groups.map(function (g) { return [g.getAttribute('data-group'), g.getAttribute('data-side'), g.getAttribute('data-algorithm')]; })};
  });
  var filters = all('input[type="search"]', function (f) {
    var t = f.nextElementSibling, before = f.previousElementSibling, r = f.getBoundingClientRect();
    var tr = t && t.tagName === 'TABLE' ? t.getBoundingClientRect() : null;
    return {table: !!tr, above: !!tr && r.bottom <= tr.top + 0.5 && tr.top - r.bottom < 12 && Math.abs(r.left - tr.left) < 1,
            clear: !before || before.getBoundingClientRect().bottom <= r.top + 0.5};
  });
  return {beyond: beyond, links: links, filters: filters,
          sections: all('body > section', function (s) { return s.id; }),
          groups: all('section.group', function (g) { return g.getAttribute('data-group'); }),
          commands: all('code.cmd', function (c) { return c.innerText; })};
})()"""

browser = Browser()
for name in names:
    report = json.load(open("%s/%s.json" % (work, name)))
    expected = [c["command"] for side in report["sides"] for g in side["lookAt"] for c in g["cases"] if c["command"]]
    expected += [c[k] for c in report.get("changes", {}).get("cases", []) for k in ("beforeCommand", "afterCommand") if c[k]]
    expected.sort()
    order = ["summary", "failed"] + (["changes"] if "changes" in report else []) + ["look", "coverage", "figures"]
    for width, media in ((400, "screen"), (860, "screen"), (1100, "screen"), (718, "print"), (740, "print")):
        for scripts in (True, False):
            how = "%s at %d px (%s, scripts %s)" % (name, width, media, "on" if scripts else "off")
            browser.open("%s/%s.html" % (work, name), width, media, scripts)
            page = browser.evaluate(LOOK)
            if page["beyond"]:
                sys.exit("FAIL: %s: %d elements do not fit, the first:\n  %s" % (how, len(page["beyond"]), "\n  ".join(page["beyond"][:10])))
            if page["sections"] != order:
                sys.exit("FAIL: %s: the sections come as %s, not %s" % (how, page["sections"], order))
            failed = [g for g in page["groups"] if g == "failed-expectation"]
            if not failed or page["groups"][:len(failed)] != failed:
                sys.exit("FAIL: %s: the failed expectations are not the first groups: %s" % (how, page["groups"]))
            if not any(cell["count"] for cell in page["links"]):
                sys.exit("FAIL: %s: the summary shows no failed count (the batch should give some)" % how)
            for cell in page["links"]:
                if cell["count"] == 0:
                    continue
                where = "%s: the failed count of %s %s" % (how, cell["side"], cell["algorithm"])
                if not cell["link"] or not cell["target"]:
                    sys.exit("FAIL: %s links to no failed expectations" % where)
                for group, side, algorithm in cell["target"]:
                    if group != "failed-expectation" or side != cell["side"] or cell["algorithm"] not in ("all", algorithm):
                        sys.exit("FAIL: %s links to %s" % (where, cell["target"]))
            if scripts and not page["filters"]:
                sys.exit("FAIL: %s: no table has a filter field (the batch should give one)" % how)
            for f in page["filters"]:
                if not (f["table"] and f["above"] and f["clear"]):
                    sys.exit("FAIL: %s: a filter field does not sit right above its table: %s" % (how, f))
            if sorted(page["commands"]) != expected:
                shown = sorted(set(page["commands"]) - set(expected))
                sys.exit("FAIL: %s: the commands a reader copies are not the JSON's, such as %s" % (how, shown[:2]))
    print("ok: %s: fits 400, 860 and 1100 px, A4 and Letter; failed expectations first and linked; filters above their tables; "
          "%d commands as the JSON's" % (name, len(expected)))
browser.close()
EOF

# What a reader sees: a screenshot with scripts on, not blank.
browser --window-size=1100,1500 --hide-scrollbars "--screenshot=$work/shot.png" "file://$work/against.html" >/dev/null
/usr/bin/python3 - "$work/shot.png" <<'EOF'
import sys, struct, zlib
# The PNG read as it is written (8-bit RGB or RGBA, any filter), without an
# imaging library.
data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("FAIL: the screenshot is no PNG")
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
if depth != 8 or colour not in (2, 6):
    sys.exit("FAIL: unexpected PNG format (depth %d, colour type %d)" % (depth, colour))
step = 3 if colour == 2 else 4
stride = width * step
raw = zlib.decompress(idat)
previous = bytearray(stride)
ink = seen = 0
colours = set()
for y in range(height):
    kind = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        left = line[i - step] if i >= step else 0
        up = previous[i]
        corner = previous[i - step] if i >= step else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    previous = line
    if y % 4 == 0:
        for x in range(0, width, 4):
            pixel = bytes(line[x * step:x * step + 3])
            colours.add(pixel)
            seen += 1
            ink += sum(pixel) < 600
if ink < seen // 100 or len(colours) < 8:
    sys.exit("FAIL: the screenshot looks blank (%d of %d pixels inked, %d colours)" % (ink, seen, len(colours)))
print("ok: screenshot %dx%d, %d%% inked, %d colours" % (width, height, 100 * ink // seen, len(colours)))
EOF
# And printed.
browser --no-pdf-header-footer "--print-to-pdf=$work/page.pdf" "file://$work/against.html" >/dev/null
pages=$(grep -aoE '/Type */Page([^s]|$)' "$work/page.pdf" | wc -l)
if [ "$(head -c 4 "$work/page.pdf")" != "%PDF" ] || [ "$pages" -lt 2 ]; then
  echo "FAIL: the page does not print (${pages:-0} PDF pages)"
  exit 1
fi
echo "ok: printed on $pages pages"

# The README's picture: the same run from a folder whose paths say nothing
# of this machine, kept as a small palette image.
if [ -n "${BQX_REPORT_SCREENSHOT:-}" ]; then
  bqx_require_packages python3-pil
  example=/tmp/ecu-identify-report-example
  rm -rf "$example"
  mkdir -p "$example/release" "$example/candidate"
  cp "$BQX_ROOT/build/Brundelquaxite.so" "$BQX_ROOT/build/Brundelquaxite.xml" "$example/release/"
  cp "$BQX_ROOT/build/Brundelquaxite.so" "$example/candidate/"
  cp "$work/b.xml" "$example/candidate/Brundelquaxite.xml"
  cp "$work/batch.tsv" "$example/"
  (cd "$example" && "$tool" report --library "$example/release/Brundelquaxite.so" \
    --against --library "$example/candidate/Brundelquaxite.so" -o report.html batch.tsv 2>/dev/null) || true
  browser --window-size=1200,1300 --hide-scrollbars "--screenshot=$example/shot.png" "file://$example/report.html" \
    >/dev/null
  /usr/bin/python3 - "$example/shot.png" "$BQX_REPORT_SCREENSHOT" <<'EOF'
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").quantize(64).save(sys.argv[2], optimize=True)
EOF
  rm -rf "$example"
  echo "kept the screenshot in $BQX_REPORT_SCREENSHOT"
fi

# A million cases: bounded memory, a bounded page.
/usr/bin/python3 - "$work/million.tsv" <<'EOF'
import sys
rows = ["1\t1|IsoCode|%d|2|7|ECU_A|1|IsoCode|%d|9|ECU_B|1|IsoCode|4712\n" % (v, v) for v in (4711, 4712, 4713)]
rows.append("1\t1|IsoCode|%d|1|%d|V_%d|1|IsoCode|%d\n")
with open(sys.argv[1], "w") as f:
    for i in range(1000000):
        row = rows[i % 4]
        f.write(row % ((i % 5000,) * 4) if "%d" in row else row)
EOF
# The batch is read as a stream: the tool's peak memory stays far below the
# batch's 60 MB (bounded by what it keeps, not by the machine's speed).
peak_kb=$(/usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run([sys.argv[1], "report", "-o", sys.argv[2], sys.argv[3]], stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$tool" "$work/million.html" "$work/million.tsv")
size=$(stat -c %s "$work/million.html")
echo "ok: a million cases in at most $peak_kb KB of memory, a page of $size bytes"
[ "$peak_kb" -lt 65536 ] || { echo "FAIL: a million cases took $peak_kb KB of memory: the batch is not streamed"; exit 1; }
[ "$size" -lt 4000000 ] || { echo "FAIL: the page of a million cases is $size bytes"; exit 1; }

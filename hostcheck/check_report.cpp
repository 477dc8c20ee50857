/*
 * Renders a run's checks as plain text for a reader or as one JSON object, and counts them by
 * verdict. CheckReport keeps checks in the order they were added. text() and json() each walk that
 * list once, then close with summary counts taken from count(), so both forms report the same
 * numbers. failed() is true for any FAIL, while warnings alone leave it false.
 */
#include "hostcheck/check_report.h"

#include <algorithm>
#include <cstdio>

#include "common/json_line.h"

namespace txfile {
namespace {

// Nine blanks, one past the eight-wide verdict column, so shown lines sit under the check's text.
constexpr std::string_view kShownIndent = "         ";

std::string summaryLine(const CheckReport& report, const RunInfo& run) {
  char text[160];
  // For example "summary: 5 checks: 4 ok, 0 warning, 1 FAIL in 2.3 s"; snprintf cuts anything past
  // 159 characters rather than overrunning the buffer.
  std::snprintf(text, sizeof text, "summary: %zu checks: %d ok, %d warning, %d FAIL in %.1f s",
                report.checks().size(), report.count(Verdict::kOk), report.count(Verdict::kWarning),
                report.count(Verdict::kFail), run.seconds);
  return text;
}

}  // namespace

std::string_view verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarning:
      return "warning";
    case Verdict::kFail:
      return "FAIL";
  }
  // A value outside the three enumerators is shown as a failure.
  return "FAIL";
}

std::string checkWhere(const Check& check) {
  if (check.file.empty()) return {};
  return check.line > 0 ? check.file + ":" + std::to_string(check.line) : check.file;
}

void CheckReport::add(std::string exchange, std::string name, Verdict verdict, std::string file,
                      int line, std::string expected, std::string came, std::string seen,
                      std::vector<std::string> shown) {
  checks_.push_back(Check{std::move(exchange), std::move(name), verdict, std::move(file), line,
                          std::move(expected), std::move(came), std::move(seen), std::move(shown)});
}

int CheckReport::count(Verdict verdict) const {
  return static_cast<int>(std::count_if(
      checks_.begin(), checks_.end(), [verdict](const Check& c) { return c.verdict == verdict; }));
}

std::string CheckReport::text(const RunInfo& run) const {
  std::string out = "txfile-host-check: host window " + std::to_string(run.hostHandle) +
                    ", checked from window " + std::to_string(run.ownHandle) +
                    ", exchange directory " + run.exchangeDirectory + "\n";
  for (const Check& c : checks_) {
    std::string line(verdictName(c.verdict));
    // Pads the verdict to eight columns with at least one blank: "ok" gets six, "FAIL" four and
    // "warning" one.
    line.resize(std::max<size_t>(line.size() + 1, 8), ' ');
    line += c.exchange + "/" + c.name + ": ";
    if (const std::string where = checkWhere(c); !where.empty()) line += where + ": ";
    line += "expected " + c.expected + "; came " + c.came;
    if (!c.seen.empty()) line += "; " + c.seen;
    out += line + "\n";
    for (const std::string& shown : c.shown) out += std::string(kShownIndent) + shown + "\n";
  }
  return out + summaryLine(*this, run) + "\n";
}

std::string CheckReport::json(const RunInfo& run) const {
  std::string checks = "[";
  for (const Check& c : checks_) {
    // The list holds only "[" until the first object is added, so a comma goes before every later
    // object.
    if (checks.size() > 1) checks += ",";
    JsonObject o;
    o.text("verdict", verdictName(c.verdict)).text("exchange", c.exchange).text("check", c.name);
    // File and line appear only when the check names a file; seen and shown are written even when
    // empty.
    if (!c.file.empty()) o.text("file", c.file).num("line", c.line);
    o.text("expected", c.expected)
        .text("came", c.came)
        .text("seen", c.seen)
        .texts("shown", c.shown);
    checks += o.str();
  }
  checks += "]";
  JsonObject summary;
  summary.num("checks", static_cast<int64_t>(checks_.size()))
      .num("ok", count(Verdict::kOk))
      .num("warning", count(Verdict::kWarning))
      .num("fail", count(Verdict::kFail));
  return JsonObject()
             .text("program", "txfile-host-check")
             .num("host_handle", static_cast<int64_t>(run.hostHandle))
             .num("own_handle", static_cast<int64_t>(run.ownHandle))
             .text("exchange_directory", run.exchangeDirectory)
             .real("seconds", run.seconds, 3)
             .raw("checks", checks)
             .raw("summary", summary.str())
             .flag("passed", !failed())
             .str() +
         "\n";
}

}  // namespace txfile

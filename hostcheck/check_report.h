#pragma once
// The checker's report: one entry per check, ok, warning or FAIL, with what the gateway
// expected, what came, and what a waiter (or the operator) would see; rendered as text for a
// host's author or as JSON for a host project's CI. Texts are UTF-8: what came from the
// exchange files is decoded from GBK before it gets here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txfile {

enum class Verdict { kOk, kWarning, kFail };

// "ok", "warning", "FAIL".
std::string_view verdictName(Verdict verdict);

struct Check {
  std::string exchange;  // "operator", "login", ... or "run" for the run as a whole
  std::string name;      // what is checked: "answer", "head line", ...
  Verdict verdict = Verdict::kOk;
  std::string file;  // relative to the program directory ("TXT/R1.txt"); empty when none
  int line = 0;      // 1-based; 0 names the file as a whole
  std::string expected;
  std::string came;
  std::string seen;                // what a waiter or the operator would see; may be empty
  std::vector<std::string> shown;  // lines as a handset shows them (the pages of a reply)
};

// What the run was: for the report's head and summary.
struct RunInfo {
  uint64_t hostHandle = 0;
  uint64_t ownHandle = 0;
  std::string exchangeDirectory;
  double seconds = 0;
};

class CheckReport {
 public:
  void add(Check check) { checks_.push_back(std::move(check)); }
  // The same from its parts, in the order of Check's fields.
  void add(std::string exchange, std::string name, Verdict verdict, std::string file, int line,
           std::string expected, std::string came, std::string seen,
           std::vector<std::string> shown = {});
  const std::vector<Check>& checks() const { return checks_; }
  int count(Verdict verdict) const;
  bool failed() const { return count(Verdict::kFail) != 0; }

  // A head line, one line per check ("FAIL    login/head line: TXT/R1.txt:1: expected ...;
  // came ...; waiter: ..."), each followed by its shown lines indented, then the summary line.
  std::string text(const RunInfo& run) const;
  // One JSON object: the run, the checks and the summary counts.
  std::string json(const RunInfo& run) const;

 private:
  std::vector<Check> checks_;
};

// "<file>:<line>", "<file>" for line 0, or empty without a file.
std::string checkWhere(const Check& check);

}  // namespace txfile

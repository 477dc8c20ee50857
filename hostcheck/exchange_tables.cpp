// The table refresh, as a download asks for it: 11 to the host, which rewrites the nine table
// files and answers 11. The gateway then compares each table with its backup, taken here before
// asking as a download takes it, and renews the version stamp when one changed. The tables and
// the stamp are judged as a download sends them, whether the host answered or not.

#include <string_view>

#include "common/file_report.h"
#include "host/exchange_files.h"
#include "hostcheck/exchange_check.h"
#include "hostcheck/table_checks.h"

namespace txfile {
namespace {

class TablesExchange final : public ExchangeCheck {
 public:
  TablesExchange() : ExchangeCheck(Exchange::kTables, static_cast<int>(kTableRefresh)) {}

  bool ask(HostCheck& run) override {
    // Backups first, as a download takes them, so that the answer can be compared; a table
    // missing now is no fault yet.
    for (std::string_view table : ExchangeFiles::kTables) run.files().backUpTable(table);
    run.link().postTableRefresh();
    // Only the backups' boxes came before: a table may appear only with the refresh.
    if (run.postError() != 0) {
      run.notAsked("", "0x500 with lParam 11 posted to the host",
                   "0x500 not posted: " + systemReason(run.postError()));
      return false;
    }
    run.timers().start(HostCheck::kAnswerTimer, static_cast<int>(HostCheck::kAnswerLimit.count()));
    return true;
  }

  void answered(HostCheck& run, const std::string& came, bool late) override {
    run.answerCheck(came, late, "the download had gone on after 20 s with the tables as they were");
    checkRefreshedTables(run.files(), run.report());
    checkSent(run);
  }

  void unanswered(HostCheck& run) override {
    run.noAnswer("the download goes on after 20 s with the tables as they were");
    checkSent(run);  // a download sends them as they are all the same
  }

 private:
  static void checkSent(HostCheck& run) {
    checkTableFiles(run.files(), run.report());
    checkVersionStamp(run.files(), run.boxes(), run.report());
  }
};

}  // namespace

std::unique_ptr<ExchangeCheck> tablesExchange() {
  return std::make_unique<TablesExchange>();
}

}  // namespace txfile

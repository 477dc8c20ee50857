// The operator's login, as the gateway's login window makes it: the operator's user and password
// in TXT/DL.txt, announced with 10, and the host's verdict read back from the same file. The
// gateway waits for it without a limit: a late answer is only a warning.

#include <algorithm>

#include "common/decimal.h"
#include "common/file_report.h"
#include "common/gbk.h"
#include "common/text_lines.h"
#include "host/exchange_io.h"
#include "host/host_box_texts.h"
#include "host/login_exchange.h"
#include "hostcheck/exchange_check.h"
#include "hostcheck/gbk_check.h"

namespace txfile {
namespace {

constexpr const char* kLoginFile = "TXT/DL.txt";

class OperatorExchange final : public ExchangeCheck {
 public:
  OperatorExchange() : ExchangeCheck(Exchange::kOperator, static_cast<int>(kLoginExchange)) {}

  bool ask(HostCheck& run) override {
    const std::string& login = run.setup().operatorLogin;
    const size_t space = login.find(' ');
    const std::string user = login.substr(0, space);
    const std::string password = space == std::string::npos ? "" : login.substr(space + 1);
    const size_t boxes = run.boxes().count();
    if (!run.link().sendLoginRequest(user, password)) {
      run.notHanded(kLoginFile, boxes);
      return false;
    }
    run.timers().start(HostCheck::kAnswerTimer, static_cast<int>(HostCheck::kAnswerLimit.count()));
    return true;
  }

  void answered(HostCheck& run, const std::string& came, bool late) override {
    if (late)
      run.add("answer", Verdict::kWarning, "", 0, run.expectedAnswer(),
              came + run.straysOfExchange(),
              "the gateway takes it whenever it comes (the operator's login has no time limit), "
              "but the operator waited that long");
    else
      run.answerCheck(came, false, "");
    checkAnswer(run);
  }

  void unanswered(HostCheck& run) override {
    run.noAnswer("the operator's login window stays locked: the gateway waits without a limit");
  }

 private:
  // The verdict in the first line of TXT/DL.txt, as the gateway reads it.
  static void checkAnswer(HostCheck& run) {
    const std::string path = run.files().loginPath();
    std::string line;
    int error = 0;
    if (!readFirstLine(path, line, &error)) {
      // The first line of the gateway's box: its words for what the operator sees.
      const std::string box =
          exchangeFileBox(ExchangeFileFailure::kLoginAnswerUnread, path, error).text;
      run.add(
          "login answer", Verdict::kFail, kLoginFile, 0, "the answer in TXT/DL.txt",
          "a file that cannot be read: " + systemReason(error),
          "the gateway shows " + box.substr(0, box.find('\n')) + "; the main window stays locked");
      return;
    }
    const std::string expected = "a decimal number in the first line: 0 refused, else accepted";
    const DecimalNumber number = readDecimal(line);
    // What follows the number: blanks only, or the answer is not a number.
    size_t end = line.find_first_not_of(" \t\n\v\f\r");
    if (end != std::string::npos && (line[end] == '+' || line[end] == '-')) ++end;
    while (end < line.size() && isDecimalDigit(line[end])) ++end;
    const bool whole =
        number.hasDigits && isBlankLine(std::string_view(line).substr(std::min(end, line.size())));
    const bool accepted = loginAccepted(line);
    if (!number.hasDigits) {
      const bool request = line == utf8ToGbk(run.setup().operatorLogin);
      // The request holds the operator's password: it is named, never quoted.
      run.add("login answer", Verdict::kFail, kLoginFile, 1, expected,
              request ? "the login request itself (user and password): DL.txt was not rewritten"
                      : quotedGbk(line),
              "the gateway reads 0: the operator is refused, and the main window stays locked");
    } else if (!whole) {
      run.add("login answer", Verdict::kWarning, kLoginFile, 1, expected,
              quotedGbk(line) + ", more than a number",
              std::string("the gateway reads ") +
                  (accepted ? "a nonzero number: accepted" : "0: refused") +
                  " from the digits at its start");
    } else if (!accepted) {
      run.add("login answer", Verdict::kWarning, kLoginFile, 1, expected,
              quotedGbk(line) + ": refused",
              "the login window stays, showing " + std::string(kLoginRefusedText) +
                  "; your host refused the checker's operator (give one it knows with --operator)");
    } else {
      run.add("login answer", Verdict::kOk, kLoginFile, 1, expected, quotedGbk(line) + ": accepted",
              "the login window closes and the main window can be used");
    }
  }
};

}  // namespace

std::unique_ptr<ExchangeCheck> operatorExchange() {
  return std::make_unique<OperatorExchange>();
}

}  // namespace txfile

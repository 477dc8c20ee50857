#include "host/login_exchange.h"

#include <string>

#include "common/decimal.h"
#include "common/gbk.h"
#include "common/whole_file.h"
#include "host/exchange_io.h"
#include "host/host_box_texts.h"

namespace txfile {

bool writeLoginRequest(const ExchangeFiles& files, MessageBoxes& boxes, std::string_view userUtf8,
                       std::string_view passwordUtf8) {
  std::string text(userUtf8);
  text.push_back(' ');
  text.append(passwordUtf8);
  const std::string path = files.loginPath();
  // It holds a password: the owner's only.
  if (const int error = writeFileWhole(path, utf8ToGbk(text), 0600, Sync::kNone); error != 0) {
    boxes.show(exchangeFileBox(ExchangeFileFailure::kLoginUnwritten, path, error));
    return false;
  }
  return true;
}

bool loginAccepted(std::string_view line) {
  // Only zero or not matters: a number too long for 64 bits is not zero either.
  return readDecimal(line).magnitude != 0;
}

std::optional<bool> readLoginAnswer(const ExchangeFiles& files, MessageBoxes& boxes) {
  std::string line;
  const std::string path = files.loginPath();
  int error = 0;
  if (!readFirstLine(path, line, &error)) {
    boxes.show(exchangeFileBox(ExchangeFileFailure::kLoginAnswerUnread, path, error));
    return std::nullopt;
  }
  return loginAccepted(line);
}

}  // namespace txfile

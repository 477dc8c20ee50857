#include "host/login_exchange.h"

#include <string>

#include "common/decimal.h"
#include "common/gbk.h"
#include "host/exchange_io.h"

namespace txfile {
bool writeLoginRequest(const ExchangeFiles& files, MessageBoxes& boxes, std::string_view userUtf8,
                       std::string_view passwordUtf8) {
  std::string text(userUtf8);
  text.push_back(' ');
  text.append(passwordUtf8);
  if (!writeFileAnew(files.loginPath(), utf8ToGbk(text), FileAccess::kOwnerOnly)) {
    boxes.show("创建文件出错！");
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
  if (!readFirstLine(files.loginPath(), line)) {
    boxes.show("读取DL.txt文件出错！");
    return std::nullopt;
  }
  return loginAccepted(line);
}

}  // namespace txfile

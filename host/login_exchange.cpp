#include "host/login_exchange.h"

#include <string>

#include "common/gbk.h"
#include "host/exchange_io.h"

namespace txfile {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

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
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  // Only zero or not matters, so the digits are never summed and cannot overflow.
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    if (line[i] != '0') return true;
  return false;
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

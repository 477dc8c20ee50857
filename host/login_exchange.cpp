/*
 * Writes the operator's login request into the login exchange file and reads the host's answer
 * back from that same file, showing a box when either step fails. The request is the user, one
 * space and the password, converted to GBK. The answer is decided by the number on the file's
 * first line. A capture, when given, is told of each write and read before any box is shown, with
 * zero or the error.
 */
#include "host/login_exchange.h"

#include <string>

#include "common/decimal.h"
#include "common/gbk.h"
#include "common/whole_file.h"
#include "host/exchange_io.h"
#include "host/host_box_texts.h"

namespace txfile {

bool writeLoginRequest(const ExchangeFiles& files, MessageBoxes& boxes, std::string_view userUtf8,
                       std::string_view passwordUtf8, HostCapture* capture) {
  std::string text(userUtf8);
  text.push_back(' ');
  text.append(passwordUtf8);
  const std::string path = files.loginPath();
  const std::string bytes = utf8ToGbk(text);
  // It holds a password: the owner's only.
  const int error = writeFileWhole(path, bytes, 0600, Sync::kNone);
  // The capture comes before the error check, so a failed write is captured too, with its error
  // and the bytes that were meant for the file.
  if (capture)
    capture->exchangeFile(HostCapture::File::kLoginRequestWritten, ExchangeFiles::kLoginFileName,
                          error, bytes);
  if (error != 0) {
    boxes.show(exchangeFileBox(ExchangeFileFailure::kLoginUnwritten, path, error));
    return false;
  }
  return true;
}

bool loginAccepted(std::string_view line) {
  // Only zero or not matters: a number too long for 64 bits is not zero either.
  return readDecimal(line).magnitude != 0;
}

std::optional<bool> readLoginAnswer(const ExchangeFiles& files, MessageBoxes& boxes,
                                    HostCapture* capture) {
  std::string bytes;
  const std::string path = files.loginPath();
  int error = 0;
  const bool read = readWholeFile(path, bytes, &error);
  if (capture)
    capture->exchangeFile(HostCapture::File::kLoginAnswerRead, ExchangeFiles::kLoginFileName,
                          read ? 0 : error, bytes);
  if (!read) {
    boxes.show(exchangeFileBox(ExchangeFileFailure::kLoginAnswerUnread, path, error));
    return std::nullopt;
  }
  // Any readable file gives an answer. A first line without digits reads as 0 and so refuses: an
  // empty file gives false, not nullopt.
  return loginAccepted(firstLine(bytes));
}

}  // namespace txfile

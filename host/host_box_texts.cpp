/*
 * Turns a failed exchange file into a box. headingOf picks the line for each failure and whether
 * the path is appended to it, then withFileReason adds the path and the system's reason. The
 * version-stamp and host-window boxes build their reason text directly.
 */
#include "host/host_box_texts.h"

#include "common/file_report.h"
#include "host/window_texts.h"

namespace txfile {
namespace {

// Pairs a box's first line with whether the failing path is appended to it.
struct Heading {
  std::string_view text;
  bool namesPath;  // the path follows the text on its line
};

Heading headingOf(ExchangeFileFailure failure) {
  switch (failure) {
    case ExchangeFileFailure::kHotelNameUnread:
    case ExchangeFileFailure::kTableUnread:
      return {"读取文件出错！", true};
    case ExchangeFileFailure::kVersionStampUnread:
      return {"读取文件出错：", true};
    case ExchangeFileFailure::kBackupUnwritten:
      return {"创建出错文件出错！", true};
    case ExchangeFileFailure::kVersionStampUnwritten:
    case ExchangeFileFailure::kRequestUnwritten:
      return {"创建出错文件出错！", false};
    case ExchangeFileFailure::kLoginUnwritten:
      return {"创建文件出错！", false};
    case ExchangeFileFailure::kLoginAnswerUnread:
      return {"读取DL.txt文件出错！", false};
  }
  // Reached only for a value outside the enum: an empty heading without the path.
  return {"", false};
}

}  // namespace

BoxRequest exchangeFileBox(ExchangeFileFailure failure, const std::string& path, int error) {
  const Heading heading = headingOf(failure);
  std::string text(heading.text);
  // For example, kTableUnread gives "读取文件出错！" followed by the table's full path.
  if (heading.namesPath) text += path;
  return plainBox(withFileReason(text, path, systemReason(error)));
}

BoxRequest malformedVersionStampBox(const std::string& path, size_t length) {
  return plainBox(
      withFileReason("数据库版本信息长度不为14个字节：", path,
                     "the first line has " + std::to_string(length) + " bytes, not 14"));
}

BoxRequest hostUnreachableBox(const std::string& path, std::string_view window, int error) {
  return plainBox(withFileReason("通知主机程序出错！", path, windowRefusedText(window, error)));
}

}  // namespace txfile

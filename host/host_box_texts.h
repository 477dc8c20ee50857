#pragma once
// The host exchange's boxes in words: every text a box about a file shared with the host, or
// about the host's window, shows is made here from what failed (which file, and the errno).
// A box about a file keeps its own line and adds the file's full path and the system's reason
// (withFileReason).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/message_boxes.h"

namespace txfile {

// No box: the line the login window shows under its fields when the host refused the login.
inline constexpr std::string_view kLoginRefusedText = "主机拒绝登录";

// A file of the exchange that could not be read or written.
enum class ExchangeFileFailure {
  kHotelNameUnread,        // TXT/酒店名称.txt, for a power-on answer
  kVersionStampUnread,     // TXT/版本信息.txt
  kVersionStampUnwritten,  // the version stamp, renewed after a table refresh
  kTableUnread,            // a data table, before its backup
  kBackupUnwritten,        // a data table's backup
  kRequestUnwritten,       // a request or power-on notice, TXT/T<n>.txt
  kLoginUnwritten,         // the login request, TXT/DL.txt
  kLoginAnswerUnread,      // the host's login answer, TXT/DL.txt
};
// `error` is the errno of the call that failed.
BoxRequest exchangeFileBox(ExchangeFileFailure failure, const std::string& path, int error);

// The version stamp's first line is `length` bytes long, not 14: "数据库版本信息长度不为14个字节："
// with the path and the length.
BoxRequest malformedVersionStampBox(const std::string& path, size_t length);

// The host's window `window` refused the announcement (0x500) of the file at `path`, with
// errno `error`: the host is gone. "通知主机程序出错！" with the path and the reason
// (windowRefusedText: a window bound under a longer address is named).
BoxRequest hostUnreachableBox(const std::string& path, std::string_view window, int error);

}  // namespace txfile

#pragma once
// The exchange directory "TXT/" under the program directory: the one place that knows its
// file names, and the operations on the files the program shares with the host besides the
// request, reply and login exchanges (version stamp, hotel name, the nine data tables and
// their backups). Every box that names a file shows its full path. User-interface thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/message_boxes.h"
#include "common/wall_clock.h"
#include "host/power_on_info.h"

namespace txfile {

class ExchangeFiles final : public PowerOnInfo {
 public:
  // The nine data tables, in the order in which a refresh answer compares them.
  static constexpr std::array<std::string_view, 9> kTables{
      "退菜理由表", "短信息表",   "客户要求表",     "推荐菜品表", "推荐菜品内容表",
      "菜品类别表", "菜品套餐表", "菜品套餐内容表", "菜品表"};
  // The version stamp file's name, as a table's: TXT/版本信息.txt.
  static constexpr std::string_view kVersionStampFile = "版本信息";
  // Sent while the version stamp file is missing or malformed.
  static constexpr std::string_view kDefaultVersionStamp = "20100211130300";
  static constexpr size_t kVersionStampLength = 14;
  static constexpr size_t kHotelNameWidth = 20;
  static constexpr std::string_view kLoginFileName = "DL.txt";

  // `programDir` ends in '/'. `boxes` and `clock` must outlive this object.
  ExchangeFiles(std::string programDir, MessageBoxes& boxes, const WallClock& clock);
  ExchangeFiles(const ExchangeFiles&) = delete;
  ExchangeFiles& operator=(const ExchangeFiles&) = delete;

  // Full paths.
  std::string stationListPath() const;                   // TXT/基站.txt
  std::string handsetListPath() const;                   // TXT/点菜机.txt
  std::string versionStampPath() const;                  // TXT/版本信息.txt
  std::string hotelNamePath() const;                     // TXT/酒店名称.txt
  std::string requestPath(int exchange) const;           // TXT/T<n>.txt
  std::string replyPath(int exchange) const;             // TXT/R<n>.txt
  std::string loginPath() const;                         // TXT/DL.txt
  std::string tablePath(std::string_view table) const;   // TXT/<table>.txt
  std::string backupPath(std::string_view table) const;  // TXT/<table>.bak
  // The name relative to the program directory, as the pages show it: "TXT/<table>.txt".
  static std::string tableFileName(std::string_view table);

  // The first line of the hotel-name file centred in 20 bytes; 20 spaces and a box when
  // the file cannot be read. Bytes are counted, so a cut may split a GBK character.
  std::array<uint8_t, 20> hotelNameField() override;
  // The first line of the version stamp file when it is exactly 14 bytes long; otherwise
  // a box and the default stamp.
  std::string versionStamp() override;
  // Replaces the version stamp with the local date and time, without a line end, written
  // whole and synced; when it cannot be written, a box, and the old stamp stays as it was.
  void writeVersionStamp();

  // Copies the table file whole, whatever its size, over its backup (written whole and
  // synced). False, with a box, when the table cannot be read or the backup cannot be
  // written; the old backup then stays as it was.
  bool backUpTable(std::string_view table);
  // True when the table file and its backup hold the same bytes. A table or backup that
  // cannot be read counts as changed, so that a refresh renews the version stamp.
  bool tableUnchanged(std::string_view table) const;

 private:
  std::string inExchange(std::string_view name) const;

  const std::string programDir_;
  MessageBoxes& boxes_;
  const WallClock& clock_;
};

}  // namespace txfile

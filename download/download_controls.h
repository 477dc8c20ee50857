#pragma once
// The download page's 开始下载 and 停止下载 as the core sees them: the choice is checked and
// turned into a job, the tables are backed up, and the engine is started or stopped. The
// page only collects what is ticked and shows what it is told.

#include <cstdint>
#include <vector>

#include "common/message_boxes.h"
#include "download/download_engine.h"
#include "download/download_view.h"
#include "download/table_codes.h"
#include "host/exchange_files.h"

namespace txfile {

class DownloadControls {
 public:
  // Everything must outlive this object.
  DownloadControls(DownloadEngine& engine, ExchangeFiles& files, MessageBoxes& boxes);
  DownloadControls(const DownloadControls&) = delete;
  DownloadControls& operator=(const DownloadControls&) = delete;

  // The buttons' states go here; nullptr: nowhere.
  void setView(DownloadView* view) { view_ = view; }

  // 开始下载 with the ticked handsets in tree order and the ticked table boxes. Without a
  // handset or a table it shows its box (downloadChoiceBox) and changes nothing else; otherwise it
  // disables 开始下载, enables 停止下载, backs up the nine tables (their own boxes do not stop it)
  // and starts the job. True when a job started.
  bool startPressed(std::vector<uint8_t> handsets, const TableBoxes& tables);
  // 停止下载: nothing while no job is there; otherwise it disables itself and stops the
  // job, which enables 开始下载 again when it has ended.
  void stopPressed();

 private:
  DownloadEngine& engine_;
  ExchangeFiles& files_;
  MessageBoxes& boxes_;
  DownloadView* view_ = nullptr;
};

}  // namespace txfile

#pragma once
// The download page: the tree of handsets to load, the counter of ticked handsets, the table
// choices, start and stop, and the download list with each handset's progress.

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_view.h"

class QCheckBox;
class QTableWidget;
namespace Ui {
class TabDevDownload;
}

namespace txfile {

class DownloadControls;
class HandsetCheckTree;

// The page shows what the download engine tells it (DownloadView) and hands 开始下载 and
// 停止下载 to the core's DownloadControls.
class CTabDevDownload final : public QWidget, public DownloadView {
  Q_OBJECT

 public:
  explicit CTabDevDownload(QWidget* parent = nullptr);
  ~CTabDevDownload() override;

  // Once at start-up, with the registered handsets in list order: the tree (root and one
  // unticked child per handset), all seven table boxes ticked, and the list (one row per
  // handset, progress "0").
  void fill(const std::vector<uint8_t>& handsets);
  // Where 开始下载 and 停止下载 go; until it is set they do nothing. Must outlive the page's
  // use of it.
  void setControls(DownloadControls* controls) { controls_ = controls; }

  // DownloadView.
  void setRowText(uint8_t handset, const std::string& textUtf8) override;
  // The hint is the tooltip of every cell of the row.
  void setRowHint(uint8_t handset, const std::string& hintUtf8) override;
  void setProgress(uint8_t handset, int framesSent, int framesTotal) override;
  void setButtons(bool startEnabled, bool stopEnabled) override;

  // The tree's 全选, root and count behaviour.
  HandsetCheckTree* handsetTree() const { return handsetTree_; }
  QTableWidget* downloadList() const;
  QCheckBox* selectAllBox() const;
  // The seven table boxes in the order in which their tables join a job.
  std::array<QCheckBox*, 7> tableBoxes() const;

 private:
  void startPressed();

  std::unique_ptr<Ui::TabDevDownload> ui_;
  DownloadControls* controls_ = nullptr;
  HandsetCheckTree* handsetTree_ = nullptr;
};

}  // namespace txfile

/*
 * Checks 开始下载's choice, backs up the tables and starts or stops the engine. Apart from the view
 * pointer it keeps no state of its own, and it asks the engine whether a job exists.
 */
#include "download/download_controls.h"

#include <utility>

#include "download/download_box_texts.h"

namespace txfile {

DownloadControls::DownloadControls(DownloadEngine& engine, ExchangeFiles& files,
                                   MessageBoxes& boxes)
    : engine_(engine), files_(files), boxes_(boxes) {}

bool DownloadControls::startPressed(std::vector<uint8_t> handsets, const TableBoxes& tables) {
  if (engine_.hasJob()) return false;  // 开始下载 is disabled meanwhile
  if (handsets.empty()) {
    boxes_.show(downloadChoiceBox(DownloadChoiceProblem::kNoHandset));
    return false;
  }
  std::vector<uint8_t> codes = tableCodesFor(tables);
  // A list of a single code is taken to mean that no table box was ticked.
  if (codes.size() == 1) {
    boxes_.show(downloadChoiceBox(DownloadChoiceProblem::kNoTable));
    return false;
  }
  if (view_) view_->setButtons(false, true);
  // Backup results are not checked here: the backups report through their own boxes, and the start
  // goes on.
  for (std::string_view table : kBackupOrder) files_.backUpTable(table);
  // The stop flag left by an earlier stopped job is cleared before the new job starts.
  engine_.setStopRequested(false);
  return engine_.start(DownloadJob{std::move(codes), std::move(handsets)});
}

void DownloadControls::stopPressed() {
  if (!engine_.hasJob()) return;
  // The flag is set before stop(), so the engine's steps see the request while the job winds down.
  engine_.setStopRequested(true);
  if (view_) view_->setButtons(false, false);
  engine_.stop();
}

}  // namespace txfile

#pragma once
// What the download page shows of a job: each handset's row in the download list with its
// hint, the progress of its transfer, and the two buttons. Implemented by the page; called on
// the user-interface thread.

#include <cstdint>
#include <string>

namespace txfile {

class DownloadView {
 public:
  virtual ~DownloadView() = default;
  // Replaces the "下载情况" text of the handset's row (the first row whose number reads as
  // `handset`).
  virtual void setRowText(uint8_t handset, const std::string& textUtf8) = 0;
  // A hint beside the row's text (its tooltip), about why the handset may not answer; empty:
  // none.
  virtual void setRowHint(uint8_t handset, const std::string& hintUtf8) = 0;
  // Frames sent of the frames of all the tables a handset is being sent; total 0: the
  // transfer is over and the row shows no progress.
  virtual void setProgress(uint8_t handset, int framesSent, int framesTotal) = 0;
  // 开始下载 and 停止下载.
  virtual void setButtons(bool startEnabled, bool stopEnabled) = 0;
};

}  // namespace txfile

#pragma once
// The download's boxes in words: every text a box of the download page's controls shows is
// made here.

#include "common/message_boxes.h"

namespace txfile {

// Why 开始下载 started nothing.
enum class DownloadChoiceProblem {
  kNoHandset,  // no handset ticked
  kNoTable,    // no table box ticked
};
BoxRequest downloadChoiceBox(DownloadChoiceProblem problem);

}  // namespace txfile

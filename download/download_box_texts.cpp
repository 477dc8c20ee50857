/*
 * Turns each reason 开始下载 refused into a plain box. kNoTable, and any value outside the
 * enumeration, falls through to the file-choice text.
 */
#include "download/download_box_texts.h"

namespace txfile {

BoxRequest downloadChoiceBox(DownloadChoiceProblem problem) {
  switch (problem) {
    case DownloadChoiceProblem::kNoHandset:
      return plainBox("请选择要下传的设备！");
    case DownloadChoiceProblem::kNoTable:
      break;
  }
  return plainBox("请选择要下传的文件！");
}

}  // namespace txfile

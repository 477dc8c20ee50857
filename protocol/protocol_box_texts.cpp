/*
 * Builds the box for a protocol file that could not be read; only the handset-list failure puts
 * the path into its leading text.
 */
#include "protocol/protocol_box_texts.h"

#include "common/file_report.h"

namespace txfile {

BoxRequest protocolFileBox(ProtocolFileFailure failure, const std::string& path, int error) {
  const std::string text = failure == ProtocolFileFailure::kHandsetListUnread
                               ? "读取文件出错：" + path
                               : std::string("读取文件出错！");
  return plainBox(withFileReason(text, path, systemReason(error)));
}

}  // namespace txfile

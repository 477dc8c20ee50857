/*
 * Builds the texts of the boxes that start-up raises itself. Three of them are plain boxes, and
 * the end question is a question box under kBoxTitle. Each file error carries the system's reason
 * for its errno.
 */
#include "gateway/gateway_box_texts.h"

#include "common/file_report.h"
#include "common/program_directory.h"

namespace txfile {

BoxRequest exchangeDirectoryBox(std::string_view programDir, int error,
                                const std::optional<std::string>& home) {
  std::string text =
      "交换目录无法使用：" + exchangeDirectory(programDir) + "\n" + systemReason(error);
  // The last line says where the program directory came from: the TXFILE_HOME value when it was
  // set, or else how to set it.
  if (home)
    text += "\nTXFILE_HOME=" + *home;
  else
    text += "\nSet TXFILE_HOME to a directory this user may write (see docs/installation.md).";
  return plainBox(text);
}

BoxRequest endQuestion() {
  return BoxRequest{std::string(kBoxTitle), "确定退出无线点餐机管理程序吗？", BoxIcon::kQuestion};
}

BoxRequest metricsFileBox(std::string_view path, int error) {
  return plainBox(
      withFileReason("监控指标文件无法写入：" + std::string(path), path, systemReason(error)) +
      "\n程序继续运行，但不写监控指标。");
}

BoxRequest captureUnwritableBox(const std::string& path, int error) {
  return plainBox(withFileReason("无法写入抓包文件：" + path, path, systemReason(error)) +
                  "\nThe gateway runs on without a capture (--capture, TXFILE_CAPTURE).");
}

}  // namespace txfile

/*
 * Turns engine and export outcomes into the Chinese texts of the page's boxes. Each function only
 * returns a text or a box request and shows nothing itself.
 */
#include "radiotest/radiotest_box_texts.h"

namespace txfile {

BoxRequest testStartBox(TestStartProblem problem) {
  switch (problem) {
    case TestStartProblem::kNothingTicked:
      return plainBox("请选择要测试的设备！");
    case TestStartProblem::kNoneOnline:
      // kNoneOnline falls through to the return after the switch, which also covers any value
      // outside the enum.
      break;
  }
  return plainBox("请选择在线设备测试！");
}

std::string recordSavedText(const std::string& path) {
  return "导出文件保存于" + path + "!";
}

std::string recordNotReplacedText() {
  return "覆盖文件时出错！";
}

std::string recordFailedText(const std::string& path, std::string_view reason) {
  // The reason goes on a second line, below the path.
  return "导出文件出错：" + path + "\n" + std::string(reason);
}

std::string_view recordErrorText(RecordError error) {
  switch (error) {
    case RecordError::kNone:
      // kNone has no failure to explain and yields an empty text; the return after the switch does
      // the same for values outside the enum.
      return "";
    case RecordError::kNoColumns:
      return "记录没有列";
    case RecordError::kRaggedRow:
      return "记录的行与标题的列数不一致";
    case RecordError::kTooManyRows:
      return "记录的行数超出文件格式的上限";
    case RecordError::kTooManyColumns:
      return "记录的列数超出文件格式的上限";
    case RecordError::kTextTooLong:
      return "单元格文字超过32767个字符";
    case RecordError::kBadSheetName:
      return "工作表名称无效";
    case RecordError::kTooLarge:
      return "记录超出文件格式的大小上限";
    case RecordError::kWriteFailed:
      return "写入文件失败";
  }
  return "";
}

}  // namespace txfile

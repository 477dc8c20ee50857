#pragma once
// The radio test's boxes in words: every text a box of the test page's engine or of saving
// the test record shows is made here, from what the engine and the export report.

#include <string>
#include <string_view>

#include "common/message_boxes.h"
#include "radiotest/test_record.h"

namespace txfile {

// Why 开始测试 started no test.
enum class TestStartProblem {
  kNothingTicked,  // no handset ticked
  kNoneOnline,     // none of the ticked handsets is online
};
BoxRequest testStartBox(TestStartProblem problem);

// The texts of the box after 保存记录 (UTF-8):
// the record was written to `path`: "导出文件保存于<path>!"
std::string recordSavedText(const std::string& path);
// an existing file (or folder) at the path cannot be replaced: "覆盖文件时出错！"
std::string recordNotReplacedText();
// any other failure: "导出文件出错：<path>" and a second line with the reason
std::string recordFailedText(const std::string& path, std::string_view reason);

// A short Chinese text saying why the record was not written, for the user.
std::string_view recordErrorText(RecordError error);

}  // namespace txfile

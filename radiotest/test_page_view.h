#pragma once
// What the test engine changes on the test page: the cells of the test list and its 开始测试
// button. Boxes go through MessageBoxes like every other box of the core.

#include <string>

namespace txfile {

class TestPageView {
 public:
  virtual ~TestPageView() = default;
  // Row `row` (counted from 0 in the order the list was filled), column `column` (0-6).
  virtual void setTestCell(int row, int column, const std::string& text) = 0;
  virtual void setStartEnabled(bool enabled) = 0;
  // Counts of the stations' link test (kLinkTestRequest) for whoever wants to see them; the
  // page shows them as its tooltip.
  virtual void showLinkTestInfo(const std::string& /*text*/) {}
};

}  // namespace txfile

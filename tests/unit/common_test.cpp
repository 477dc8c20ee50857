// Decimal numbers, lines of a file, hex text, GBK conversion and character sizes, message-box
// lines and the window-message socket.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "common/decimal.h"
#include "common/gbk.h"
#include "common/hex_text.h"
#include "common/message_boxes.h"
#include "common/text_lines.h"
#include "host/window_socket.h"
#include "support/test_support.h"

namespace txfile {
namespace {

TEST(Decimal, LeadingBlanksSignAndDigitsUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    int64_t value;
    bool overflow;
  } cases[] = {
      {"123", 123, false},
      {"  \t\r\n\v\f42x7", 42, false},
      {"+5", 5, false},
      {"-017", -17, false},
      {"", 0, false},
      {"abc", 0, false},
      {"- 5", 0, false},  // the digits must follow the sign
      {"9223372036854775807", INT64_MAX, false},
      {"9223372036854775808", INT64_MAX, false},  // fits 64 bits unsigned, not signed
      {"-9223372036854775808", INT64_MIN, false},
      {"99999999999999999999999", INT64_MAX, true},
      {"-99999999999999999999999", INT64_MIN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimalValue(c.text), c.value);
    EXPECT_EQ(readDecimal(c.text).overflow, c.overflow);
  }
  EXPECT_EQ(readDecimal("18446744073709551615").magnitude, UINT64_MAX);
  EXPECT_FALSE(readDecimal("18446744073709551615").overflow);
  EXPECT_TRUE(readDecimal("18446744073709551616").overflow);
}

TEST(TextLines, LfAndCrLfEndLinesTheLastNeedsNoEnd) {
  auto lines = [](std::string_view text) {
    std::vector<std::string> out;
    TextLines reader(text);
    std::string_view line;
    while (reader.next(line)) out.emplace_back(line);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(lines("a\r\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(lines("a\n\n"), (V{"a", ""}));            // no line after the final LF
  EXPECT_EQ(lines("a\r\r\nb\r"), (V{"a\r", "b\r"}));  // only the CR before LF is the end
  EXPECT_EQ(lines(std::string_view("\0\xFF\n", 3)), (V{std::string("\0\xFF", 2)}));
  EXPECT_EQ(lines(""), V{});

  testing::TempDir dir;
  std::string bytes;
  testing::writeFile(dir.path() + "f", "x\r\ny");
  ASSERT_TRUE(readWholeFile(dir.path() + "f", bytes));
  EXPECT_EQ(bytes, "x\r\ny");
  EXPECT_FALSE(readWholeFile(dir.path() + "missing", bytes));
  EXPECT_FALSE(readWholeFile(dir.path(), bytes));  // a folder is no file
}

TEST(HexText, EncodesUpperCaseAndParsesWithSpaces) {
  std::string s;
  appendHexByte(s, 0x0a);
  const uint8_t beef[] = {0xBE, 0xEF};
  appendHex(s, beef);
  EXPECT_EQ(s, "0ABEEF");
  uint8_t out[4];
  EXPECT_EQ(parseHex("fd 0D01", out), 3);
  EXPECT_EQ(out[0], 0xFD);
  EXPECT_EQ(out[2], 0x01);
  EXPECT_EQ(parseHex("F", out), -1);
  EXPECT_EQ(parseHex("GG", out), -1);
  EXPECT_EQ(parseHex("0102030405", out), -1);  // does not fit
}

TEST(Gbk, RoundTripsChineseAndReplacesInvalidBytes) {
  std::string gbk = utf8ToGbk("张三");
  EXPECT_EQ(gbk, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(gbkToUtf8(gbk), "张三");
  EXPECT_EQ(gbkToUtf8("A\xFF"
                      "B"),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(gbkToUtf8("AB\xD5"), "AB\xEF\xBF\xBD");   // a lead byte cut off at the end
  EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");  // no GBK code for an emoji
}

TEST(Gbk, DisplayLinesAndTableRecordsDifferOnlyIn0x80And0xFF) {
  struct Case {
    uint8_t byte;
    size_t display;  // character size before another byte, by the display line's rule
    size_t record;   // by the table record's rule
  } cases[] = {
      {0x00, 1, 1}, {0x41, 1, 1}, {0x7F, 1, 1}, {0x80, 2, 1},
      {0x81, 2, 2}, {0xD5, 2, 2}, {0xFE, 2, 2}, {0xFF, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    const std::string text{static_cast<char>(c.byte), 'A'};
    EXPECT_EQ(isDisplayLeadByte(c.byte), c.display == 2);
    EXPECT_EQ(isGbkLeadByte(c.byte), c.record == 2);
    EXPECT_EQ(displayCharacterSize(text, 0), c.display);
    EXPECT_EQ(gbkCharacterSize(text, 0), c.record);
    // The last byte of the text has none to take with it.
    EXPECT_EQ(displayCharacterSize(text, 1), 1u);
    EXPECT_EQ(displayCharacterSize(text.substr(0, 1), 0), 1u);
    EXPECT_EQ(gbkCharacterSize(text.substr(0, 1), 0), 1u);
  }
}

TEST(MessageBoxes, LineEscapesLineBreaksAndNamesTheProgramOnce) {
  BoxRequest box{"Application Error", "WARNING:  x\nPort: 3\n", BoxIcon::kError};
  EXPECT_EQ(boxLine(box), "txfile: Application Error: WARNING:  x\\nPort: 3\\n");
  BoxRequest own;
  own.text = "创建文件出错！\n/h/TXT/DL.txt: Read-only file system";
  EXPECT_EQ(boxLine(own), "txfile: 创建文件出错！\\n/h/TXT/DL.txt: Read-only file system");
}

TEST(WindowSocket, DeliversMessagesOfTheRightSizeOnly) {
  WindowSocket w;
  uint64_t handle = 4'000'000'000ULL + static_cast<uint64_t>(::getpid());
  ASSERT_TRUE(w.bind(handle));
  WindowSocket second;
  EXPECT_FALSE(second.bind(handle));  // the name is taken
  EXPECT_TRUE(postWindowMessage(handle, {0x500, 0, 7}));
  auto m = w.receive();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message, 0x500u);
  EXPECT_EQ(m->lParam, 7);
  EXPECT_FALSE(w.receive().has_value());
  EXPECT_FALSE(postWindowMessage(handle + 1, {0x500, 0, 1}));  // nobody there
  EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace txfile

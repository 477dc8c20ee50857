// Hex text, GBK conversion, message-box lines and the window-message socket.

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/gbk.h"
#include "common/hex_text.h"
#include "common/message_boxes.h"
#include "host/window_socket.h"
#include "support/test_support.h"

namespace txfile {
namespace {

TEST(HexText, EncodesUpperCaseAndParsesWithSpaces) {
  std::string s;
  appendHexByte(s, 0x0a);
  appendHex16(s, 0xBEEF);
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
  EXPECT_EQ(gbkToUtf8("A\xFF" "B"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(gbkToUtf8("AB\xD5"), "AB\xEF\xBF\xBD");  // a lead byte cut off at the end
  EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");   // no GBK code for an emoji
}

TEST(MessageBoxes, LineEscapesLineBreaks) {
  BoxRequest box{"Application Error", "WARNING:  x\nPort: 3\n", BoxIcon::kError};
  EXPECT_EQ(boxLine(box), "txfile: Application Error: WARNING:  x\\nPort: 3\\n");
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
}

}  // namespace
}  // namespace txfile

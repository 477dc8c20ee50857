/*
 * Tests ReplyPager, which cuts a host reply into 20-byte display lines, caches it per handset and
 * answers page requests with one page of text. cutLine is checked on its own for double-byte
 * characters. The fixture then feeds parsed reply files through takeReply and reads pages back,
 * either as raw text from appendPageText or as the hex messages that pageRequest passes to the
 * recording sender. The shared ReplySequence numbers each answer that is sent.
 */
#include "protocol/reply_pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex_text.h"
#include "support/fakes.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::RecordingSender;

const std::string kZhong = "\xD6\xD0";  // 中 in GBK

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A display line holds 20 bytes. A 0xD6 0xD0 pair that would straddle byte 20 moves to the next
// line, so 19 letters plus one such pair give lines of 19 and 2 bytes. A lead byte with no trail
// byte is kept as a single byte. An empty input line yields no display line.
TEST(CutLine, NeverSplitsADoubleByteCharacter) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> display;
  } cases[] = {
      {"45 letters",
       std::string(45, 'a'),
       {std::string(20, 'a'), std::string(20, 'a'), std::string(5, 'a')}},
      {"19 letters and a Chinese character",
       std::string(19, 'b') + kZhong,
       {std::string(19, 'b'), kZhong}},
      {"ten Chinese characters", times(kZhong, 10), {times(kZhong, 10)}},
      {"three letters then Chinese",
       "abc" + times(kZhong, 12),
       {"abc" + times(kZhong, 8), times(kZhong, 4)}},
      {"empty line", "", {}},
      {"lone lead byte at the end", "abc\xB5", {"abc\xB5"}},
      {"lone lead byte as the 20th byte",
       std::string(19, 'c') + "\xB5",
       {std::string(19, 'c') + "\xB5"}},
      {"lone lead byte as the 21st byte",
       std::string(20, 'd') + "\xB5",
       {std::string(20, 'd'), "\xB5"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> out;
    ReplyPager::cutLine(c.line, out);
    EXPECT_EQ(out, c.display) << c.name;
  }
}

class PagerTest : public ::testing::Test {
 protected:
  static HostReplyFile reply(const std::string& body) { return HostReplyFile::parse(body); }
  // Pages outside 1 to totalPages render as an empty string.
  std::string pageHex(const CachedReply& r, int page) {
    OutgoingMessage t;
    ReplyPager::appendPageText(t, r, page);
    return toHex(t.view());
  }

  RecordingSender sender;
  ReplySequence sequence;
  ReplyPager pager{sender, sequence};
  const Address a{0x12, 0x34, 0x56, 0x78};
};

TEST_F(PagerTest, CutsTheReplyIntoPages) {
  // CR LF and bare LF both end lines; empty lines vanish; the head line is never shown.
  const CachedReply& r =
      pager.takeReply(reply("DL   007\r\n1 x\r\n\r\nb\nc\r\n\nd\ne\nf\n"), 7, 1, a);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1 x", "b", "c", "d", "e", "f"}));
  // Six display lines at five per page give two pages, the last holding one line. Page 2 is the
  // "f" line padded with 19 spaces, and page 1 is 5 × 20 = 100 bytes, shown as 200 hex characters.
  EXPECT_EQ(r.totalPages, 2);
  EXPECT_EQ(r.linesOnLastPage, 1);
  EXPECT_EQ(pageHex(r, 2), "66" + times("20", 19));
  EXPECT_EQ(pageHex(r, 1).size(), 200u);
  EXPECT_EQ(pageHex(r, 0), "");
  EXPECT_EQ(pageHex(r, 3), "");

  std::string many = "head\n";
  for (int i = 0; i < 150; ++i) many += "line " + std::to_string(i) + "\n";
  const CachedReply& big = pager.takeReply(reply(many), 7, 1, a);
  // Only the first 100 display lines of the 150 are kept, making 20 full pages.
  EXPECT_EQ(big.lines.size(), 100u);
  EXPECT_EQ(big.totalPages, 20);
  EXPECT_EQ(big.linesOnLastPage, 5);

  // The line that passes the budget is still taken whole.
  std::string longLast = "head\n" + times("x\n", 99) + std::string(50, 'y') + "\nz\n";
  // 99 one-line entries, then the 50-byte line cut into 20, 20 and 10, make 102; the "z" after it
  // is dropped.
  EXPECT_EQ(pager.takeReply(reply(longLast), 7, 1, a).lines.size(), 102u);

  const CachedReply& headOnly = pager.takeReply(reply("DC   007\r\n"), 7, 8, a);
  // A reply with only its head line has no pages.
  EXPECT_EQ(headOnly.totalPages, 0);
}

TEST_F(PagerTest, UnreadableReplyCachesNothingToPage) {
  pager.takeReply(reply("head\nsome text\n"), 9, 2, a);
  // The empty file replaces handset 9's earlier entry with one that has no pages, so the later
  // page request finds nothing to send.
  const CachedReply& r = pager.takeReply(HostReplyFile{}, 9, 2, a);
  EXPECT_EQ(r.totalPages, 0);
  pager.pageRequest(0, 9, 2, 1);
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(PagerTest, CacheHoldsOneEntryPerHandsetFromTheTop) {
  pager.takeReply(reply("h\na\n"), 5, 1, a);
  pager.takeReply(reply("h\nb\n"), 6, 1, a);
  pager.takeReply(reply("h\nc\n"), 5, 8, a);
  // Entries are handed out from record 79 downwards, one per handset. A later reply for handset 5
  // overwrites its own entry, AppID included, and record 77 stays unused.
  EXPECT_EQ(pager.entry(79).handset, 5);
  EXPECT_EQ(pager.entry(79).appId, 8);
  EXPECT_EQ(pager.entry(79).lines, std::vector<std::string>{"c"});
  EXPECT_EQ(pager.entry(78).handset, 6);
  EXPECT_FALSE(pager.entry(77).inUse);
}

TEST_F(PagerTest, PageRequestsAnswerFromTheHandsetsOwnEntry) {
  const Address b{0xA0, 0xB1, 0xC2, 0xD3};
  pager.takeReply(reply("h\n" + times("t\n", 6)), 5, 3, a);
  pager.takeReply(reply("h\nonly\n"), 6, 3, b);

  pager.pageRequest(4, 5, 3, 2);
  pager.pageRequest(1, 6, 3, 1);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].slot, 4);
  EXPECT_EQ(sender.sent[0].to, a);
  // The layout is 55, sequence 01, frame total and frame number 0001, handset 05, AppID 03, 2
  // pages, page 2, then the page's single "t" line padded to 20 bytes, then the address given to
  // takeReply. The slot comes from pageRequest.
  EXPECT_EQ(sender.sent[0].text, "5501000100010503020274" + times("20", 19) + "12345678");
  EXPECT_EQ(sender.sent[1].slot, 1);
  EXPECT_EQ(sender.sent[1].to, b);
  // The second answer takes the next number, 02, from the shared ReplySequence.
  EXPECT_EQ(sender.sent[1].text,
            "55020001000106030101"
            "6F6E6C79" +
                times("20", 16) + "A0B1C2D3");

  // Page 0, a page beyond the last, another AppID, a handset without a reply: no answer.
  pager.pageRequest(0, 5, 3, 0);
  pager.pageRequest(0, 5, 3, 3);
  pager.pageRequest(0, 5, 4, 1);
  pager.pageRequest(0, 7, 3, 1);
  EXPECT_EQ(sender.sent.size(), 2u);
}

}  // namespace
}  // namespace txfile

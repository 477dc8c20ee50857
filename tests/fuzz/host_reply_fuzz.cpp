// Fuzz target: a host reply file (the input, whole) as the answer to a login, an order, a
// request of AppID 0, another application's request for page 2 and one for page 0, each
// through the real dispatcher, request slots, host reply steps and reply cache, followed by
// page requests for every page. Checked against what the reply file says:
// - the display lines are the text's lines from line 2 on, cut into pieces of at most 20
//   bytes, never inside a double-byte character, each full unless it ends its line, with
//   reading stopped after the line that takes the count past 100;
// - every page sent (with the reply or on request) is those lines, padded, five a page;
// - a login reply sets the device row exactly when its head line says DL and a handset
//   number, and the waiter's name reaches the window as valid UTF-8;
// - an order is sent to the host again exactly when its reply said DC for that handset with
//   a status other than 1, and is otherwise answered directly;
// - txfile-host-check judges the file as the gateway acts on it: the same display lines, a
//   login's head line ok exactly when the device row follows it, an order's status line ok
//   exactly when the order stays remembered.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/text_lines.h"
#include "common/wall_clock.h"
#include "fuzz/fuzz_check.h"
#include "host/host_reply_file.h"
#include "hostcheck/reply_checks.h"
#include "link/station_frame.h"
#include "protocol/handset_protocol.h"
#include "radiotest/utf16_text.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

constexpr uint8_t kHandset = 7;
constexpr int kStation = 2;
constexpr Address kFrom{0x12, 0x34, 0x56, 0x78};
constexpr size_t kWidth = ReplyPager::kLineWidth;
constexpr size_t kPerPage = ReplyPager::kLinesPerPage;
constexpr int kLineBudget = 100;

struct Context {
  uint8_t appId;
  uint8_t pageId;
};
constexpr Context kContexts[] = {{kLoginApp, 1}, {kOrderApp, 1}, {0, 1}, {3, 2}, {5, 0}};

bool isLead(char c) {
  return static_cast<uint8_t>(c) >= 0x80;
}

// Checks the cached display lines piece by piece against the reply lines they were cut from.
void checkDisplayLines(const HostReplyFile& reply, const std::vector<std::string>& lines) {
  TextLines text(reply.text());
  std::string_view line;
  size_t next = 0;
  int count = 1;
  while (count <= kLineBudget && text.next(line)) {
    size_t at = 0;
    const size_t first = next;
    while (at < line.size()) {
      FUZZ_CHECK(next < lines.size());
      const std::string& piece = lines[next++];
      FUZZ_CHECK(!piece.empty() && piece.size() <= kWidth);
      FUZZ_CHECK(line.substr(at, piece.size()) == piece);
      // Walk the characters from the line's start, so a piece can be seen to end inside one.
      size_t end = at;
      while (end < at + piece.size()) end += isLead(line[end]) && end + 1 < line.size() ? 2 : 1;
      FUZZ_CHECK(end == at + piece.size());
      at = end;
      if (at < line.size()) {
        const size_t nextChar = isLead(line[at]) && at + 1 < line.size() ? 2 : 1;
        FUZZ_CHECK(piece.size() + nextChar > kWidth);  // only a full piece ends mid-line
      }
    }
    count += static_cast<int>(next - first);
  }
  FUZZ_CHECK(next == lines.size());
}

std::string pageText(const std::vector<std::string>& lines, int page) {
  const size_t pages = (lines.size() + kPerPage - 1) / kPerPage;
  std::string out;
  if (page < 1 || static_cast<size_t>(page) > pages) return out;
  for (size_t k = kPerPage * static_cast<size_t>(page - 1);
       k < lines.size() && k < kPerPage * static_cast<size_t>(page); ++k) {
    out += lines[k];
    out.append(kWidth - lines[k].size(), ' ');
  }
  return out;
}

std::string bytesOfMessage(const testing::SentMessage& m) {
  // The recorded text is the message in hex digits followed by the address's eight.
  FUZZ_CHECK(m.text.size() >= 8 && m.text.size() % 2 == 0);
  std::vector<uint8_t> bytes = testing::bytesOf(m.text.substr(0, m.text.size() - 8));
  FUZZ_CHECK(bytes.size() <= kMaxSentPayload);
  return std::string(bytes.begin(), bytes.end());
}

class Exchange {
 public:
  Exchange()
      : wall_(std::tm{}),
        protocol_({handsets_, sender_, host_, powerOn_, wall_, boxes_, devices_, clock_}) {
    handsets_.add(kHandset, kStation);
  }

  // A single-frame request from the handset; for an order, a 27-byte head whose identifier
  // (bytes 7-14) is "ORDER-01", and one 20-byte item.
  void request(const Context& c) {
    std::vector<uint8_t> m{0x54, 0x01, 0x00, 0x01, 0x00, 0x01, kHandset, c.appId, c.pageId, 0x00};
    const std::string data =
        c.appId == kOrderApp ? "T01    ORDER-01TABLE-12    A0101000112345678011" : "WAITER07";
    m.insert(m.end(), data.begin(), data.end());
    protocol_.dispatcher().dispatch(m, kStation, kFrom);
  }

  void pageRequest(uint8_t appId, uint8_t page) {
    const std::vector<uint8_t> m{0x54, 0x01, 0x00, 0x01, 0x00, 0x01, kHandset, appId, page, 0x01};
    protocol_.dispatcher().dispatch(m, kStation, kFrom);
  }

  void run(const Context& c, const std::string& file) {
    request(c);
    FUZZ_CHECK(host_.busy && host_.handed.size() == 1);
    host_.busy = false;
    const HostReplyFile reply = HostReplyFile::parse(file);
    protocol_.replyArrived(host_.handed.back().slot, reply);
    protocol_.queueStep();

    // The reply message.
    FUZZ_CHECK(sender_.sent.size() == 1);
    const std::string sent = bytesOfMessage(sender_.sent[0]);
    FUZZ_CHECK(sender_.sent[0].slot == kStation && sender_.sent[0].to == kFrom);
    std::vector<std::string> lines;
    if (c.pageId != 0) {
      const CachedReply* cached = nullptr;
      for (int i = 0; i < ReplyPager::kCacheEntries; ++i)
        if (protocol_.pager().entry(i).inUse) cached = &protocol_.pager().entry(i);
      FUZZ_CHECK(cached && cached->handset == kHandset && cached->appId == c.appId);
      checkDisplayLines(reply, cached->lines);
      lines = cached->lines;
      FUZZ_CHECK(cached->totalPages == static_cast<int>((lines.size() + kPerPage - 1) / kPerPage));
    }
    const size_t pages = (lines.size() + kPerPage - 1) / kPerPage;
    if (c.appId == 0) {
      FUZZ_CHECK(sent.substr(0, 1) == "\x53" && sent.substr(7) == pageText(lines, c.pageId));
    } else {
      FUZZ_CHECK(sent.size() >= 10 && sent[0] == '\x55' && uint8_t(sent[7]) == c.appId);
      if (c.pageId != 0) FUZZ_CHECK(uint8_t(sent[8]) == static_cast<uint8_t>(pages));
      FUZZ_CHECK(uint8_t(sent[9]) == c.pageId && sent.substr(10) == pageText(lines, c.pageId));
    }

    // Every page on request, and one past the last; another AppID gets nothing.
    if (c.pageId != 0) {
      for (size_t page = 0; page <= pages + 1 && page <= 255; ++page) {
        const size_t before = sender_.sent.size();
        pageRequest(c.appId, static_cast<uint8_t>(page));
        const bool answered = sender_.sent.size() > before;
        FUZZ_CHECK(answered == (page >= 1 && page <= pages));
        if (answered)
          FUZZ_CHECK(bytesOfMessage(sender_.sent.back()).substr(10) ==
                     pageText(lines, static_cast<int>(page)));
      }
      const size_t before = sender_.sent.size();
      pageRequest(static_cast<uint8_t>(c.appId + 1), 1);
      FUZZ_CHECK(sender_.sent.size() == before);
    }

    const bool numbered = reply.handset() >= 0 && reply.handset() <= 255;
    if (c.appId == kLoginApp) {
      FUZZ_CHECK(devices_.states.size() == (reply.kind() == "DL" && numbered ? 1u : 0u));
      for (const auto& [handset, on, name] : devices_.states) {
        FUZZ_CHECK(handset == reply.handset());
        FUZZ_CHECK(name == wellFormedUtf8(name));
        FUZZ_CHECK(on || name == " ");
      }
    } else {
      FUZZ_CHECK(devices_.states.empty());
    }
    checkAsTheChecker(c, reply, lines);
    if (c.appId == kOrderApp) {
      const bool forgotten = reply.kind() == "DC" && reply.handset() == kHandset &&
                             (reply.status().empty() || reply.status()[0] != '1');
      const size_t handed = host_.handed.size();
      const size_t sentBefore = sender_.sent.size();
      request(c);
      FUZZ_CHECK(host_.handed.size() == handed + (forgotten ? 1 : 0));
      if (!forgotten) {
        FUZZ_CHECK(sender_.sent.size() == sentBefore + 1);
        // 点菜成功 in GBK.
        FUZZ_CHECK(bytesOfMessage(sender_.sent.back()).substr(10) ==
                   "\xB5\xE3\xB2\xCB\xB3\xC9\xB9\xA6");
      }
    }
  }

 private:
  // The verdict of the check of that name; nullopt when the checker made none.
  static std::optional<Verdict> verdictOf(const CheckReport& report, std::string_view name) {
    for (const Check& check : report.checks())
      if (check.name == name) return check.verdict;
    return std::nullopt;
  }

  void checkAsTheChecker(const Context& c, const HostReplyFile& reply,
                         const std::vector<std::string>& lines) {
    CheckReport report;
    checkReply(reply, "TXT/R3.txt", ReplyRequest{"x", c.appId, kHandset, c.pageId}, report);
    if (reply.size() == 0) return;  // an empty file: one check, no more to say
    // The pages the checker shows are the gateway's: a title and its lines per page.
    size_t shown = 0;
    for (const Check& check : report.checks())
      if (check.name == "pages") shown = check.shown.size();
    if (c.pageId != 0) FUZZ_CHECK(shown == lines.size() + (lines.size() + kPerPage - 1) / kPerPage);
    if (c.appId == kLoginApp) {
      const bool followed = devices_.states.size() == 1 && reply.handset() == kHandset;
      FUZZ_CHECK((verdictOf(report, "head line") == Verdict::kOk) == followed);
    }
    if (c.appId == kOrderApp && reply.kind() == "DC" && reply.handset() == kHandset &&
        reply.namesHandset()) {
      const bool taken = !reply.status().empty() && reply.status()[0] == '1';
      FUZZ_CHECK((verdictOf(report, "status line") == Verdict::kOk) == taken);
    }
  }

  testing::FixedWallClock wall_;
  testing::ManualClock clock_;
  testing::RecordingBoxes boxes_;
  testing::RecordingSender sender_;
  HandsetTable handsets_;
  testing::FakeHost host_;
  testing::FakePowerOn powerOn_;
  testing::RecordingDeviceList devices_;
  HandsetProtocol protocol_;
};

}  // namespace
}  // namespace txfile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  for (const txfile::Context& c : txfile::kContexts) {
    txfile::Exchange exchange;
    exchange.run(c, file);
  }
  return 0;
}

#pragma once
// Cuts the host's reply text into 20-byte display lines, five to a page, keeps the last cut
// reply of each handset in the reply cache and answers the handsets' page requests from it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "host/host_reply_file.h"
#include "link/handset_sender.h"
#include "protocol/outgoing_message.h"
#include "protocol/reply_sequence.h"

namespace txfile {

struct CachedReply {
  bool inUse = false;
  uint8_t handset = 0;
  uint8_t appId = 0;
  std::vector<std::string> lines;  // display lines, unpadded
  int32_t linesOnLastPage = 5;
  int32_t totalPages = 0;
  Address address{};
};

class ReplyPager {
 public:
  static constexpr size_t kLineWidth = 20;
  static constexpr int kLinesPerPage = 5;
  static constexpr int kCacheEntries = 80;

  // Both must outlive the pager.
  ReplyPager(HandsetSender& sender, ReplySequence& sequence);
  ReplyPager(const ReplyPager&) = delete;
  ReplyPager& operator=(const ReplyPager&) = delete;

  // Appends the display lines of one reply-file line to `out`. A double-byte character
  // (common/gbk.h, the display line's rule) is never split.
  static void cutLine(std::string_view line, std::vector<std::string>& out);

  // Cuts the reply's text (its head line is never shown) into `into`'s display lines, total
  // pages and lines on the last page, exactly as takeReply() caches it; nothing else of
  // `into` is touched. A reply file that could not be read gives no display lines. With
  // `linesRead`, how many of the file's lines from line 2 on were read: reading stops once
  // the display lines pass their budget, and the lines after are never shown.
  static void cutReply(const HostReplyFile& reply, CachedReply& into, int* linesRead = nullptr);

  // Cuts the reply's text (cutReply) and stores the result as the handset's cached reply,
  // which is returned. A reply file that could not be read caches an empty reply.
  const CachedReply& takeReply(const HostReplyFile& reply, uint8_t handset, uint8_t appId,
                               const Address& address);

  // Appends page `page` (each display line padded to 20 bytes with spaces); nothing
  // when the page is 0 or beyond the last.
  static void appendPageText(OutgoingMessage& text, const CachedReply& reply, int page);

  // A handset asks for another page of its cached reply; unanswered when the page is 0 or
  // beyond the last, or no reply of that AppID is cached for the handset.
  void pageRequest(int stationSlot, uint8_t handset, uint8_t appId, uint8_t page);

  const CachedReply& entry(int i) const { return cache_[static_cast<size_t>(i)]; }

 private:
  CachedReply& entryFor(uint8_t handset);

  HandsetSender& sender_;
  ReplySequence& sequence_;
  std::array<CachedReply, kCacheEntries> cache_{};
  OutgoingMessage text_;
};

}  // namespace txfile

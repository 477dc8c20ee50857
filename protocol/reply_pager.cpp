/*
 * Pages host replies for handsets. takeReply uses cutReply and cutLine to turn a reply into
 * display lines, a page count and a last-page size, and stores them in the handset's cache entry
 * from entryFor. pageRequest later finds that entry by handset and AppID and sends one page, built
 * by appendPageText and numbered from the shared ReplySequence.
 */
#include "protocol/reply_pager.h"

#include "common/gbk.h"
#include "common/text_lines.h"

namespace txfile {
namespace {

// Display lines a reply may hold before its reading stops: the line that passes this
// count is still taken whole.
constexpr int kLineBudget = 100;

}  // namespace

ReplyPager::ReplyPager(HandsetSender& sender, ReplySequence& sequence)
    : sender_(sender), sequence_(sequence) {}

void ReplyPager::cutLine(std::string_view line, std::vector<std::string>& out) {
  size_t start = 0;
  size_t width = 0;
  size_t i = 0;
  while (i < line.size()) {
    const size_t charSize = displayCharacterSize(line, i);
    // Example: at width 19 a two-byte character would make 21, so the 19 bytes end a display line
    // and the character starts the next.
    if (width + charSize > kLineWidth) {
      out.emplace_back(line.substr(start, i - start));
      start = i;
      width = 0;
    }
    width += charSize;
    i += charSize;
  }
  // An empty reply-file line adds no display line.
  if (i > start) out.emplace_back(line.substr(start, i - start));
}

CachedReply& ReplyPager::entryFor(uint8_t handset) {
  for (CachedReply& e : cache_)
    if (e.inUse && e.handset == handset) return e;
  // Otherwise the highest-numbered free entry is used; when all 80 are in use, entry 0 is
  // overwritten.
  for (int k = kCacheEntries - 1; k >= 0; --k)
    if (!cache_[static_cast<size_t>(k)].inUse) return cache_[static_cast<size_t>(k)];
  return cache_[0];
}

void ReplyPager::cutReply(const HostReplyFile& reply, CachedReply& into, int* linesRead) {
  into.lines.clear();
  // The head line is for the gateway, not the waiter.
  TextLines text(reply.text());
  std::string_view line;
  // count is one more than the display lines so far, so reading goes on while at most 99 are held;
  // a line that takes it from 98 to 103 is kept whole.
  int count = 1;
  int read = 0;
  while (count <= kLineBudget && text.next(line)) {
    ++read;
    size_t before = into.lines.size();
    cutLine(line, into.lines);
    count += static_cast<int>(into.lines.size() - before);
  }
  if (linesRead) *linesRead = read;
  int n = static_cast<int>(into.lines.size());
  into.totalPages = (n + kLinesPerPage - 1) / kLinesPerPage;
  // Example: 12 lines give 3 pages with 2 on the last; 10 give 2 pages with 5; none gives 0 pages.
  into.linesOnLastPage = n % kLinesPerPage == 0 ? kLinesPerPage : n % kLinesPerPage;
}

const CachedReply& ReplyPager::takeReply(const HostReplyFile& reply, uint8_t handset, uint8_t appId,
                                         const Address& address) {
  CachedReply& e = entryFor(handset);
  e.inUse = true;
  e.handset = handset;
  e.appId = appId;
  e.address = address;
  cutReply(reply, e);
  return e;
}

void ReplyPager::appendPageText(OutgoingMessage& text, const CachedReply& reply, int page) {
  if (page <= 0 || page > reply.totalPages) return;
  size_t first = static_cast<size_t>(kLinesPerPage * (page - 1));
  size_t count =
      page < reply.totalPages ? kLinesPerPage : static_cast<size_t>(reply.linesOnLastPage);
  for (size_t k = first; k < first + count && k < reply.lines.size(); ++k) {
    const std::string& line = reply.lines[k];
    for (char c : line) text.byte(static_cast<uint8_t>(c));
    for (size_t pad = line.size(); pad < kLineWidth; ++pad) text.byte(' ');
  }
}

void ReplyPager::pageRequest(int stationSlot, uint8_t handset, uint8_t appId, uint8_t page) {
  if (page == 0) return;
  for (const CachedReply& e : cache_) {
    if (!e.inUse || e.handset != handset || e.appId != appId) continue;
    // A cached reply with no display lines has 0 pages, so no page of it is answered.
    if (static_cast<uint32_t>(page) > static_cast<uint32_t>(e.totalPages)) return;
    text_.header(kReply, sequence_.next(), handset);
    text_.byte(appId);
    text_.byte(static_cast<uint8_t>(e.totalPages));
    text_.byte(page);
    appendPageText(text_, e, page);
    sender_.sendToHandset(stationSlot, text_.view(), e.address);
    return;
  }
}

}  // namespace txfile

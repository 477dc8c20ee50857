/*
 * Checks whether a host reply file answers the current request, builds and sends the reply message
 * for it, then acts on login and order replies. Login replies update the device list and order
 * replies may make the queue forget an order. The free functions look only at the reply's kind,
 * handset number and status line, so they work without a HostReply. HostReply reads the current
 * request from RequestQueue, caches paged replies in ReplyPager and numbers every reply from the
 * shared ReplySequence.
 */
#include "protocol/host_reply.h"

#include <cstdio>

#include "common/gbk.h"
#include "common/trace.h"
#include "protocol/protocol_box_texts.h"

namespace txfile {
namespace {

bool isHandsetNumber(int n) {
  // handset() is an int and may lie outside a byte, so it is checked before being narrowed to
  // uint8_t.
  return n >= 0 && n <= 255;
}

}  // namespace

HostReply::HostReply(ReplyPager& pager, RequestQueue& requests, HandsetSender& sender,
                     ReplySequence& sequence, MessageBoxes& boxes, DeviceListView& deviceList)
    : pager_(pager),
      requests_(requests),
      sender_(sender),
      sequence_(sequence),
      boxes_(boxes),
      deviceList_(deviceList) {}

bool replyAnswersRequest(const HostReplyFile& reply, uint8_t appId, uint8_t handset,
                         std::string& why) {
  const bool carriesHandset =
      appId == kLoginApp || appId == kOrderApp || reply.kind() == "DL" || reply.kind() == "DC";
  // A request from handset 12 answered by a "DL" reply naming 15 fails with "its head line names
  // handset 015, not 012 whose request is with the host".
  if (!reply.readable() || !carriesHandset || !reply.namesHandset() || reply.handset() == handset)
    return true;
  char text[96];
  std::snprintf(text, sizeof text,
                "its head line names handset %03d, not %03d whose request is with the host",
                reply.handset(), handset);
  why = text;
  return false;
}

std::optional<LoginRow> loginReplyRow(const HostReplyFile& reply, std::string* why) {
  // `why` takes the first failing reason: a head line too short to have a kind, then a kind other
  // than "DL", then a handset number outside 0-255.
  if (reply.kind() != "DL" || !isHandsetNumber(reply.handset())) {
    if (why)
      *why = reply.kind().empty()   ? "is shorter than 8 bytes"
             : reply.kind() != "DL" ? "is of kind " + std::string(reply.kind())
                                    : "names no handset number: " + std::to_string(reply.handset());
    return std::nullopt;
  }
  // The status digit is read only from a line long enough to carry a name; logged off,
  // the row shows a single space as its waiter.
  const std::string_view status = reply.status();
  LoginRow row;
  row.handset = static_cast<uint8_t>(reply.handset());
  // A status "1 AB" turns the row on with the name decoded from "AB". A status of "1" alone, or
  // one starting with '0', turns it off.
  row.on = status.size() >= 3 && status[0] >= '1' && status[0] <= '9';
  row.waiterUtf8 = row.on ? gbkToUtf8(status.substr(2)) : std::string(" ");
  return row;
}

bool orderReplyForgetsOrder(const HostReplyFile& reply) {
  // Only an order the host says it took stays remembered; anything else may be sent again.
  return reply.kind() == "DC" && reply.status().substr(0, 1) != "1" &&
         isHandsetNumber(reply.handset());
}

bool HostReply::answers(const HostReplyFile& reply, std::string& why) const {
  const CurrentRequest& req = requests_.current();
  return replyAnswersRequest(reply, req.appId, req.handset, why);
}

void HostReply::send(int stationSlot, const HostReplyFile& reply) {
  const CurrentRequest req = requests_.current();
  // A page reads the reply's text, and login and order replies read its head and status lines.
  // Other requests send no text, so an unreadable file shows no box for them.
  const bool readsFile = req.pageId != 0 || req.appId == kLoginApp || req.appId == kOrderApp;
  if (readsFile && !reply.readable())
    boxes_.show(protocolFileBox(ProtocolFileFailure::kReplyUnread, reply.path(), reply.error()));

  const CachedReply* cached = nullptr;
  if (req.pageId != 0) {
    cached = &pager_.takeReply(reply, req.handset, req.appId, req.address);
    // Kept across calls: later requests with PageID 0 report this count.
    lastTotalPages_ = static_cast<uint8_t>(cached->totalPages);
  }
  // A non-zero AppID gets the long reply: header, AppID, total pages and PageID. AppID 0 gets only
  // the short header, followed by page text if a page was asked for.
  if (req.appId != 0) {
    text_.header(kReply, sequence_.next(), req.handset);
    text_.byte(req.appId);
    text_.byte(lastTotalPages_);
    text_.byte(req.pageId);
  } else {
    text_.header(kShortReply, sequence_.next(), req.handset);
  }
  if (cached) ReplyPager::appendPageText(text_, *cached, req.pageId);
  // The handset is answered even when the file could not be read.
  sender_.sendToHandset(stationSlot, text_.view(), req.address);

  // The login and order steps need the head and status lines, so they run only on a readable file.
  if (!reply.readable()) return;
  if (req.appId == kLoginApp) loginStep(reply);
  if (req.appId == kOrderApp) orderStep(reply);
}

void HostReply::loginStep(const HostReplyFile& reply) {
  std::string why;
  // The reason text is built only when tracing is on.
  const std::optional<LoginRow> row = loginReplyRow(reply, traceEnabled() ? &why : nullptr);
  if (!row) {
    // The handset shows the reply all the same; only the device list cannot follow it.
    if (traceEnabled())
      traceLine("host: login reply not shown in the device list: its head line " + why +
                ", not \"DL   NNN\"");
    return;
  }
  deviceList_.setHandsetState(row->handset, row->on, row->waiterUtf8);
}

void HostReply::orderStep(const HostReplyFile& reply) {
  // The narrowing is safe because orderReplyForgetsOrder has already checked that the number fits
  // a byte.
  if (orderReplyForgetsOrder(reply)) requests_.forgetOrder(static_cast<uint8_t>(reply.handset()));
}

}  // namespace txfile

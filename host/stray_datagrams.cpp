/*
 * Sorts the datagrams the window will not take into kinds, puts each into words and counts them by
 * kind. strayKind checks in a fixed order, so each datagram gets exactly one kind, the first test
 * it fails. strayText builds a sentence for that kind and appends the kept head bytes in hex.
 * StrayDatagrams::note counts every datagram, but words only the first of each kind, or every one
 * while tracing is on. counterLine reports the sum and each count.
 */
#include "host/stray_datagrams.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/event_log.h"
#include "common/hex_text.h"
#include "common/trace.h"
#include "host/host_poster.h"

namespace txfile {

bool lParamInUse(int64_t lParam) {
  return (lParam >= 1 && lParam <= 8) || lParam == kLoginExchange || lParam == kTableRefresh;
}

std::optional<StrayKind> strayKind(const WindowDatagram& datagram) {
  // The user is checked before the size because message() also returns nullopt for another user.
  // Checking the size first would call another user's 24-byte datagram wrong-sized.
  if (!datagram.sameUser) return StrayKind::kOtherUser;
  const std::optional<WindowMessage> message = datagram.message();
  if (!message) return StrayKind::kWrongSize;
  if (message->message != kHostMessage) return StrayKind::kOtherMessage;
  if (!lParamInUse(message->lParam)) return StrayKind::kUnusedLParam;
  return std::nullopt;
}

std::string strayText(StrayKind kind, const WindowDatagram& datagram) {
  char what[160];
  switch (kind) {
    case StrayKind::kWrongSize:
      std::snprintf(what, sizeof what, "a datagram of %zu bytes, not %zu", datagram.length,
                    kWindowMessageBytes);
      break;
    case StrayKind::kOtherMessage:
      // message() has a value for this kind: strayKind gives kOtherMessage only after message()
      // returned one. The same holds for kUnusedLParam below.
      std::snprintf(what, sizeof what, "a datagram of message 0x%X, not 0x%X",
                    datagram.message()->message, kHostMessage);
      break;
    case StrayKind::kUnusedLParam:
      std::snprintf(what, sizeof what, "0x%X with lParam %lld, which no exchange uses",
                    kHostMessage, static_cast<long long>(datagram.message()->lParam));
      break;
    case StrayKind::kOtherUser:
      std::snprintf(what, sizeof what,
                    "a datagram from user %u (process %d), not this program's user %u",
                    static_cast<unsigned>(datagram.senderUid), static_cast<int>(datagram.senderPid),
                    static_cast<unsigned>(::getuid()));
      break;
  }
  std::string text = what;
  // An empty datagram has no bytes to show, e.g. "a datagram of 0 bytes, not 24: no bytes".
  if (datagram.length == 0) return text + ": no bytes";
  text += ": " + toSpacedHex(datagram.bytes());
  // bytes() keeps at most kHeadBytes (32). A 40-byte datagram shows its first 32 bytes and then "
  // ...".
  if (datagram.length > WindowDatagram::kHeadBytes) text += " ...";
  return text;
}

void StrayDatagrams::note(StrayKind kind, const WindowDatagram& datagram) {
  // The post-increment compares the old count, so only the first datagram of a kind sees 0 and is
  // marked first.
  const bool first = counts_[static_cast<size_t>(kind)]++ == 0;
  // A host that floods the window costs a count each, no text nobody reads.
  if (!first && !traceEnabled()) return;
  const std::string text = strayText(kind, datagram);
  traceLine("host: datagram not taken: " + text);
  if (first)
    logEvent(EventLevel::kWarning, "host: a datagram on the gateway's window not taken: " + text +
                                       " (the first of its kind; later ones are counted, and "
                                       "TXFILE_TRACE=1 names each)");
}

uint64_t StrayDatagrams::total() const {
  uint64_t sum = 0;
  for (uint64_t c : counts_) sum += c;
  return sum;
}

std::string StrayDatagrams::counterLine() const {
  return "host window: datagrams not taken " + std::to_string(total()) + ": of another size " +
         std::to_string(count(StrayKind::kWrongSize)) + ", of another message " +
         std::to_string(count(StrayKind::kOtherMessage)) + ", with an unused lParam " +
         std::to_string(count(StrayKind::kUnusedLParam)) + ", from another user " +
         std::to_string(count(StrayKind::kOtherUser));
}

}  // namespace txfile

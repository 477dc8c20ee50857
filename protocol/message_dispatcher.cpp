/*
 * Routes each received handset message by type after a minimum-length check. For request and
 * confirm types it first runs a handset-table check, which also records the sender's slot and
 * address. A common request becomes either a page request to ReplyPager or a request frame queued
 * in RequestQueue. Download and test messages go to whichever engines were set, or to the ignoring
 * defaults. A power-on request is answered here with a 48-byte reply, then noticed to the host.
 */
#include "protocol/message_dispatcher.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace txfile {
namespace {

// A 5- or 6-byte message passes, but its header fields past the end read as 0. For example, a
// 6-byte message has handset 0.
constexpr size_t kShortestMessage = 5;
// A business request's data starts here; anything shorter carries no request.
constexpr size_t kRequestDataOffset = 10;

// Test confirms and link tests skip the check. For the listed types, an unregistered handset's
// message is dropped without any answer.
bool needsHandsetCheck(uint8_t type) {
  switch (type) {
    case kPowerOnRequest:
    case kCommonRequest:
    case kFileStartConfirm:
    case kFileTransferConfirm:
    case kFileEndConfirm:
    case kTestRequest:
      return true;
    default:
      return false;
  }
}

}  // namespace

MessageDispatcher::MessageDispatcher(const Parts& parts) : p_(parts) {}

void MessageDispatcher::setDownloadConfirmations(DownloadConfirmations* target) {
  // Null restores the ignoring default, so the pointers used in dispatch are never null.
  downloads_ = target ? target : &ignoredDownloads_;
}

void MessageDispatcher::setTestMessages(TestMessages* target) {
  tests_ = target ? target : &ignoredTests_;
}

void MessageDispatcher::dispatch(std::span<const uint8_t> msg, int slot, const Address& from) {
  const size_t n = msg.size();
  if (n < kShortestMessage) return;
  const MessageHeader h = MessageHeader::read(msg);
  const uint8_t handset = h.handset;
  if (needsHandsetCheck(h.type) && !p_.handsets.check(handset, slot, from)) return;

  switch (h.type) {
    case kPowerOnRequest:
      powerOn(msg, slot, from);
      break;
    case kCommonRequest:
      // Byte 9 can only be non-zero in a message of at least 10 bytes. Such a message asks for a
      // page of an earlier reply, with AppID in byte 7 and PageID in byte 8.
      if (messageByte(msg, 9) != 0) {
        p_.pager.pageRequest(slot, handset, messageByte(msg, 7), messageByte(msg, 8));
      } else if (n >= kRequestDataOffset) {
        RequestFrame f;
        f.stationSlot = slot;
        f.handset = handset;
        f.frameTotal = h.frameTotal;
        f.frameNumber = h.frameNumber;
        f.appId = messageByte(msg, 7);
        f.pageId = messageByte(msg, 8);
        f.address = from;
        f.data = msg.subspan(kRequestDataOffset);
        p_.requests.addFrame(f);
      }
      break;
    case kFileStartConfirm:
      downloads_->fileStartConfirmed(handset);
      break;
    case kFileTransferConfirm:
      downloads_->fileTransferConfirmed(h.frameTotal, h.frameNumber, handset, messageByte(msg, 7),
                                        messageByte(msg, 8));
      break;
    case kFileEndConfirm:
      downloads_->fileEndConfirmed(handset);
      break;
    case kTestConfirm:
      // The test sequence travels in the frame-number field of the header.
      tests_->testConfirmed(h.frameNumber, handset);
      break;
    case kTestRequest:
      tests_->testRequest(msg, slot, from);
      break;
    case kLinkTestRequest:
      tests_->linkTest(msg);
      break;
    default:
      break;  // kAppDataRequest and unknown types are not answered
  }
}

void MessageDispatcher::powerOn(std::span<const uint8_t> msg, int slot, const Address& from) {
  const uint8_t handset = MessageHeader::read(msg).handset;
  const char a = static_cast<char>(messageByte(msg, 7));
  const char b = static_cast<char>(messageByte(msg, 8));
  // The answer byte is 1 only when bytes 7 and 8 read "IS" or "01"; any other pair, including
  // zeros from a short message, gives 0.
  const uint8_t answer = (a == 'I' && b == 'S') || (a == '0' && b == '1') ? 1 : 0;

  const uint8_t sequence = p_.sequence.next();
  const std::tm now = p_.clock.localNow();
  const std::array<uint8_t, 20> hotel = p_.powerOn.hotelNameField();
  const std::string stamp = p_.powerOn.versionStamp();

  // Reply layout: header in bytes 0-6, date and time in 7-12, hotel name in 13-32, version stamp
  // in 33-46, answer byte in 47.
  std::array<uint8_t, kPowerOnReplySize> reply{};
  MessageHeader{kPowerOnReply, sequence, 1, 1, handset}.write(reply);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted. The year keeps only its last
  // two digits.
  reply[7] = static_cast<uint8_t>((now.tm_year + 1900) % 100);
  reply[8] = static_cast<uint8_t>(now.tm_mon + 1);
  reply[9] = static_cast<uint8_t>(now.tm_mday);
  reply[10] = static_cast<uint8_t>(now.tm_hour);
  reply[11] = static_cast<uint8_t>(now.tm_min);
  reply[12] = static_cast<uint8_t>(now.tm_sec);
  std::copy(hotel.begin(), hotel.end(), reply.begin() + 13);
  // The stamp is 14 characters by contract; a shorter one would still leave 48 bytes.
  std::fill_n(reply.begin() + 33, 14, ' ');
  std::copy_n(stamp.begin(), std::min<size_t>(stamp.size(), 14), reply.begin() + 33);
  reply[47] = answer;

  p_.sender.sendToHandset(slot, reply, from);
  // The host notice is written only after the handset has been answered.
  p_.host.writePowerOnNotice(slot, handset);
}

}  // namespace txfile

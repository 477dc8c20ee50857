/*
 * Builds the protocol parts around one shared ReplySequence and passes each host answer on to the
 * reply sender and the request queue.
 */
#include "protocol/handset_protocol.h"

namespace txfile {

HandsetProtocol::HandsetProtocol(const HandsetProtocolParts& parts)
    : host_(parts.host),
      requests_(parts.host, parts.sender, sequence_, parts.monotonic),
      pager_(parts.sender, sequence_),
      hostReply_(pager_, requests_, parts.sender, sequence_, parts.boxes, parts.deviceList),
      dispatcher_(MessageDispatcher::Parts{parts.handsets, requests_, pager_, parts.sender,
                                           parts.host, parts.powerOn, parts.clock, sequence_}) {
  DeviceListView& rows = parts.deviceList;
  // The two listeners run in this order for every added handset, so its device-list row exists
  // before its request slot gets an owner. Both receive the same registration index.
  parts.handsets.addListener(
      [&rows](int index, uint8_t number) { rows.appendHandsetRow(index, number); });
  parts.handsets.addListener(
      [this](int index, uint8_t number) { requests_.setOwner(index, number); });
}

void HandsetProtocol::hostAnswered(const HostAnswer& answer) {
  if (answer.kind == HostAnswer::Kind::kTaken) replyArrived(answer.slot(), *answer.reply);
  // A reply taken while the wait goes on stops here. Only a finished wait moves the queue on and
  // writes the waiting power-on notices.
  if (!answer.waitEnded()) return;
  queueStep();
  host_.writeWaitingNotices();
}

}  // namespace txfile

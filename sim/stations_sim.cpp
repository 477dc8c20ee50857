/*
 * Simulates base stations and their handsets with no I/O of their own: receive() feeds each
 * station's FrameReader, and every decoded frame goes to fromGateway, which decides who hears it.
 * Handsets answer through handleMessage by queueing replies on their Sender, which keeps one frame
 * in flight and resends it from tick() every kResendSeconds until an acknowledgement arrives or
 * kMaxSends is reached. Each station also owns a link-test Sender that works the same way. roll()
 * applies the seeded Impairments to frames in both directions, so a run with the same seed
 * repeats. Every entry point sets now_, and each frame and event is printed as a JSON line timed
 * from construction.
 */
#include "sim/stations_sim.h"

#include <algorithm>
#include <limits>

#include "common/gbk.h"
#include "common/hex_text.h"
#include "sim/handset_message.h"
#include "sim/order_data.h"

namespace txfile::sim {
namespace {

// While a station's channel switch is on and no frame is being read, this byte announces a
// one-byte channel value, which the station echoes back with it.
constexpr uint8_t kChannelCommand = 0x43;

std::string hexAddress(const Address& a) {
  return toHex(a);
}

}  // namespace

// Only the low byte of the number is kept, under a fixed prefix; stations use the same scheme with
// another prefix.
Address StationsSim::addressOfHandset(int number) {
  return {0xA0, 0x00, 0x00, static_cast<uint8_t>(number)};
}

Address StationsSim::addressOfStation(int number) {
  return {0x5A, 0x00, 0x00, static_cast<uint8_t>(number)};
}

// Each station's link-test sender takes the station's address. A handset whose station number
// names no simulated station starts on the first station, index 0.
StationsSim::StationsSim(std::vector<StationLine> stations, std::vector<HandsetLine> handsets,
                         Impairments impairments, StationsIo& io, double now)
    : impairments_(impairments), random_(impairments.seed), io_(io), start_(now), now_(now) {
  for (StationLine& line : stations) {
    Station s;
    s.line = std::move(line);
    s.linkTest.address = addressOfStation(s.line.number);
    stations_.push_back(std::move(s));
  }
  for (const HandsetLine& line : handsets) {
    Handset h;
    h.number = line.number;
    int st = stationIndex(line.stationNumber);
    h.station = st < 0 ? 0 : st;
    h.sender.address = addressOfHandset(line.number);
    h.sender.handset = line.number;
    handsets_.push_back(std::move(h));
  }
}

// A linear scan; with duplicate numbers the first entry wins.
int StationsSim::stationIndex(int number) const {
  for (size_t i = 0; i < stations_.size(); ++i)
    if (stations_[i].line.number == number) return static_cast<int>(i);
  return -1;
}

int StationsSim::handsetIndex(int number) const {
  for (size_t i = 0; i < handsets_.size(); ++i)
    if (handsets_[i].number == number) return static_cast<int>(i);
  return -1;
}

// The time is counted from the simulator's start, so the first events show values near 0.
JsonObject StationsSim::event(std::string_view name) const {
  JsonObject o;
  o.real("time", now_ - start_, 3).text("event", name);
  return o;
}

// Returns null after reporting when the handset is unknown or no station exists, since every
// handset message needs a station to go through; callers then skip the command.
StationsSim::Handset* StationsSim::handsetFor(int number, const char* command) {
  int i = handsetIndex(number);
  if (i < 0) {
    io_.error(std::string(command) + ": handset " + std::to_string(number) +
              " is not in TXT/点菜机.txt");
    return nullptr;
  }
  if (stations_.empty()) {
    io_.error(std::string(command) + ": no station to send through");
    return nullptr;
  }
  return &handsets_[i];
}

// Reports an unknown station but still returns -1, which each caller tests.
int StationsSim::stationFor(int number, const char* command) {
  int i = stationIndex(number);
  if (i < 0)
    io_.error(std::string(command) + ": station " + std::to_string(number) + " is not simulated");
  return i;
}

// Draws at most one uniform number per impairment, in the order loss, corruption, duplication, and
// skips the draw when that probability is zero, so a zero setting consumes nothing from the seeded
// sequence. Example: loss 0.1 and a draw of 0.05 give 0 copies and "impair":"loss"; a corrupt
// result still delivers one copy.
int StationsSim::roll(JsonObject& o, bool& corrupted) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  corrupted = false;
  if (impairments_.loss > 0 && u(random_) < impairments_.loss) {
    o.text("impair", "loss");
    return 0;
  }
  if (impairments_.corrupt > 0 && u(random_) < impairments_.corrupt) {
    o.text("impair", "corrupt");
    corrupted = true;
    return 1;
  }
  if (impairments_.duplicate > 0 && u(random_) < impairments_.duplicate) {
    o.text("impair", "duplicate");
    return 2;
  }
  return 1;
}

// The frame is encoded and logged before the impairment is decided, so the printed bytes are the
// intended ones. handset is -1 for a link test, and send is printed only for resends.
void StationsSim::transmit(int st, const Frame& frame, int handset, int send) {
  std::vector<uint8_t> bytes = encodeFrame(frame);
  JsonObject o = event("frame");
  o.num("station", stations_[st].line.number)
      .text("dir", "out")
      .text("kind", frameKindName(frame.kind));
  o.num("seq", frame.seq).text("dst", hexAddress(frame.dst)).text("src", hexAddress(frame.src));
  if (handset >= 0) o.num("handset", handset);
  if (send > 1) o.num("send", send);
  if (!frame.payload.empty()) o.raw("message", describeMessage(frame.payload));
  o.text("bytes", toSpacedHex(bytes));
  bool corrupted = false;
  int copies = roll(o, corrupted);
  if (corrupted) {
    // Any byte between the start and the checksum: the sum no longer matches.
    std::uniform_int_distribution<size_t> pick(2, bytes.size() - 4);
    bytes[pick(random_)] ^= 0x5A;
  }
  bool delivered = true;
  // sendToGateway is evaluated before the &&, so every copy is tried even after one fails; any
  // failure marks the event with the closed line.
  for (int i = 0; i < copies; ++i) delivered = io_.sendToGateway(st, bytes) && delivered;
  if (!delivered) o.text("line", "closed");
  io_.print(o.str());
}

// A link-test sender is found by its address in memory, so it must be the linkTest member inside
// stations_. A handset's sender goes out through the station the handset is on now; either lookup
// falls back to station 0.
int StationsSim::senderStation(const Sender& s) const {
  if (s.handset < 0) {
    for (size_t i = 0; i < stations_.size(); ++i)
      if (&stations_[i].linkTest == &s) return static_cast<int>(i);
    return 0;
  }
  int i = handsetIndex(s.handset);
  return i < 0 ? 0 : handsets_[i].station;
}

// A message starts at once only when the sender has nothing awaiting acknowledgement; otherwise
// startNext takes it after delivery or giving up.
void StationsSim::enqueue(Sender& s, std::vector<uint8_t> message) {
  s.queue.push_back(std::move(message));
  if (!s.busy) startNext(s);
}

// The message becomes a data frame addressed to the gateway, from the sender's address. Sequence
// numbers run 1 to 254 and then wrap to 1, so 0 and 255 are never used: after 254 comes 1.
void StationsSim::startNext(Sender& s) {
  if (s.queue.empty()) return;
  s.frame = Frame{kKindData, s.nextSeq, kOwnAddress, s.address, std::move(s.queue.front())};
  s.queue.pop_front();
  s.nextSeq = static_cast<uint8_t>(s.nextSeq >= 254 ? 1 : s.nextSeq + 1);
  s.busy = true;
  s.sends = 0;
  sendNow(s);
}

// The retry time is set from now_ each send; tick() resends once now reaches it.
void StationsSim::sendNow(Sender& s) {
  ++s.sends;
  s.nextSend = now_ + kResendSeconds;
  transmit(senderStation(s), s.frame, s.handset, s.sends);
}

// Every byte refreshes lastByte, which tick() and nextWake() use to drop a frame that stops
// half-way. Channel commands are recognised only between frames: with the switch on, the command
// byte and its value are consumed here and never reach the frame reader.
void StationsSim::receive(int st, std::span<const uint8_t> bytes, double now) {
  now_ = now;
  Station& s = stations_[st];
  for (uint8_t b : bytes) {
    s.lastByte = now;
    if (s.channelSwitch && !s.reader.inside()) {
      if (s.channelCommand) {
        s.channelCommand = false;
        const uint8_t echo[2] = {kChannelCommand, b};
        bool sent = io_.sendToGateway(st, echo);
        io_.print(event("channel")
                      .num("station", s.line.number)
                      .num("value", b)
                      .flag("echoed", sent)
                      .str());
        continue;
      }
      if (b == kChannelCommand) {
        s.channelCommand = true;
        continue;
      }
    }
    // kMore means the byte joined a frame still being read; a dropped frame is reported with the
    // reader's reason and its bytes.
    switch (s.reader.feed(b)) {
      case FrameReader::Step::kMore:
        break;
      case FrameReader::Step::kFrame:
        fromGateway(st, s.reader.frame(), s.reader.bytes());
        break;
      case FrameReader::Step::kDropped:
        io_.print(event("frame")
                      .num("station", s.line.number)
                      .text("dir", "in")
                      .text("dropped", s.reader.dropReason())
                      .text("bytes", toSpacedHex(s.reader.bytes()))
                      .str());
        break;
    }
  }
}

// Each handset's address is compared with the destination, and the last match wins; a frame for
// the station's own address goes to its link-test sender. The frame is printed, with its
// impairment and who did not hear it, before it has any effect.
void StationsSim::fromGateway(int st, const Frame& f, const std::vector<uint8_t>& raw) {
  JsonObject o = event("frame");
  o.num("station", stations_[st].line.number).text("dir", "in").text("kind", frameKindName(f.kind));
  o.num("seq", f.seq).text("dst", hexAddress(f.dst)).text("src", hexAddress(f.src));
  Handset* h = nullptr;
  for (Handset& c : handsets_)
    if (c.sender.address == f.dst) h = &c;
  Sender* linkTest = stations_[st].linkTest.address == f.dst ? &stations_[st].linkTest : nullptr;
  if (h) o.num("handset", h->number);
  if (!f.payload.empty()) o.raw("message", describeMessage(f.payload));
  o.text("bytes", toSpacedHex(raw));
  bool corrupted = false;
  int copies = roll(o, corrupted);
  if (corrupted) copies = 0;  // the handset's own check drops it
  const char* heard = "";
  // A handset on another station is out of range, a silent one ignores the frame, and an address
  // nobody owns is unheard; in each case nothing further happens.
  if (h && h->station != st)
    heard = "out_of_range";
  else if (h && h->silent)
    heard = "silent";
  else if (!h && !linkTest)
    heard = "nobody";
  if (*heard) o.text("heard_by", heard);
  io_.print(o.str());
  if (*heard) return;
  Sender& sender = h ? h->sender : *linkTest;
  // Every copy is acted on: a duplicated data frame is heard twice and the second is taken as a
  // repeat, while a second acknowledgement finds the sender idle or on a new sequence number.
  for (int i = 0; i < copies; ++i) {
    if (f.kind == kKindData) {
      if (h) handsetHears(*h, f);
    } else if (f.kind == kKindAck) {
      // Only an acknowledgement matching the frame in flight and sent by the gateway ends the
      // wait; the next queued message then starts at once.
      if (sender.busy && f.seq == sender.frame.seq && f.src == kOwnAddress) {
        JsonObject d = event("delivered");
        if (sender.handset >= 0)
          d.num("handset", sender.handset);
        else
          d.num("station", stations_[st].line.number);
        io_.print(d.num("seq", f.seq).num("sends", sender.sends).str());
        sender.busy = false;
        startNext(sender);
      }
    }
  }
}

// Each data frame heard is acknowledged, repeats included, because the gateway may have lost the
// earlier acknowledgement. A frame with the sequence number last handled is not handled again.
void StationsSim::handsetHears(Handset& h, const Frame& f) {
  transmit(h.station, Frame{kKindAck, f.seq, kOwnAddress, h.sender.address, {}}, h.number, 1);
  if (f.seq == h.lastSeq) {
    // Taken for a resend, as a handset must; another message under the same number was
    // most likely lost this way.
    io_.print(event("repeat")
                  .num("handset", h.number)
                  .num("seq", f.seq)
                  .flag("new_message", f.payload != h.lastMessage)
                  .str());
    return;
  }
  h.lastSeq = f.seq;
  h.lastMessage = f.payload;
  handleMessage(h, f.payload);
}

// Messages shorter than kHeadBytes are ignored, and the first byte selects the handling. A reply
// of at least 10 bytes carries app, page count and page number at bytes 7 to 9, with text from
// byte 10; otherwise text starts at byte 7 and app stays -1. A refusing handset stores no table
// frame and confirms it with 0 instead of 1.
void StationsSim::handleMessage(Handset& h, const std::vector<uint8_t>& m) {
  if (m.size() < kHeadBytes) return;
  switch (m[0]) {
    case kReply:
    case kReplyShort: {
      ReceivedPage p;
      size_t text = 7;
      if (m[0] == kReply && m.size() >= 10) {
        p.app = m[7];
        p.pages = m[8];
        p.page = m[9];
        text = 10;
      }
      // std::min keeps the subspan in range when the message is shorter than the text offset.
      p.lines = pageLines(std::span<const uint8_t>(m).subspan(std::min(text, m.size())));
      JsonObject o = event("page");
      o.num("handset", h.number);
      if (p.app >= 0) o.num("app", p.app).num("pages", p.pages).num("page", p.page);
      io_.print(o.texts("lines", p.lines).str());
      h.pages.push_back(std::move(p));
      break;
    }
    case kFileStartReq:
      // A file start discards any table half received.
      h.download = {};
      enqueue(h.sender, fileStartCnf(nextCounter(h), static_cast<uint8_t>(h.number)));
      break;
    case kFileTransferReq:
      if (!h.refuse) receiveTableFrame(h, m);
      enqueue(h.sender,
              fileTransferCnf(nextCounter(h), static_cast<uint8_t>(h.number), m, h.refuse ? 0 : 1));
      break;
    case kFileEndReq:
      enqueue(h.sender, fileEndCnf(nextCounter(h), static_cast<uint8_t>(h.number)));
      break;
    case kTestFrame:
      enqueue(h.sender, testCnf(nextCounter(h), static_cast<uint8_t>(h.number), m));
      break;
    default:
      break;
  }
}

// Read here: the frame count big-endian at byte 2, the frame number at byte 4, the table code at
// byte 7, the record count at byte 8 and the records from byte 9. Frame 1 always starts a fresh
// download.
void StationsSim::receiveTableFrame(Handset& h, const std::vector<uint8_t>& m) {
  if (m.size() < 9) return;
  const int total = be16(m, 2);
  const int number = be16(m, 4);
  const int code = m[7];
  Download& d = h.download;
  if (number == 1) d = Download{code, total, 1, 0, {}};
  const bool sameTable = code == d.code && total == d.total;
  // Example: with frames 1 and 2 stored, next is 3; frame 2 again is ignored silently, frame 4 is
  // reported as a gap expecting 3 and not stored, and another code or total reports expected 1.
  if (sameTable && number < d.next) return;  // sent again: stored already
  if (!sameTable || number != d.next) {
    io_.print(event("table_gap")
                  .num("handset", h.number)
                  .num("table", code)
                  .num("frame", number)
                  .num("total", total)
                  .num("expected", sameTable ? d.next : 1)
                  .str());
    return;
  }
  d.data.insert(d.data.end(), m.begin() + 9, m.end());
  d.records += m[8];
  ++d.next;
  // After the last frame next is total + 1, so any resent frame of this table is ignored above.
  if (number != total) return;
  JsonObject o = event("table");
  o.num("handset", h.number)
      .num("table", code)
      .num("frames", total)
      .num("records", d.records)
      .num("bytes", static_cast<int64_t>(d.data.size()));
  // When no file results, the records themselves go into the event as hex.
  std::string file = io_.saveTable(h.number, code, d.data);
  if (file.empty())
    o.text("hex", toHex(d.data));
  else
    o.text("file", file);
  io_.print(o.str());
}

// Each command names a handset or station by number; unknown ones are reported and the command is
// skipped. number, the low byte of the handset number, goes into the messages built here.
void StationsSim::execute(const Command& c, double now) {
  now_ = now;
  auto number = static_cast<uint8_t>(c.handset);
  switch (c.kind) {
    case Command::kPowerOn:
      if (Handset* h = handsetFor(c.handset, "poweron"))
        enqueue(h->sender, powerOnRequest(nextCounter(*h), number));
      break;
    case Command::kLogin:
      if (Handset* h = handsetFor(c.handset, "login")) {
        std::string text =
            utf8ToGbk("DL " + threeDigits(c.handset) + " " + c.user + " " + c.password);
        // The user name is kept in GBK for the orders that follow.
        h->waiter = utf8ToGbk(c.user);
        std::vector<uint8_t> data(text.begin(), text.end());
        // commonRequest may return several messages; it is given the next counter and the
        // handset's counter advances once per message, so with counter 5 and three messages it is
        // given 6 and the counter ends at 8.
        for (auto& m : commonRequest(static_cast<uint8_t>(h->counter + 1), number, 1, 1, data)) {
          nextCounter(*h);
          enqueue(h->sender, std::move(m));
        }
      }
      break;
    case Command::kOrder:
      if (Handset* h = handsetFor(c.handset, "order")) {
        std::vector<uint8_t> data = orderData(number, c.orderId, h->waiter, c.items);
        for (auto& m : commonRequest(static_cast<uint8_t>(h->counter + 1), number, 8, 1, data)) {
          nextCounter(*h);
          enqueue(h->sender, std::move(m));
        }
      }
      break;
    case Command::kRequest:
      if (Handset* h = handsetFor(c.handset, "request")) {
        for (auto& m :
             commonRequest(static_cast<uint8_t>(h->counter + 1), number,
                           static_cast<uint8_t>(c.app), static_cast<uint8_t>(c.page), c.data)) {
          nextCounter(*h);
          enqueue(h->sender, std::move(m));
        }
      }
      break;
    case Command::kPage:
      if (Handset* h = handsetFor(c.handset, "page"))
        enqueue(h->sender, pageRequest(nextCounter(*h), number, static_cast<uint8_t>(c.app),
                                       static_cast<uint8_t>(c.page)));
      break;
    case Command::kTestReq:
      if (Handset* h = handsetFor(c.handset, "testreq"))
        enqueue(h->sender, testRequest(nextCounter(*h), number, static_cast<size_t>(c.length),
                                       c.fill, 1, ++h->testCount));
      break;
    case Command::kLinkTest:
      if (int st = stationFor(c.station, "linktest"); st >= 0)
        enqueue(stations_[st].linkTest, linkTestRequest());
      break;
    case Command::kMove: {
      Handset* h = handsetFor(c.handset, "move");
      int st = stationFor(c.station, "move");
      // Both names are checked and reported first; the handset moves only when both are valid.
      if (h && st >= 0) h->station = st;
      break;
    }
    case Command::kSwitch:
      if (int st = stationFor(c.station, "switch"); st >= 0) {
        stations_[st].channelSwitch = c.on;
        // Any command byte already seen is forgotten, so toggling never completes a half-read
        // channel command.
        stations_[st].channelCommand = false;
      }
      break;
    case Command::kSilent:
      if (Handset* h = handsetFor(c.handset, "silent")) h->silent = c.on;
      break;
    case Command::kRefuse:
      if (Handset* h = handsetFor(c.handset, "refuse")) h->refuse = c.on;
      break;
    case Command::kUnplug:
    case Command::kPlug:
      break;  // the program's lines, not the radio
    case Command::kQuit:
      quit_ = true;
      break;
  }
}

// Partial frames whose last byte is kPartialFrameSeconds old are dropped first. Then each busy
// sender past its retry time resends until it has sent kMaxSends times; after that it gives up,
// reports and starts its next queued message. Handsets are served before link tests.
void StationsSim::tick(double now) {
  now_ = now;
  for (Station& s : stations_) {
    // The same sum as nextWake(), so that a tick at that time always acts.
    if (s.reader.inside() && now >= s.lastByte + kPartialFrameSeconds) {
      s.reader.reset();
      io_.print(event("frame")
                    .num("station", s.line.number)
                    .text("dir", "in")
                    .text("dropped", "incomplete")
                    .str());
    }
  }
  auto serve = [&](Sender& s) {
    if (!s.busy || now < s.nextSend) return;
    if (s.sends < kMaxSends) {
      sendNow(s);
      return;
    }
    JsonObject o = event("gave_up");
    if (s.handset >= 0)
      o.num("handset", s.handset);
    else
      o.num("station", stations_[senderStation(s)].line.number);
    io_.print(o.num("seq", s.frame.seq).num("sends", s.sends).str());
    s.busy = false;
    startNext(s);
  };
  for (Handset& h : handsets_) serve(h.sender);
  for (Station& s : stations_) serve(s.linkTest);
}

// A pending channel command is forgotten too, so the first byte after the line reopens is not
// taken as its value.
void StationsSim::lineClosed(int st) {
  stations_[st].reader.reset();
  stations_[st].channelCommand = false;
}

// The earliest of every busy sender's retry time and every partial frame's deadline.
double StationsSim::nextWake() const {
  double wake = std::numeric_limits<double>::max();
  for (const Handset& h : handsets_)
    if (h.sender.busy) wake = std::min(wake, h.sender.nextSend);
  for (const Station& s : stations_) {
    if (s.linkTest.busy) wake = std::min(wake, s.linkTest.nextSend);
    if (s.reader.inside()) wake = std::min(wake, s.lastByte + kPartialFrameSeconds);
  }
  return wake;
}

}  // namespace txfile::sim

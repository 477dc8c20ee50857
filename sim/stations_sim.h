#pragma once
// The simulated base stations and handsets, without any I/O of their own: bytes from the
// gateway come in through receive(), commands through execute(), time through tick();
// what the stations send goes out through StationsIo, with one JSON line for every frame
// and message. Time is seconds on any monotonic scale, given with every call.

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/json_line.h"
#include "sim/command.h"
#include "sim/device_files.h"
#include "sim/station_frame.h"

namespace txfile::sim {

class StationsIo {
 public:
  virtual ~StationsIo() = default;
  // Bytes for the gateway on a station's line; false when the line is closed (lost).
  virtual bool sendToGateway(int station, std::span<const uint8_t> bytes) = 0;
  // One JSON object, without line end.
  virtual void print(const std::string& json) = 0;
  virtual void error(const std::string& text) = 0;
  // A table a handset has received whole: its records as they came, concatenated. The
  // file they were saved in, or an empty text when tables are not saved (or could not be).
  virtual std::string saveTable(int handset, int code, std::span<const uint8_t> records) {
    (void)handset, (void)code, (void)records;
    return {};
  }
};

struct Impairments {
  double loss = 0;       // probability that a frame is lost, per frame and direction
  double corrupt = 0;    // ... that it arrives with a wrong checksum
  double duplicate = 0;  // ... that it arrives twice
  uint64_t seed = 1;
};

// A handset resends an unacknowledged frame this often, at most this many times in all.
inline constexpr double kResendSeconds = 0.3;
inline constexpr int kMaxSends = 10;
// A frame that stops arriving half-way is dropped after this long.
inline constexpr double kPartialFrameSeconds = 1.0;

struct ReceivedPage {
  int app = -1;  // -1 for a short reply without AppID
  int pages = 0;
  int page = 0;
  std::vector<std::string> lines;  // UTF-8
};

class StationsSim {
 public:
  // `stations` are those with a line (a port); `handsets` in file order.
  StationsSim(std::vector<StationLine> stations, std::vector<HandsetLine> handsets,
              Impairments impairments, StationsIo& io, double now);

  void receive(int station, std::span<const uint8_t> bytes, double now);
  void execute(const Command& command, double now);
  void tick(double now);
  // The line of a station closed: a frame half received is forgotten.
  void lineClosed(int station);
  // When tick() next has something to do; a huge value when nothing waits.
  double nextWake() const;
  bool quitRequested() const { return quit_; }

  // The station (index) a station number names, or -1.
  int stationIndex(int number) const;
  int handsetIndex(int number) const;
  int handsetCount() const { return static_cast<int>(handsets_.size()); }
  const StationLine& station(int i) const { return stations_[i].line; }
  int handsetNumber(int i) const { return handsets_[i].number; }
  int handsetStation(int i) const { return handsets_[i].station; }
  const Address& handsetAddress(int i) const { return handsets_[i].sender.address; }
  const std::vector<ReceivedPage>& pages(int i) const { return handsets_[i].pages; }

  static Address addressOfHandset(int number);
  static Address addressOfStation(int number);

 private:
  struct Sender {
    Address address{};
    int handset = -1;  // handset number, -1 for a station's own link test
    uint8_t nextSeq = 1;
    std::deque<std::vector<uint8_t>> queue;
    bool busy = false;
    Frame frame;
    int sends = 0;
    double nextSend = 0;
  };
  struct Station {
    StationLine line;
    FrameReader reader;
    double lastByte = 0;
    bool channelSwitch = false;
    bool channelCommand = false;  // 0x43 seen, its value byte awaited
    Sender linkTest;
  };
  // The table a handset is receiving: frames are taken in order only, so a frame sent
  // again after a lost confirmation is not stored twice.
  struct Download {
    int code = -1;
    int total = 0;
    int next = 0;  // frame number expected; past total once the table is whole
    int records = 0;
    std::vector<uint8_t> data;
  };
  struct Handset {
    int number = 0;
    int station = 0;
    bool silent = false;
    bool refuse = false;
    uint8_t counter = 0;
    uint16_t testCount = 0;
    int lastSeq = -1;
    std::vector<uint8_t> lastMessage;  // of the frame last handled
    std::string waiter;                // GBK, from the last login
    Sender sender;
    std::vector<ReceivedPage> pages;
    Download download;
  };

  JsonObject event(std::string_view name) const;
  Handset* handsetFor(int number, const char* command);
  int stationFor(int number, const char* command);
  void fromGateway(int st, const Frame& frame, const std::vector<uint8_t>& raw);
  void handsetHears(Handset& h, const Frame& frame);
  void handleMessage(Handset& h, const std::vector<uint8_t>& m);
  void receiveTableFrame(Handset& h, const std::vector<uint8_t>& m);
  void enqueue(Sender& s, std::vector<uint8_t> message);
  void startNext(Sender& s);
  void sendNow(Sender& s);
  int senderStation(const Sender& s) const;
  // Sends a frame to the gateway with the radio's impairments and prints it.
  void transmit(int st, const Frame& frame, int handset, int send);
  // How many copies of a frame arrive (0-2), and whether it is corrupted; noted in o.
  int roll(JsonObject& o, bool& corrupted);
  uint8_t nextCounter(Handset& h) { return ++h.counter; }

  std::vector<Station> stations_;
  std::vector<Handset> handsets_;
  Impairments impairments_;
  std::mt19937_64 random_;
  StationsIo& io_;
  double start_;
  double now_;
  bool quit_ = false;
};

}  // namespace txfile::sim

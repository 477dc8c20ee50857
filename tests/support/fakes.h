#pragma once
// Fakes of the core's interfaces, shared by the core's and the shell's tests.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/address.h"
#include "host/host_poster.h"
#include "host/host_replies.h"
#include "host/host_requests.h"
#include "host/power_on_info.h"
#include "link/handset_sender.h"
#include "link/message_dispatch.h"
#include "link/port_receiver.h"
#include "link/port_writer.h"
#include "link/station_port.h"
#include "protocol/device_list_view.h"

namespace txfile::testing {

using Bytes = std::vector<uint8_t>;

class RecordingPoster : public HostPoster {
 public:
  // Records the posts that go out; while `refuseWith` is set (an errno) none does.
  int post(int64_t lParam) override {
    if (refuseWith != 0) return refuseWith;
    posted.push_back(lParam);
    return 0;
  }
  std::string windowName() const override { return "txfile/window/77"; }
  std::vector<int64_t> posted;
  int refuseWith = 0;
};

struct SentMessage {
  int slot;
  // The message's bytes in hex digits with the handset's eight address digits after them, as
  // the worked examples write a message for a handset.
  std::string text;
  Address to;
};

class RecordingSender : public HandsetSender {
 public:
  void sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) override;
  std::vector<SentMessage> sent;
};

// The host link's side: a busy flag that the first request sets, the requests and notices.
class FakeHost : public HostRequests {
 public:
  struct Handed {
    int slot;
    std::string file;
  };
  bool hostBusy() const override { return busy; }
  bool handToHost(int slot, std::span<const uint8_t> file) override {
    handed.push_back({slot, std::string(file.begin(), file.end())});
    if (refuses) return false;
    if (becomesBusy) busy = true;
    return true;
  }
  void writePowerOnNotice(int slot, uint8_t handset) override {
    notices.emplace_back(slot, handset);
  }
  void writeWaitingNotices() override {}  // no notice waits here
  bool becomesBusy = true;
  bool refuses = false;  // every hand-over fails, as when TXT/ cannot be written
  bool busy = false;
  std::vector<Handed> handed;
  std::vector<std::pair<int, int>> notices;
};

class FakePowerOn : public PowerOnInfo {
 public:
  std::array<uint8_t, 20> hotelNameField() override { return hotelName; }
  std::string versionStamp() override { return stamp; }
  std::array<uint8_t, 20> hotelName{};
  std::string stamp = "20240305123456";
};

class RecordingDeviceList : public DeviceListView {
 public:
  void appendHandsetRow(int index, uint8_t handset) override { rows.emplace_back(index, handset); }
  void setHandsetState(uint8_t handset, bool on, const std::string& name) override {
    states.emplace_back(handset, on, name);
  }
  std::vector<std::pair<int, int>> rows;
  std::vector<std::tuple<int, bool, std::string>> states;
};

// The handset protocol's side of the host link: it tells whether a reply is the answer, and
// records what a test carries on of the link's answers as the protocol would.
class RecordingReplies : public HostReplies {
 public:
  // Every reply is the answer unless `notTheAnswer` gives a reason.
  bool answersRequest(const HostReplyFile&, std::string& why) const override {
    why = notTheAnswer;
    return notTheAnswer.empty();
  }
  void replyArrived(int slot, const HostReplyFile& reply);
  void queueStep() {
    events.push_back("step");
    if (onStep) onStep();
  }
  std::vector<std::string> events;
  std::function<void()> onStep;
  std::string notTheAnswer;
};

struct Dispatched {
  Bytes message;
  int slot;
  Address from;
};

class RecordingDispatch : public MessageDispatch {
 public:
  void dispatch(std::span<const uint8_t> message, int slot, const Address& from) override {
    got.push_back({Bytes(message.begin(), message.end()), slot, from});
  }
  std::vector<Dispatched> got;
};

// A port that records what is written to it, queued or at once; writes may come from any
// thread. It opens without a device and runs no monitor: tests run the sender themselves
// (serviceSender(slot, port)) and hand the station's framer its bytes (FakePortLink).
class FakePort : public StationPort, public MonitorWriter {
 public:
  void write(const uint8_t* b, size_t n) override;
  void writeNow(const uint8_t* b, size_t n) override { write(b, n); }
  // The transmit path's nudge for the monitor that would run the sender.
  void wake() override { ++wakes_; }
  int wakes() const { return wakes_; }
  std::vector<Bytes> writes() const;
  // True once a write whose byte 3 (a frame's sequence number) is q has come.
  bool waitForSequence(uint8_t q);

  bool open(PortReceiver&, int portNumber) override {
    portNumber_ = portNumber;
    return true;
  }
  bool startMonitor() override { return true; }
  void stop() override {}
  const OpenFailure& openFailure() const override { return noFailure_; }
  const std::optional<SetupFailure>& setupFailure() const override { return noSetupFailure_; }
  int portNumber() const override { return portNumber_; }
  bool isOpen() const override { return true; }
  uint64_t bytesUnsent() const override { return 0; }

 private:
  mutable std::mutex m_;
  std::condition_variable changed_;
  std::vector<Bytes> writes_;
  std::atomic<int> wakes_{0};
  int portNumber_ = 0;
  const OpenFailure noFailure_{};
  const std::optional<SetupFailure> noSetupFailure_;
};

}  // namespace txfile::testing

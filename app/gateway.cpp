// Placeholder wiring: the parts join as they are built.
#include "app/gateway.h"

#include "common/program_directory.h"
#include "protocol/handset_table.h"

namespace txfile {

// What the gateway holds behind one pointer: the options, references to services passed in (they
// must outlive the gateway), the wake callback, the handset table and the login answer handler.
struct Gateway::Parts {
  GatewayOptions options;
  TimerService& timers;
  MessageBoxes& boxes;
  HostPoster& host;
  DeviceListView& deviceList;
  std::function<void()> wakeUi;
  HandsetTable handsets;
  std::function<void(bool)> loginAnswer;
};

Gateway::Gateway(GatewayOptions options, TimerService& timers, MessageBoxes& boxes, HostPoster& host,
                 DeviceListView& deviceList, std::function<void()> wakeUi)
    : parts_(new Parts{std::move(options), timers, boxes, host, deviceList, std::move(wakeUi), {}, {}}) {}

// Shutting down in the destructor makes shutdown() run even when the owner never calls it.
Gateway::~Gateway() { shutdown(); }

void Gateway::prepareExchangeDirectory() { ensureExchangeDirectory(parts_->options.programDir); }
// Tells the host our own handle as a signed 64-bit value.
void Gateway::announce() { parts_->host.post(static_cast<int64_t>(parts_->options.ownHandle)); }
// Starts kHousekeepingTimer on the shared timer service, with 10 as its second argument.
void Gateway::startHousekeeping() { parts_->timers.start(kHousekeepingTimer, 10); }
Gateway::StationStartup Gateway::startStations() { return {}; }
void Gateway::loadHandsets() {}
const HandsetTable& Gateway::handsets() const { return parts_->handsets; }
void Gateway::onTimer(int) {}
void Gateway::onHostMessage(int64_t) {}
void Gateway::serveReceivedBytes() {}
bool Gateway::sendLoginRequest(const std::string&, const std::string&) { return true; }
void Gateway::setLoginAnswerHandler(std::function<void(bool)> handler) { parts_->loginAnswer = std::move(handler); }
void Gateway::shutdown() {}

}  // namespace txfile

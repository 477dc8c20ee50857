#pragma once
// The gateway's long-lived state and its wiring, without Qt: the eight station slots with
// their ports, framer and send queues, the handset table, the request slots and reply
// cache, the host link and the exchange files. The main window owns one Gateway and calls
// it for every event, on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/message_boxes.h"
#include "common/timers.h"
#include "host/host_counters.h"
#include "host/host_poster.h"
#include "link/station_counters.h"
#include "link/station_status.h"
#include "protocol/device_list_view.h"

namespace txfile {

class ChannelSetting;
class DownloadControls;
class DownloadView;
class HandsetTable;
class TestEngine;
struct WindowDatagram;

struct GatewayOptions {
  std::string programDir;   // ends in '/'
  uint64_t hostHandle = 0;  // from the command line
  uint64_t ownHandle = 0;   // the main window's handle: the process id
  WatchOptions watch;       // the metrics file and the capture, when asked for
};

class Gateway {
 public:
  // `wakeUi` is called from the ports' monitor threads when received frames wait; the shell
  // then calls deliverFrames() on the user-interface thread. It must not wait for that
  // thread.
  Gateway(GatewayOptions options, TimerService& timers, MessageBoxes& boxes, HostPoster& host,
          DeviceListView& deviceList, std::function<void()> wakeUi);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Start-up, in this order, between the shell's own steps.
  // Makes sure TXT/ exists; a box (exchangeDirectoryBox) with its path and the reason when
  // it cannot be made or written. A trace begins here with the version and the directory.
  void prepareExchangeDirectory();
  void startHousekeeping();  // timer 5, armed whenever something waits to age
  struct StationStartup {
    std::vector<std::string> comboItems;  // one per station line, UTF-8
    bool quit = false;                    // a port failed to open: end once start-up is over
  };
  // Base-station file, ports and their monitors. A gateway left running by a host that has
  // gone, holding the ports, is ended first (orphan_takeover.h). Then, with TXFILE_TRACE=1, a
  // trace line for each station with its device, and the capture file when one is asked for
  // (a box when it cannot be written: the gateway runs on without it); unless a port failed to
  // open, "started: ..." in the event log (logProgramStarted) and the metrics file's first
  // write (metrics_file.h), or its box.
  StationStartup startStations();
  void loadHandsets();  // handset list: table, device rows, request slots
  const HandsetTable& handsets() const;

  // The test page's engine and the channel setting behind the main window's 设置 button; the
  // shell gives each its view.
  TestEngine& testEngine();
  ChannelSetting& channelSetting();

  // Events.
  void onTimer(int id);
  void onHostMessage(int64_t lParam);
  // Every datagram on our window: a 0x500 goes on to onHostMessage; one that is not a
  // well-formed 0x500 of an exchange is counted and named (host/stray_datagrams.h), and
  // captured when the gateway is watched.
  void onWindowDatagram(const WindowDatagram& datagram);
  void deliverFrames();

  // Login: writes TXT/DL.txt and posts 10; false when the file could not be created (its
  // box is shown). The host's answer calls the handler with accepted = nonzero answer.
  bool sendLoginRequest(const std::string& userUtf8, const std::string& passwordUtf8);
  void setLoginAnswerHandler(std::function<void(bool accepted)> handler);

  // The download page: where the engine shows its progress (nullptr: nowhere), and its
  // start and stop.
  void setDownloadView(DownloadView* view);
  DownloadControls& downloadControls();

  // What the link has counted for each configured station (slot 0 up to stationCount()).
  int stationCount() const;
  StationCounters stationCounters(int slot) const;
  // How a configured station is served, with its counters; the device its port leads to; the
  // handsets last heard through it, in list order.
  StationStatus stationStatus(int slot) const;
  std::string stationDevice(int slot) const;
  std::vector<uint8_t> handsetsHeardOn(int slot) const;
  // Called on the user-interface thread when how a station is served changes (lost, back).
  void setStationStatusHandler(std::function<void(int slot)> handler);
  // What the host link has counted.
  const HostCounters& hostCounters() const;

  // Shutdown: stops a running download, the test, the port monitors and the senders, closes
  // the capture, then writes one line per station with its counters, one with the host
  // link's and one with the datagrams its window did not take to standard error ("txfile:
  // station ...", "txfile: host: ...", "txfile: host window: ...": counterLine), and the
  // metrics file, when there is one, a last time with the same figures.
  void shutdown();

 private:
  void traceStations() const;

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace txfile

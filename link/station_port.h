#pragma once
// What the station link needs of a station's port: opened for the station's receiver, then
// monitored, written to and stopped. The gateway's ports are serial ports (CSerialPort); the
// link takes them from a factory, so that tests can hand it ports without a device.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/port_receiver.h"
#include "link/port_writer.h"

namespace txfile {

class StationPort : public PortWriter {
 public:
  // Why the last open() returned false: the call that failed ("open()", "flock()", ...) and
  // its errno; an empty call when there was no device to try.
  struct OpenFailure {
    std::string call;
    int error = 0;
  };
  // A line setting that failed in an open() that succeeded.
  struct SetupFailure {
    PortOperation operation;
    int error;
  };

  // Opens the port for `receiver`, which must outlive the monitor. False when it cannot be
  // opened (openFailure() says why).
  virtual bool open(PortReceiver& receiver, int portNumber) = 0;
  // Starts serving the receiver; false when the port is not open or already monitored.
  virtual bool startMonitor() = 0;
  // Ends the monitor and waits for it.
  virtual void stop() = 0;

  virtual const OpenFailure& openFailure() const = 0;
  virtual const std::optional<SetupFailure>& setupFailure() const = 0;
  virtual int portNumber() const = 0;
  // Whether the port is monitored with its device there. Any thread.
  virtual bool isOpen() const = 0;
  // Bytes that were to be written but never reached the device.
  virtual uint64_t bytesUnsent() const = 0;
};

// Makes one port a station slot may use.
using StationPortFactory = std::function<std::unique_ptr<StationPort>()>;

}  // namespace txfile

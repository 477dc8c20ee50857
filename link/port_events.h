#pragma once
// What a serial port reports to its owner: the step that failed and the system's error
// number. The owner chooses what the user is told.

namespace txfile {

enum class PortOperation {
  kReadSettings,   // tcgetattr: reading the line settings
  kApplySettings,  // tcsetattr: applying 9600 8N1
  kRaiseRts,       // ioctl TIOCMBIS: raising RTS
  kWait,           // poll: waiting for the port's events
  kRead,           // read, or the device went away while reading
  kWrite,          // write, or the device went away while writing
};

class PortEvents {
 public:
  virtual ~PortEvents() = default;
  // Called on the thread that met the failure: the opening thread, or the port's monitor.
  virtual void portFailed(int portNumber, PortOperation operation, int error) = 0;
};

}  // namespace txfile

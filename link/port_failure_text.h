#pragma once
// How a port's failures are put into words for whoever set the station up: the station and
// its line of the base-station file, the port number, what TXT/COM<n> leads to (or that it is
// missing and which device was tried instead), the call that failed and why, and who holds a
// device that is busy. The port itself reports only the call and errno.

#include <string>
#include <string_view>
#include <vector>

#include "common/message_boxes.h"
#include "link/port_receiver.h"

namespace txfile {

inline constexpr std::string_view kPortErrorTitle = "Application Error";

// Where a station and its port were configured.
struct StationOrigin {
  int stationNumber = 0;
  int portNumber = 0;
  std::string file;  // the base-station file's path; empty when unknown
  int line = 0;      // the station's line in it, from 1; 0 when unknown
};

// "station <s>, port <n> (<file>:<line>)"; without the parenthesis when the line is unknown.
std::string stationText(const StationOrigin& origin);

// The device of port `portNumber` as the installer set it up:
//   "<dir>TXT/COM3 -> /dev/serial/by-id/usb-..."                  a link
//   "<dir>TXT/COM3 -> <target> (missing: is the adapter plugged in?)"   a link that leads nowhere
//   "<dir>TXT/COM3"                                                the name itself is the device
//   "/dev/ttyS2 (<dir>TXT/COM3 does not exist)"                    no name: the built-in port
//   "port 0 has no device"                                         a port number below 1
std::string deviceDescription(std::string_view programDir, int portNumber);

// Whether two paths lead to the same file (device node), following links.
bool sameDevice(const std::string& a, const std::string& b);

// The other processes that have `device` (links followed) open, as "process <pid>: <command
// line>"; empty when there is none or /proc does not tell (another user's processes, for one
// who is not root).
std::vector<std::string> deviceHolders(const std::string& device);

// Why port `portNumber` could not be opened: "<device description>: <call>: <reason>", and for
// a device that is busy, who holds it ("; held by process 1234: txfile 3000001"). `call` empty:
// there was no device to try.
std::string openFailureText(std::string_view programDir, int portNumber, std::string_view call,
                            int error);

// The box of a failure of a working port: "WARNING:  <call> Failed with the following error:
// \n<system text>\nPort: <n>\nDevice: <device description>\nStation: <s> (<file>:<line>)\n",
// titled "Application Error", error icon. <call> is the system call that failed: tcgetattr(),
// tcsetattr(), ioctl(TIOCMBIS), poll(), read() or write().
BoxRequest portFailureBox(const StationOrigin& origin, std::string_view programDir,
                          PortOperation operation, int error);

}  // namespace txfile

#pragma once
// The link's boxes in words: every text a box of the base-station link shows is made here,
// from what the link reports as values (a port's failed call and errno, where the station was
// configured, how a channel setting ended). A port's failures are put into words for whoever
// set the station up: the station and its line of the base-station file, the port number, what
// TXT/COM<n> leads to (or that it is missing and which device was tried instead), the call
// that failed and why, and who holds a device that is busy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_report.h"
#include "common/message_boxes.h"
#include "link/port_receiver.h"

namespace txfile {

inline constexpr std::string_view kPortErrorTitle = "Application Error";

// A handset message longer than a frame holds: nothing is queued.
inline constexpr std::string_view kTooLongText = "发送数据的长度超过限制！";

// The channel setting's texts. The reminder is the shell's Yes/No question before an attempt.
inline constexpr std::string_view kChannelReminderText =
    "设置基站频道之前，请打开基站的频道设置开关！";
inline constexpr std::string_view kNoStationChosenText = "请选择要设置频道的基站！";
inline constexpr std::string_view kChannelSetText =
    "设置基站频道成功！！！请将基站频道设置开关关闭！";
inline constexpr std::string_view kChannelFailedText =
    "设置基站频道失败，请检查基站频道设置开关是否已经打开！";

// Where a station and its port were configured.
struct StationOrigin {
  int stationNumber = 0;
  int portNumber = 0;
  std::string file;  // the base-station file's path; empty when unknown
  int line = 0;      // the station's line in it, from 1; 0 when unknown
};

// The system call a failed step of a port made, as the boxes name it: tcgetattr(), tcsetattr(),
// ioctl(TIOCMBIS), poll(), read() or write().
const char* callName(PortOperation operation);

// "station <s>, port <n> (<file>:<line>)"; without the parenthesis when the line is unknown.
std::string stationText(const StationOrigin& origin);

// The device of port `portNumber` as the installer set it up:
//   "<dir>TXT/COM3 -> /dev/serial/by-id/usb-..."                  a link
//   "<dir>TXT/COM3 -> <target> (missing: is the adapter plugged in?)"   a link that leads nowhere
//   "<dir>TXT/COM3"                                                the name itself is the device
//   "/dev/ttyS2 (<dir>TXT/COM3 does not exist)"                    no name: the built-in port
//   "port 0 has no device"                                         a port number below 1
std::string deviceDescription(std::string_view programDir, int portNumber);

// Why port `portNumber` could not be opened: "<device description>: <call>: <reason>", and for
// a device that is busy, who holds it ("; held by process 1234: txfile 3000001"). `call` empty:
// there was no device to try.
std::string openFailureText(std::string_view programDir, int portNumber, std::string_view call,
                            int error);

// Why a station's port could not be opened: the call that failed and its errno (no call: there
// was no device to try), or another station of this program that has the same device open.
struct PortOpenFailure {
  StationOrigin station;
  std::string call;
  int error = 0;
  std::optional<StationOrigin> sharedWith;
};

// The lines that say which station and why: "station <s>, port <n> (<file>:<line>)", then the
// device and why (openFailureText), or "<device description>: the same device as <station>,
// which has it open".
std::string portOpenFailureText(const PortOpenFailure& failure, std::string_view programDir);

// "打开端口失败！", the lines of portOpenFailureText, and what was odd about the station's line
// of the base-station file at `listPath` (`lineNotes`, one line each).
BoxRequest portOpenFailedBox(const PortOpenFailure& failure, std::string_view programDir,
                             std::string_view listPath, const std::vector<LineNote>& lineNotes);

// The base-station file could not be read: "读取文件出错：<path>" and the system's reason.
BoxRequest stationListUnreadBox(const std::string& path, int error);

// The box of a failure of a working port: "WARNING:  <call> Failed with the following error:
// \n<system text>\nPort: <n>\nDevice: <device description>\nStation: <s> (<file>:<line>)\n",
// titled "Application Error", error icon. <call> is the system call that failed: tcgetattr(),
// tcsetattr(), ioctl(TIOCMBIS), poll(), read() or write().
BoxRequest portFailureBox(const StationOrigin& origin, std::string_view programDir,
                          PortOperation operation, int error);

// A message the transmit path refused: kTooLongText.
BoxRequest messageTooLongBox();

// How a channel-setting attempt ended, as its box says it.
enum class ChannelOutcome {
  kNoStationChosen,  // kNoStationChosenText
  kNoSuchStation,    // kChannelFailedText, and that no station has the item's number
  kSet,              // kChannelSetText
  kNoEcho,           // kChannelFailedText
};
// `station` is the number read from the item (kNoSuchStation only).
BoxRequest channelBox(ChannelOutcome outcome, int station = 0);

}  // namespace txfile

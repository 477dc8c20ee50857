/*
 * Turns what the base-station link reports (a failed call and errno, where a station was
 * configured, how a channel setting ended) into the texts of its message boxes. deviceDescription
 * is the shared core: it compares the TXT/COM<n> name with the path CSerialPort::devicePath would
 * open, then inspects that name with lstat and stat. openFailureText, portOpenFailureText,
 * portOpenFailedBox and portFailureBox all build on it. For a busy open, deviceHolders adds the
 * processes that hold the device.
 */
#include "link/link_box_texts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/file_report.h"
#include "common/program_directory.h"
#include "common/symbolic_link.h"
#include "link/device_holders.h"
#include "link/serial_port.h"

namespace txfile {
namespace {}  // namespace

// Each enumerator has its own case; the empty string is reached only for a value outside the enum.
const char* callName(PortOperation operation) {
  switch (operation) {
    case PortOperation::kReadSettings:
      return "tcgetattr()";
    case PortOperation::kApplySettings:
      return "tcsetattr()";
    case PortOperation::kRaiseRts:
      return "ioctl(TIOCMBIS)";
    case PortOperation::kWait:
      return "poll()";
    case PortOperation::kRead:
      return "read()";
    case PortOperation::kWrite:
      return "write()";
  }
  return "";
}

namespace {

// The same name devicePath tries first, so deviceDescription can tell from the two paths whether
// this name exists.
std::string linkName(std::string_view programDir, int portNumber) {
  return exchangeDirectory(programDir) + "COM" + std::to_string(portNumber);
}

// An open() refused by another holder's TIOCEXCL, or a flock() another holder has.
bool busy(std::string_view call, int error) {
  return (call == "open()" && error == EBUSY) ||
         (call == "flock()" && (error == EWOULDBLOCK || error == EAGAIN));
}

}  // namespace

std::string stationText(const StationOrigin& origin) {
  std::string text = "station " + std::to_string(origin.stationNumber) + ", port " +
                     std::to_string(origin.portNumber);
  if (!origin.file.empty() && origin.line > 0)
    text += " (" + origin.file + ":" + std::to_string(origin.line) + ")";
  return text;
}

std::string deviceDescription(std::string_view programDir, int portNumber) {
  if (portNumber <= 0) return "port " + std::to_string(portNumber) + " has no device";
  const std::string link = linkName(programDir, portNumber);
  const std::string device = CSerialPort::devicePath(programDir, portNumber);
  // devicePath fell back because the name does not exist; port 3 gives "/dev/ttyS2 (<dir>TXT/COM3
  // does not exist)".
  if (device != link) return device + " (" + link + " does not exist)";
  struct stat st;
  // A name that is not a symlink is itself the device and is shown bare.
  if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return link;
  std::string text = link + " -> " + linkTarget(link).value_or("?");
  // stat follows the link, so it fails when lstat found the link but its target is gone, as when
  // an adapter is unplugged.
  if (::stat(link.c_str(), &st) != 0) text += " (missing: is the adapter plugged in?)";
  return text;
}

std::string openFailureText(std::string_view programDir, int portNumber, std::string_view call,
                            int error) {
  std::string text = deviceDescription(programDir, portNumber);
  // No call means no device was tried; a port below 1 returns just "port <n> has no device".
  if (call.empty()) return text;
  text += ": " + std::string(call) + ": " + systemReason(error);
  // Holders are joined as "; held by A, B"; when /proc tells nothing, only the generic phrase is
  // added.
  if (busy(call, error)) {
    const std::vector<std::string> holders =
        deviceHolders(CSerialPort::devicePath(programDir, portNumber));
    if (holders.empty()) text += "; held by another program";
    for (size_t i = 0; i < holders.size(); ++i) text += (i == 0 ? "; held by " : ", ") + holders[i];
  }
  return text;
}

std::string portOpenFailureText(const PortOpenFailure& failure, std::string_view programDir) {
  const int port = failure.station.portNumber;
  std::string text = stationText(failure.station) + "\n";
  // A device shared with another station takes precedence, and the call and error are not shown.
  if (failure.sharedWith)
    return text + deviceDescription(programDir, port) + ": the same device as " +
           stationText(*failure.sharedWith) + ", which has it open";
  return text + openFailureText(programDir, port, failure.call, failure.error);
}

BoxRequest portOpenFailedBox(const PortOpenFailure& failure, std::string_view programDir,
                             std::string_view listPath, const std::vector<LineNote>& lineNotes) {
  std::string text = "打开端口失败！\n" + portOpenFailureText(failure, programDir);
  for (const LineNote& note : lineNotes) text += "\n" + lineNoteText(listPath, note);
  return plainBox(text);
}

BoxRequest stationListUnreadBox(const std::string& path, int error) {
  return plainBox(withFileReason("读取文件出错：" + path, path, systemReason(error)));
}

BoxRequest portFailureBox(const StationOrigin& origin, std::string_view programDir,
                          PortOperation operation, int error) {
  // snprintf truncates at 512 bytes, so a very long system reason is cut short.
  char line[512];
  std::snprintf(line, sizeof line, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                callName(operation), systemReason(error).c_str(), origin.portNumber);
  std::string box = line;
  box += "Device: " + deviceDescription(programDir, origin.portNumber) + "\n";
  box += "Station: " + std::to_string(origin.stationNumber);
  // Uses the same rule as stationText (file known and line above 0), but under the "Station:"
  // label.
  if (!origin.file.empty() && origin.line > 0)
    box += " (" + origin.file + ":" + std::to_string(origin.line) + ")";
  box += "\n";
  return BoxRequest{std::string(kPortErrorTitle), box, BoxIcon::kError};
}

BoxRequest messageTooLongBox() {
  return plainBox(kTooLongText);
}

BoxRequest channelBox(ChannelOutcome outcome, int station) {
  switch (outcome) {
    case ChannelOutcome::kNoStationChosen:
      return plainBox(kNoStationChosenText);
    case ChannelOutcome::kNoSuchStation:
      return plainBox(std::string(kChannelFailedText) + "\n没有编号为" + std::to_string(station) +
                      "的基站，频道命令没有发出。");
    case ChannelOutcome::kSet:
      return plainBox(kChannelSetText);
    case ChannelOutcome::kNoEcho:
      // Falls out of the switch so that kNoEcho, like any unlisted value, gets the plain failure
      // text.
      break;
  }
  return plainBox(kChannelFailedText);
}

}  // namespace txfile

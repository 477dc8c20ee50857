#pragma once
// The command language of txfile-stations, one command per line on standard input or in a
// script (where a line may start with "@SECONDS " for its time from the start):
//   poweron H | login H USER PASSWORD | order H ORDERID DISH:COUNT... |
//   request H APPID PAGEID [HEX] | page H APPID PAGE | testreq H LENGTH BYTE |
//   linktest S | move H S | switch S on|off | silent H on|off | refuse H on|off |
//   unplug S | plug S | quit
// H is a handset number (decimal), S a station number (a digit). Blank lines and lines
// starting with '#' are not commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/order_data.h"

namespace txfile::sim {

struct Command {
  enum Kind {
    kPowerOn,
    kLogin,
    kOrder,
    kRequest,
    kPage,
    kTestReq,
    kLinkTest,
    kMove,
    kSwitch,
    kSilent,
    kRefuse,
    kUnplug,
    kPlug,
    kQuit,
  };
  Kind kind = kQuit;
  int handset = -1;
  int station = -1;
  std::string user;      // login, as typed (UTF-8)
  std::string password;  // login
  std::string orderId;   // order: 8 characters
  std::vector<OrderItem> items;
  int app = 0;
  int page = 0;
  std::vector<uint8_t> data;  // request
  int length = 0;             // testreq: message length in bytes
  uint8_t fill = 0;           // testreq
  bool on = false;            // switch, silent, refuse
};

struct CommandLine {
  bool blank = false;  // nothing to do: empty or a comment
  std::optional<Command> command;
  std::string error;  // set when the line is malformed
  double at = -1;     // script time in seconds; -1 when the line carries none
};

// Parses one line; a script line may carry a leading "@SECONDS ".
CommandLine parseCommandLine(std::string_view line, bool allowTime);

// A script's command as it falls due: its time from the start and its text without the time.
struct ScriptLine {
  double at = 0;
  std::string text;
};
// The commands of a script file's bytes, earliest first; a line without a time is due with
// the line before it, and lines due together keep their order. A malformed line is left out,
// with a note "line N: why" in *skipped.
std::vector<ScriptLine> parseScript(const std::string& bytes, std::vector<std::string>* skipped);

// Longest message a handset puts in one frame, and the most dishes in one order.
inline constexpr int kMaxMessageBytes = 200;
inline constexpr int kMaxOrderItems = 49;

}  // namespace txfile::sim

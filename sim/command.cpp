/*
 * Parses simulator commands, one per line, typed in or read from a script. parseCommandLine splits
 * a line into words, takes an optional @SECONDS time, finds the command in kGrammar, checks its
 * argument count and lets parseArguments fill a Command or name what is wrong; a line ends as
 * blank, as a command or with an error text. parseScript runs every script line through it, gives
 * each command a time and sorts them by time.
 */
#include "sim/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/hex_text.h"
#include "sim/device_files.h"

namespace txfile::sim {
namespace {

// Runs of spaces and tabs count as one separator, so no word is empty and w[0][0] is always
// readable.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A decimal number within [low, high], digits only.
std::optional<int> number(std::string_view w, int low, int high) {
  // Nine digits at most keep v below 10^9, so v * 10 cannot overflow an int; a sign is not
  // accepted.
  if (w.empty() || w.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return std::nullopt;
  return v;
}

std::optional<bool> onOff(std::string_view w) {
  if (w == "on") return true;
  if (w == "off") return false;
  return std::nullopt;
}

struct Grammar {
  std::string_view name;
  Command::Kind kind;
  std::string_view usage;
  size_t minArgs;
  size_t maxArgs;  // 0: unbounded
};

constexpr Grammar kGrammar[] = {
    {"poweron", Command::kPowerOn, "poweron H", 1, 1},
    {"login", Command::kLogin, "login H USER PASSWORD", 3, 3},
    {"order", Command::kOrder, "order H ORDERID DISH:COUNT...", 3, 0},
    {"request", Command::kRequest, "request H APPID PAGEID [HEX]", 3, 4},
    {"page", Command::kPage, "page H APPID PAGE", 3, 3},
    {"testreq", Command::kTestReq, "testreq H LENGTH BYTE", 3, 3},
    {"linktest", Command::kLinkTest, "linktest S", 1, 1},
    {"move", Command::kMove, "move H S", 2, 2},
    {"switch", Command::kSwitch, "switch S on|off", 2, 2},
    {"silent", Command::kSilent, "silent H on|off", 2, 2},
    {"refuse", Command::kRefuse, "refuse H on|off", 2, 2},
    {"unplug", Command::kUnplug, "unplug S", 1, 1},
    {"plug", Command::kPlug, "plug S", 1, 1},
    {"quit", Command::kQuit, "quit", 0, 0},
};

// Fills c from the arguments; returns what is wrong, or an empty text.
std::string parseArguments(Command& c, const std::vector<std::string_view>& a) {
  // Each helper stores the value in c only when it parses and reports whether it did.
  auto handset = [&](std::string_view w) {
    auto v = number(w, 0, 255);
    if (v) c.handset = *v;
    return v.has_value();
  };
  auto station = [&](std::string_view w) {
    auto v = number(w, 0, 9);
    if (v) c.station = *v;
    return v.has_value();
  };
  auto byteArg = [](std::string_view w, int& out) {
    auto v = number(w, 0, 255);
    if (v) out = *v;
    return v.has_value();
  };
  // a holds at least minArgs words, checked by parseCommandLine, so each case indexes only within
  // that minimum; a[3] is read only when present.
  switch (c.kind) {
    case Command::kPowerOn:
      if (!handset(a[0])) return "handset number must be 0-255";
      return {};
    case Command::kLogin:
      if (!handset(a[0])) return "handset number must be 0-255";
      c.user = a[1];
      c.password = a[2];
      return {};
    case Command::kOrder: {
      if (!handset(a[0])) return "handset number must be 0-255";
      if (a[1].size() != kOrderIdBytes) return "order identifier must be 8 characters";
      c.orderId = a[1];
      // The words after the handset and order identifier are dishes: "order 1 ABCDEFGH X:2 Y:1"
      // has two.
      if (a.size() - 2 > static_cast<size_t>(kMaxOrderItems))
        return "at most " + std::to_string(kMaxOrderItems) + " dishes";
      for (size_t i = 2; i < a.size(); ++i) {
        size_t colon = a[i].find(':');
        // The code is the 1 to kDishCodeBytes characters before the first colon: "AB:3" gives code
        // AB and count 3, while "AB" and ":3" are refused.
        if (colon == std::string_view::npos || colon == 0 || colon > kDishCodeBytes)
          return "dish \"" + std::string(a[i]) +
                 "\" is not CODE:COUNT with a code of 1-5 characters";
        auto count = number(a[i].substr(colon + 1), 1, 65535);
        if (!count) return "dish \"" + std::string(a[i]) + "\" needs a count of 1-65535";
        c.items.push_back({std::string(a[i].substr(0, colon)), static_cast<unsigned>(*count)});
      }
      return {};
    }
    case Command::kRequest: {
      if (!handset(a[0])) return "handset number must be 0-255";
      if (!byteArg(a[1], c.app) || !byteArg(a[2], c.page)) return "APPID and PAGEID must be 0-255";
      if (a.size() == 4) {
        // An odd length is refused before parsing; the buffer has a spare byte (3 for "12ab") and
        // is cut to the count parseHex returns, a negative count meaning bad digits.
        std::vector<uint8_t> buf(a[3].size() / 2 + 1);
        long n = a[3].size() % 2 ? -1 : parseHex(a[3], buf);
        if (n < 0) return "HEX must be pairs of hexadecimal digits";
        buf.resize(static_cast<size_t>(n));
        c.data = std::move(buf);
      }
      return {};
    }
    case Command::kPage:
      if (!handset(a[0])) return "handset number must be 0-255";
      if (!byteArg(a[1], c.app)) return "APPID must be 0-255";
      if (!byteArg(a[2], c.page) || c.page == 0) return "PAGE must be 1-255";
      return {};
    case Command::kTestReq: {
      if (!handset(a[0])) return "handset number must be 0-255";
      auto length = number(a[1], 7, kMaxMessageBytes);
      if (!length) return "LENGTH must be 7-" + std::to_string(kMaxMessageBytes);
      c.length = *length;
      uint8_t fill[1];
      // Exactly two hex digits must give exactly one byte.
      if (a[2].size() != 2 || parseHex(a[2], fill) != 1)
        return "BYTE must be two hexadecimal digits";
      c.fill = fill[0];
      return {};
    }
    case Command::kLinkTest:
    case Command::kUnplug:
    case Command::kPlug:
      if (!station(a[0])) return "station number must be a digit";
      return {};
    case Command::kMove:
      if (!handset(a[0])) return "handset number must be 0-255";
      if (!station(a[1])) return "station number must be a digit";
      return {};
    case Command::kSwitch: {
      if (!station(a[0])) return "station number must be a digit";
      auto v = onOff(a[1]);
      if (!v) return "expected on or off";
      c.on = *v;
      return {};
    }
    case Command::kSilent:
    case Command::kRefuse: {
      if (!handset(a[0])) return "handset number must be 0-255";
      auto v = onOff(a[1]);
      if (!v) return "expected on or off";
      c.on = *v;
      return {};
    }
    case Command::kQuit:
      return {};
  }
  return {};
}

}  // namespace

CommandLine parseCommandLine(std::string_view line, bool allowTime) {
  CommandLine out;
  // One trailing carriage return is dropped so lines ending in CRLF parse like LF lines.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> w = words(line);
  // '#' counts only at the start of the first word; "poweron 1 #x" is not a comment and gets the
  // usage error for an extra argument.
  if (w.empty() || w[0][0] == '#') {
    out.blank = true;
    return out;
  }
  if (w[0][0] == '@') {
    if (!allowTime) {
      out.error = "a time (@SECONDS) is only taken in a script";
      return out;
    }
    std::string t(w[0].substr(1));
    char* end = nullptr;
    errno = 0;
    double at = t.empty() ? -1 : std::strtod(t.c_str(), &end);
    // !(at >= 0) also refuses NaN, errno catches out-of-range values and *end any trailing text:
    // "@1.5" is taken, "@1.5s", "@-2" and "@" are not.
    if (t.empty() || errno != 0 || *end != '\0' || !(at >= 0) || at > 1e7) {
      out.error = "\"" + std::string(w[0]) + "\" is not @SECONDS";
      return out;
    }
    out.at = at;
    w.erase(w.begin());
    if (w.empty()) {
      out.error = "no command after the time";
      return out;
    }
  }
  for (const Grammar& g : kGrammar) {
    if (w[0] != g.name) continue;
    size_t args = w.size() - 1;
    // "login 1 u" has 2 arguments against a minimum of 3 and gets the usage text.
    if (args < g.minArgs || (g.maxArgs != 0 && args > g.maxArgs)) {
      out.error = "usage: " + std::string(g.usage);
      return out;
    }
    Command c;
    c.kind = g.kind;
    std::vector<std::string_view> a(w.begin() + 1, w.end());
    std::string why = parseArguments(c, a);
    if (!why.empty()) {
      // For example "poweron: handset number must be 0-255 (usage: poweron H)".
      out.error = std::string(g.name) + ": " + why + " (usage: " + std::string(g.usage) + ")";
      return out;
    }
    out.command = std::move(c);
    return out;
  }
  out.error = "unknown command \"" + std::string(w[0]) + "\"";
  return out;
}

// skipped must not be null; it gets "line N: error" for each refused line, N counting every line,
// blank ones included.
std::vector<ScriptLine> parseScript(const std::string& bytes, std::vector<std::string>* skipped) {
  std::vector<ScriptLine> script;
  double at = 0;
  int number = 0;
  for (const std::string& text : byteLines(bytes)) {
    ++number;
    CommandLine parsed = parseCommandLine(text, true);
    if (parsed.blank) continue;
    if (!parsed.command) {
      skipped->push_back("line " + std::to_string(number) + ": " + parsed.error);
      continue;
    }
    std::string command = text;
    // Times carry forward: "@5 poweron 1" followed by "login 1 u p" runs both at 5, and commands
    // before any time run at 0.
    if (parsed.at >= 0) {
      at = parsed.at;
      // The stored command drops the @SECONDS word and the blanks after it, keeping the rest of
      // the line as written.
      size_t from = command.find_first_of(" \t", command.find('@'));
      command = command.substr(command.find_first_not_of(" \t", from));
    }
    script.push_back({at, command});
  }
  // stable_sort keeps script order among equal times, so "@5 A", "B", "@2 C" run C, then A, then
  // B.
  std::stable_sort(script.begin(), script.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.at < b.at; });
  return script;
}

}  // namespace txfile::sim

/*
 * Turns txfile-stations arguments into StationsOptions for one of two modes: live simulation or
 * replay. readOptions calls the take lambda once per option with its value. take checks and stores
 * each value and records the options that do not go with replay. After all options are read, the
 * combinations are checked: replay needs an explicit home and excludes the live-only options;
 * --json and --speed need replay.
 */
#include "sim/stations_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "sim/app_support.h"

namespace txfile::sim {
namespace {

// strtod must use the whole text without a range error, and the value must lie in [0, 1]. The
// negated comparison also refuses NaN. "0.5" passes; "1.5" and "0.5x" are refused.
bool probability(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  out = v;
  return true;
}

bool wholeNumber(const std::string& text, uint64_t& out) {
  // Digits only, no sign or spaces, and at most 19 of them, so stoull cannot exceed uint64_t: 19
  // nines is below 1.8e19.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(text);
  return true;
}

}  // namespace

const char kStationsUsage[] =
    "usage: txfile-stations [--home DIR] [--script FILE] [--loss P] [--corrupt P] [--duplicate P]\n"
    "                       [--seed N] [--baud 9600] [--save-tables DIR] [--no-stdin]\n"
    "       txfile-stations --replay FILE... --home DIR [--speed N] [--json]\n"
    "Simulated base stations and handsets on pseudo-terminals linked as DIR/TXT/COM<port>.\n"
    "Commands on standard input or in the script (script lines may start with @SECONDS):\n"
    "  poweron H | login H USER PASSWORD | order H ORDERID DISH:COUNT... |\n"
    "  request H APPID PAGEID [HEX] | page H APPID PAGE | testreq H LENGTH BYTE |\n"
    "  linktest S | move H S | switch S on|off | silent H on|off | refuse H on|off |\n"
    "  unplug S | plug S | quit\n"
    "--replay lays out DIR from a capture of the gateway and plays its stations and handsets into\n"
    "the gateway started there (txfile-host --replay); it ends saying what the gateway sent\n"
    "differently: exit status 0 nothing, 1 something, 2 no replay.\n";

std::optional<StationsOptions> parseStationsOptions(const std::vector<std::string>& args,
                                                    std::string* error) {
  StationsOptions o;
  // The home starts from the environment; --home overrides it.
  o.home = homeFromEnvironment();
  std::vector<std::string> played;  // options that do not go with --replay
  bool homeGiven = false;
  auto take = [&](const std::string& name, const std::string& value) {
    uint64_t n = 0;
    // Every option outside the four that go with replay is recorded, so a mix can be reported
    // after parsing.
    if (name != "--home" && name != "--replay" && name != "--speed" && name != "--json")
      played.push_back(name);
    if (name == "--replay") {
      if (value.empty()) {
        *error = "--replay needs a capture file";
        return false;
      }
      o.replayFiles.push_back(value);
    } else if (name == "--speed") {
      char* end = nullptr;
      errno = 0;
      o.speed = std::strtod(value.c_str(), &end);
      // Accepted factors run from 1 to 1e6. Empty text, trailing characters or a range error are
      // refused.
      if (value.empty() || errno != 0 || *end != '\0' || !(o.speed >= 1 && o.speed <= 1e6)) {
        *error = "--speed takes a factor from 1 on (1: the captured timing), not \"" + value + "\"";
        return false;
      }
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--no-stdin") {
      o.readStdin = false;
    } else if (name == "--home") {
      o.home = withSlash(value);
      homeGiven = true;
    } else if (name == "--script") {
      o.script = value;
    } else if (name == "--save-tables") {
      o.saveTables = withSlash(value);
    } else if (name == "--loss" || name == "--corrupt" || name == "--duplicate") {
      // p refers to the chosen field, so probability() writes straight into the options.
      double& p = name == "--loss"      ? o.impairments.loss
                  : name == "--corrupt" ? o.impairments.corrupt
                                        : o.impairments.duplicate;
      if (!probability(value, p)) {
        *error = name + " takes a probability from 0 to 1, not \"" + value + "\"";
        return false;
      }
    } else if (name == "--seed") {
      if (!wholeNumber(value, n)) {
        *error = "--seed takes a whole number, not \"" + value + "\"";
        return false;
      }
      o.impairments.seed = n;
    } else if (name == "--baud") {
      // Rates up to 10,000,000 are accepted, which keeps the cast to int in range; 0 leaves the
      // line unpaced.
      if (!wholeNumber(value, n) || n > 10000000) {
        *error = "--baud takes a line rate in bit/s (0 for unpaced), not \"" + value + "\"";
        return false;
      }
      o.baud = static_cast<int>(n);
    }
    return true;
  };
  // Options in the first list take no value; those in the second take one.
  if (!readOptions(optionPerFile(args, "--replay"), {"--no-stdin", "--json"},
                   {"--home", "--script", "--loss", "--corrupt", "--duplicate", "--seed", "--baud",
                    "--save-tables", "--replay", "--speed"},
                   take, error))
    return std::nullopt;
  if (!o.replayFiles.empty() && !played.empty()) {
    *error = played.front() + " does not go with --replay";
    return std::nullopt;
  }
  // Not the installation TXFILE_HOME may name: a replay lays out a directory of its own.
  if (!o.replayFiles.empty() && !homeGiven) {
    *error = "--replay needs --home DIR, a new directory to lay the site out in";
    return std::nullopt;
  }
  // --json and --speed are refused without --replay, --speed whenever it differs from 1.
  if (o.replayFiles.empty() && (o.json || o.speed != 1)) {
    *error = std::string(o.json ? "--json" : "--speed") + " goes with --replay only";
    return std::nullopt;
  }
  return o;
}

}  // namespace txfile::sim

#include "sim/stations_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "sim/app_support.h"

namespace txfile::sim {
namespace {

bool probability(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  out = v;
  return true;
}

bool wholeNumber(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(text);
  return true;
}

}  // namespace

const char kStationsUsage[] =
    "usage: txfile-stations [--home DIR] [--script FILE] [--loss P] [--corrupt P] [--duplicate P]\n"
    "                       [--seed N] [--baud 9600] [--save-tables DIR] [--no-stdin]\n"
    "Simulated base stations and handsets on pseudo-terminals linked as DIR/TXT/COM<port>.\n"
    "Commands on standard input or in the script (script lines may start with @SECONDS):\n"
    "  poweron H | login H USER PASSWORD | order H ORDERID DISH:COUNT... |\n"
    "  request H APPID PAGEID [HEX] | page H APPID PAGE | testreq H LENGTH BYTE |\n"
    "  linktest S | move H S | switch S on|off | silent H on|off | refuse H on|off |\n"
    "  unplug S | plug S | quit\n";

std::optional<StationsOptions> parseStationsOptions(const std::vector<std::string>& args,
                                                    std::string* error) {
  StationsOptions o;
  o.home = homeFromEnvironment();
  auto take = [&](const std::string& name, const std::string& value) {
    uint64_t n = 0;
    if (name == "--no-stdin") {
      o.readStdin = false;
    } else if (name == "--home") {
      o.home = withSlash(value);
    } else if (name == "--script") {
      o.script = value;
    } else if (name == "--save-tables") {
      o.saveTables = withSlash(value);
    } else if (name == "--loss" || name == "--corrupt" || name == "--duplicate") {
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
      if (!wholeNumber(value, n) || n > 10000000) {
        *error = "--baud takes a line rate in bit/s (0 for unpaced), not \"" + value + "\"";
        return false;
      }
      o.baud = static_cast<int>(n);
    }
    return true;
  };
  if (!readOptions(args, {"--no-stdin"},
                   {"--home", "--script", "--loss", "--corrupt", "--duplicate", "--seed", "--baud",
                    "--save-tables"},
                   take, error))
    return std::nullopt;
  return o;
}

}  // namespace txfile::sim

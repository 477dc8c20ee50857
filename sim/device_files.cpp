/*
 * Reads the station and handset files into per-line records plus warnings, splitting the bytes
 * with byteLines and taking fields from fixed byte positions. Each reader returns early with only
 * an error when the file cannot be read. Every record and warning keeps its line number. Only
 * lines long enough count toward the file's cap, and a line repeating an earlier port or handset
 * number is dropped. Blank short lines pass silently, and every other oddity becomes a warning
 * rather than a failure of the whole file.
 */
#include "sim/device_files.h"

#include <set>

#include "common/file_report.h"
#include "common/text_lines.h"

namespace txfile::sim {
namespace {

std::string at(int lineNumber) {
  return "line " + std::to_string(lineNumber) + ": ";
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Leading blanks and a sign, then digits up to the first non-digit; no digits give 0.
long leadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  // A leading '+' or '-' is consumed, so "-3" yields -3, which the station reader treats as no
  // port.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Digits stop being added once the value reaches 100000000, so a long run cannot overflow long:
  // "1234567890123" yields 123456789.
  long v = 0;
  while (i < s.size() && isDigit(s[i]) && v < 100000000) v = v * 10 + (s[i++] - '0');
  return negative ? -v : v;
}

// Empty and whitespace-only lines count as blank and are skipped without a warning.
bool blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::vector<std::string> byteLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final LF leaves start at the end and ends the loop, so "a\r\nb\n" gives "a" and "b" with no
  // empty last line; a CR on a last line without LF is kept.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    std::string line =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

StationFile readStationFile(const std::string& path) {
  StationFile file;
  std::string bytes;
  if (int e = 0; !readWholeFile(path, bytes, &e)) {
    file.error = systemReason(e);
    return file;
  }
  file.readable = true;
  std::set<int> ports;
  int lineNumber = 0;
  int accepted = 0;
  for (const std::string& line : byteLines(bytes)) {
    ++lineNumber;
    // Lines under 4 bytes do not use up any of the eight slots; only non-blank ones are reported.
    if (line.size() < 4) {
      if (!blank(line))
        file.warnings.push_back(at(lineNumber) + "fewer than 4 characters, skipped");
      continue;
    }
    // The ninth counted line stops reading, whether or not the earlier lines had usable ports.
    if (accepted == kMaxStations) {
      file.warnings.push_back(at(lineNumber) +
                              "more than 8 stations: the rest of the file is not read");
      break;
    }
    ++accepted;  // the gateway gives every such line a slot, usable or not
    StationLine s;
    s.lineNumber = lineNumber;
    s.text = line;
    s.number = isDigit(line[0]) ? line[0] - '0' : 0;
    if (!isDigit(line[0]))
      file.warnings.push_back(at(lineNumber) + "station number is not a digit, taken as 0");
    // Offset 5 is the sixth byte; a line of exactly 5 bytes has nothing there and yields 0, so no
    // device.
    long port = line.size() > 5 ? leadingNumber(std::string_view(line).substr(5)) : 0;
    if (port <= 0) {
      file.warnings.push_back(at(lineNumber) +
                              "no port number from the 6th byte on: no device, not simulated");
      continue;
    }
    // Only the first line naming a port is simulated; the repeat has still used up a slot.
    if (!ports.insert(static_cast<int>(port)).second) {
      file.warnings.push_back(at(lineNumber) + "port " + std::to_string(port) +
                              " is listed twice, not simulated again");
      continue;
    }
    s.port = static_cast<int>(port);
    file.stations.push_back(std::move(s));
  }
  return file;
}

HandsetFile readHandsetFile(const std::string& path) {
  HandsetFile file;
  std::string bytes;
  if (int e = 0; !readWholeFile(path, bytes, &e)) {
    file.error = systemReason(e);
    return file;
  }
  file.readable = true;
  std::set<int> numbers;
  int lineNumber = 0;
  int counted = 0;
  for (const std::string& line : byteLines(bytes)) {
    ++lineNumber;
    if (line.size() < 5) {
      if (!blank(line))
        file.warnings.push_back(at(lineNumber) + "fewer than 5 characters, skipped");
      continue;
    }
    if (counted == kMaxHandsetLines) {
      file.warnings.push_back(at(lineNumber) +
                              "more than 80 handset lines: the rest of the file is not read");
      break;
    }
    // Duplicates are checked after counting, so a repeated number still uses one of the 80 lines.
    ++counted;
    HandsetLine h;
    h.lineNumber = lineNumber;
    // The number comes from the first three bytes and is narrowed to 8 bits, so 300 becomes 44.
    h.number = static_cast<uint8_t>(leadingNumber(std::string_view(line).substr(0, 3)));
    int digit = isDigit(line[4]) ? line[4] - '0' : 0;
    if (!isDigit(line[4]))
      file.warnings.push_back(at(lineNumber) + "station digit is not a digit, taken as 0");
    // Digits 1 to 8 map to stations 0 to 7; '0' or a non-digit gives -1, and '9' gives 0.
    h.stationNumber = digit - 1 > 7 ? 0 : digit - 1;
    if (!numbers.insert(h.number).second) {
      file.warnings.push_back(at(lineNumber) + "handset " + std::to_string(h.number) +
                              " is listed again, ignored");
      continue;
    }
    file.handsets.push_back(h);
  }
  return file;
}

}  // namespace txfile::sim

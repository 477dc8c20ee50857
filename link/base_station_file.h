#pragma once
// The base-station file TXT/基站.txt: one station per line, bytes as they are (no character
// set is decoded). Character 1 is the station number (a digit; anything else is 0),
// characters 2-5 are free text shown to the operator, and from character 6 on, after
// leading blanks and a sign, come the decimal digits of the serial port number (none is 0). Lines
// of fewer than 4 characters are skipped; at most 8 lines are taken and the rest is not read.
// A byte-order mark before the first line is skipped.
//
// What does not look right is named (LineNote) without changing what is taken: a line that
// is skipped and not blank, a station number that is not a digit, a line without a port
// number (it still takes its slot, and its port 0 fails to open), lines after the eighth
// station, and a file without any station line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_report.h"
#include "link/slot_table.h"

namespace txfile {

inline constexpr std::string_view kBaseStationFileName = "基站.txt";

struct BaseStationLine {
  std::string raw;        // the whole line, without its line end
  int stationNumber = 0;  // 0-9
  int portNumber = 0;     // the full value; the slot table keeps its low byte
  int lineNumber = 0;     // its line in the file, from 1 (0: not read from a file)
};

// One line (without its line end); nullopt when it is too short to describe a station.
std::optional<BaseStationLine> parseBaseStationLine(std::string_view line);

// The accepted lines of the file's bytes (TextLines), at most kStationSlots; what does not
// look right goes to `notes` when given.
std::vector<BaseStationLine> parseBaseStationText(std::string_view text,
                                                  std::vector<LineNote>* notes = nullptr);

// Reads the file at `path`; nullopt when it cannot be opened, with the system's reason in
// `error` when given.
std::optional<std::vector<BaseStationLine>> readBaseStationFile(
    const std::string& path, std::vector<LineNote>* notes = nullptr, int* error = nullptr);

}  // namespace txfile

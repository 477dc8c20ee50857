#pragma once
// The two device files of the exchange directory, read as the gateway reads them: byte
// lines (LF ends a line, a CR before it is dropped), every position counted in bytes.
//   TXT/基站.txt    station digit, 4 free bytes, port number from the 6th byte
//   TXT/点菜机.txt  3-digit handset number, separator, station digit (minus one)

#include <string>
#include <vector>

namespace txfile::sim {

inline constexpr int kMaxStations = 8;
inline constexpr int kMaxHandsetLines = 80;

struct StationLine {
  int lineNumber = 0;
  int number = 0;  // the first byte's digit value, 0 for a non-digit
  int port = 0;    // 0 when the line holds no port number
  std::string text;
};

struct HandsetLine {
  int lineNumber = 0;
  int number = 0;         // 0-255
  int stationNumber = 0;  // the digit minus one; -1 matches no station
};

struct DeviceFile {
  bool readable = false;
  std::string error;                  // why it could not be read
  std::vector<std::string> warnings;  // lines skipped or taken in an odd way
};

struct StationFile : DeviceFile {
  std::vector<StationLine> stations;  // at most 8, in file order
};

struct HandsetFile : DeviceFile {
  std::vector<HandsetLine> handsets;  // distinct numbers, in file order
};

StationFile readStationFile(const std::string& path);
HandsetFile readHandsetFile(const std::string& path);

// Split at LF with a CR before it dropped; a last line without LF counts.
std::vector<std::string> byteLines(const std::string& bytes);

}  // namespace txfile::sim

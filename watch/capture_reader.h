#pragma once
// Reads the gateway's capture files (capture_records.h) back: the station interfaces and the
// host link found by their names, and every packet of theirs with its file, its packet number,
// its time, its direction and, on the host link, the host record it holds. Files rotated from
// one run are read one after another as one timeline: an interface that opens each of them is
// one station. A capture from another version of the gateway is read as long as its blocks
// and interface names are; interfaces that are not the gateway's (a capture made with other
// tools) are left out with a warning.
//
// What cannot be read is said with the file and the byte offset: a foreign or corrupt file,
// or one without a station or the host link, is an error; a file cut short inside a block is
// read up to its last whole block, with a warning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/capture_records.h"
#include "watch/pcapng_reader.h"

namespace txfile::watch {

struct CapturedPacket {
  size_t file = 0;      // index into Capture::files
  uint64_t number = 0;  // the packet's number in its file, as Wireshark shows it
  uint64_t timeNs = 0;  // since 1970-01-01 UTC
  int station = -1;     // index into Capture::stations; -1 for the host link
  Direction direction = Direction::kInbound;
  std::string bytes;               // station packets: the line's bytes
  std::string comment;             // a station packet without bytes: the port event
  uint64_t lostBefore = 0;         // packets the capture lost just before this one (epb_dropcount)
  bool cut = false;                // shorter than it was (the capture kept only its first bytes)
  std::optional<HostRecord> host;  // host link packets
};

struct Capture {
  std::vector<std::string> files;          // as named to readCapture()
  std::vector<std::string> applications;   // shb_userappl of every section ("txfile 1.4.0")
  std::vector<StationInterface> stations;  // in the order first described
  bool hostLink = false;
  std::string exchangeDirectory;        // the site's, as its host link interface names it
  std::vector<CapturedPacket> packets;  // in the files' order, each file's in its own
  std::vector<std::string> warnings;    // what was left out, and why
};

struct CaptureFile {
  std::string name;        // for messages
  std::string_view bytes;  // the whole file
};

// The capture the files hold, one after another, or nullopt with *error saying which file is
// at fault where ("day.pcapng at byte 1234: ...").
std::optional<Capture> readCapture(const std::vector<CaptureFile>& files, std::string* error);
// The same for files on the disk, by path; a file that cannot be read is an error too.
std::optional<Capture> readCaptureFiles(const std::vector<std::string>& paths, std::string* error);

}  // namespace txfile::watch

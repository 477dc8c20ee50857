/*
 * Turns the bytes of one or more capture files into one Capture. readCaptureFiles loads each path,
 * readCapture walks the files in the order given, and readFile runs a PcapngReader over each,
 * mapping its interfaces through a fresh InterfaceMap. Station interfaces are merged across files
 * by station, port and slot, so one station's packets in rotated files share one index. Packets of
 * foreign interfaces, host packets that do not decode and station packets without a direction
 * become warnings; only a fault other than a cut-short file ends the read.
 */
#include "watch/capture_reader.h"

#include <algorithm>

#include "common/file_report.h"
#include "common/text_lines.h"

namespace txfile::watch {
namespace {

// These kinds sit beside station indexes, which are 0 or more; kHostLink matches
// CapturedPacket::station's -1 for the host link.
constexpr int kHostLink = -1;
constexpr int kNotOurs = -2;
// This is the pcapng epb_flags direction field: 1 inbound, 2 outbound, 0 not known.
constexpr uint32_t kDirectionBits = 3;

std::string where(const std::string& file, const PcapngPacket& p) {
  return file + " packet " + std::to_string(p.number) + " (byte " + std::to_string(p.offset) + ")";
}

// What one file's interfaces are to the capture: a station's index, kHostLink or kNotOurs.
class InterfaceMap {
 public:
  InterfaceMap(Capture& capture, const std::string& file) : capture_(capture), file_(file) {}

  // Classifies, in order, each interface the reader has met since the last call, since interfaces
  // may be described anywhere before their packets; each one is classified, and warned about,
  // once.
  int of(const PcapngReader& reader, size_t interface) {
    while (kinds_.size() < reader.interfaces().size())
      kinds_.push_back(classify(reader.interfaces()[kinds_.size()], kinds_.size()));
    return kinds_[interface];
  }

 private:
  int classify(const PcapngInterface& i, size_t index) {
    if (i.linkType == kStationLinkType) {
      if (auto s = parseStationInterface(i.name, i.description)) return stationIndex(*s);
    } else if (i.linkType == kHostLinkLinkType) {
      if (auto dir = parseHostLinkInterface(i.name, i.description)) {
        // The exchange directory comes from the first host link interface met; a later one's is
        // ignored.
        if (!capture_.hostLink) capture_.exchangeDirectory = *dir;
        capture_.hostLink = true;
        return kHostLink;
      }
    }
    capture_.warnings.push_back(file_ + ": interface " + std::to_string(index) + " (\"" + i.name +
                                "\", link type " + std::to_string(i.linkType) +
                                ") is not the gateway's; its packets are left out");
    return kNotOurs;
  }

  // The device path is not compared, so a station whose port moved to another device keeps its
  // index: "station 2 COM4" in slot 1, seen in two files, maps both to the same entry.
  int stationIndex(const StationInterface& s) {
    auto& all = capture_.stations;
    auto same = [&](const StationInterface& o) {
      return o.stationNumber == s.stationNumber && o.portNumber == s.portNumber && o.slot == s.slot;
    };
    auto found = std::find_if(all.begin(), all.end(), same);
    if (found != all.end()) return static_cast<int>(found - all.begin());
    all.push_back(s);
    return static_cast<int>(all.size() - 1);
  }

  Capture& capture_;
  const std::string& file_;
  std::vector<int> kinds_;
};

// Reads one file's packets into the capture; false with *error set at a fault that ends it.
bool readFile(const CaptureFile& file, size_t index, Capture& capture, std::string* error) {
  PcapngReader reader(file.bytes);
  InterfaceMap interfaces(capture, file.name);
  // Kept per file: a packet without a timestamp takes the previous packet's time in the same file,
  // or 0 when it is the file's first.
  uint64_t lastTime = 0;
  while (auto p = reader.next()) {
    const int kind = interfaces.of(reader, p->interface);
    if (kind == kNotOurs) continue;
    CapturedPacket c;
    c.file = index;
    c.number = p->number;
    c.timeNs = p->hasTimestamp ? p->timestampNs : lastTime;
    lastTime = c.timeNs;
    c.station = kind;
    c.lostBefore = p->dropCount;
    c.cut = p->data.size() < p->originalLength;
    if (!p->comments.empty()) c.comment.assign(p->comments.front());
    const uint32_t direction = p->flags & kDirectionBits;
    if (kind == kHostLink) {
      c.host = decodeHostRecord(p->data);
      if (!c.host) {
        capture.warnings.push_back(where(file.name, *p) + ": not a host record; left out");
        continue;
      }
      c.direction = hostRecordDirection(c.host->kind);
    } else {
      if (direction != 1 && direction != 2) {
        capture.warnings.push_back(where(file.name, *p) +
                                   ": a station packet without its direction; left out");
        continue;
      }
      c.direction = static_cast<Direction>(direction);
      c.bytes.assign(p->data);
    }
    capture.packets.push_back(std::move(c));
  }
  capture.applications.insert(capture.applications.end(), reader.applications().begin(),
                              reader.applications().end());
  // Applications are taken before the fault is looked at. A cut-short file keeps what was read;
  // any other fault makes readCapture return nullopt.
  if (const auto& e = reader.error()) {
    if (!e->truncated) {
      *error = file.name + " " + e->text();
      return false;
    }
    capture.warnings.push_back(file.name + " " + e->text() + "; read up to there");
  }
  return true;
}

}  // namespace

std::optional<Capture> readCapture(const std::vector<CaptureFile>& files, std::string* error) {
  Capture capture;
  for (size_t i = 0; i < files.size(); ++i) {
    // The name goes in first, so its index is the `index` that readFile stamps on each packet.
    capture.files.push_back(files[i].name);
    if (!readFile(files[i], i, capture, error)) return std::nullopt;
  }
  if (capture.stations.empty() && !capture.hostLink) {
    *error = (files.size() == 1 ? files[0].name + " holds" : std::string("the files hold")) +
             " no interface of the gateway's capture (a station \"station <n> COM<p>\" or "
             "the \"host link\")";
    return std::nullopt;
  }
  return capture;
}

std::optional<Capture> readCaptureFiles(const std::vector<std::string>& paths, std::string* error) {
  // Sized once and never grown: each CaptureFile holds a view into its string, which a
  // reallocation could leave dangling.
  std::vector<std::string> contents(paths.size());
  std::vector<CaptureFile> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (int e = 0; !readWholeFile(paths[i], contents[i], &e)) {
      *error = "cannot read " + paths[i] + ": " + systemReason(e);
      return std::nullopt;
    }
    files.push_back({paths[i], contents[i]});
  }
  return readCapture(files, error);
}

}  // namespace txfile::watch

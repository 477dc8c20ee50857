#pragma once
// The capture's writer: one thread that takes the packets out of the ring, encodes each as a
// whole pcapng block and writes them to the capture files, rotating them at the size limit.
// Every file begins with its own section header, all interface blocks and the last copy of
// each site file (a packet pushed as a site file: the start-up files and the tables), so that
// each file reads alone. The thread sleeps while the ring is empty, and runs at a lower
// priority than the ports' monitors.
//
// A write that fails (a full disk, a removed folder) ends the capture: the failure is told
// once, packets are no longer taken in, and the gateway runs on.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "watch/capture_files.h"
#include "watch/capture_ring.h"

namespace txfile::watch {

class CaptureWriter {
 public:
  static constexpr size_t kDefaultRingBytes = size_t{4} << 20;

  struct Interface {
    uint16_t linkType = 0;
    std::string name;
    std::string description;
  };
  struct Settings {
    std::string path;
    uint64_t sizeLimit = 0;             // bytes a file; 0: one file without a limit
    uint32_t keep = 0;                  // files kept; 0: all
    std::vector<Interface> interfaces;  // numbered from 0: a packet's interfaceId
    std::string application;            // shb_userappl
    size_t ringBytes = kDefaultRingBytes;
    // Writer thread, once: the file at `path` could not be written (errno); capturing ends.
    std::function<void(const std::string& path, int error)> failed;
  };

  explicit CaptureWriter(Settings settings);
  ~CaptureWriter();  // stop()
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Creates the first file, writes its head and starts the thread. 0, or errno when the file
  // cannot be made (nothing is started then).
  int start();
  // Where producers put their packets; valid as long as this object.
  CaptureRing& ring() { return ring_; }
  // Takes nothing more, writes what is queued, closes the file and ends the thread. Idempotent.
  void stop();

 private:
  struct SiteFile {
    std::string name;
    uint32_t interfaceId = 0;
    uint64_t timestampNs = 0;
    Direction direction = Direction::kOutbound;
    std::string data;
  };

  void run();
  void put(const CaptureRecord& r);
  void keepSiteFile(const CaptureRecord& r);
  int writeHead();
  void flush();
  void fail(int error);

  const Settings settings_;
  CaptureRing ring_;
  CaptureFiles files_;
  std::thread thread_;
  // Writer thread only.
  std::vector<SiteFile> siteFiles_;
  std::string out_;    // whole blocks not yet written
  std::string block_;  // a block held back while a new file begins
  uint64_t headSize_ = 0;
  bool failed_ = false;
};

}  // namespace txfile::watch

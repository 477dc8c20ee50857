// Fuzz target: the capture reader on any bytes, as a site may send them. The pcapng reader must
// end (at the end or at an error whose offset lies within the file), every packet it gives
// must lie inside the file and name a described interface; what it read, written again with
// the gateway's own block writer, must read back the same. The capture layout on top of it,
// and the replay built from that, must take whatever the reader gave.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "sim/replay_plan.h"
#include "watch/capture_reader.h"
#include "watch/pcapng_blocks.h"
#include "watch/pcapng_reader.h"

namespace {

using namespace txfile::watch;

struct Read {
  std::vector<PcapngPacket> packets;
  std::vector<PcapngInterface> interfaces;
};

Read readAll(std::string_view file) {
  PcapngReader reader(file);
  Read out;
  uint64_t number = 0;
  while (auto p = reader.next()) {
    FUZZ_CHECK(p->interface < reader.interfaces().size());
    FUZZ_CHECK(p->data.data() >= file.data());
    FUZZ_CHECK(p->data.data() + p->data.size() <= file.data() + file.size());
    FUZZ_CHECK(p->offset < file.size());
    FUZZ_CHECK(p->number == ++number);
    out.packets.push_back(std::move(*p));
  }
  if (reader.error()) FUZZ_CHECK(reader.error()->offset <= file.size());
  FUZZ_CHECK(reader.error() || !file.empty());
  out.interfaces = reader.interfaces();
  return out;
}

// What the gateway's writer can say again: packets with a time and a direction.
void checkWrittenAgain(const Read& first) {
  std::string again;
  appendSectionHeader(again, "fuzz");
  for (const PcapngInterface& i : first.interfaces)
    appendInterfaceDescription(again, {i.linkType, i.name, i.description});
  std::vector<const PcapngPacket*> kept;
  for (const PcapngPacket& p : first.packets) {
    const uint32_t direction = p.flags & 3;
    if (!p.hasTimestamp || (direction != 1 && direction != 2)) continue;
    // The writer writes one comment, and none when it is empty.
    if (p.comments.size() > 1 || (p.comments.size() == 1 && p.comments[0].empty())) continue;
    appendEnhancedPacket(
        again,
        {static_cast<uint32_t>(p.interface), p.timestampNs, static_cast<Direction>(direction),
         p.data, p.comments.empty() ? std::string_view{} : p.comments[0], p.dropCount});
    kept.push_back(&p);
  }
  const Read second = readAll(again);
  FUZZ_CHECK(second.packets.size() == kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    const PcapngPacket& a = *kept[k];
    const PcapngPacket& b = second.packets[k];
    FUZZ_CHECK(a.interface == b.interface);
    FUZZ_CHECK(a.timestampNs == b.timestampNs);
    FUZZ_CHECK(a.data == b.data);
    FUZZ_CHECK((a.flags & 3) == b.flags);
    FUZZ_CHECK(a.dropCount == b.dropCount);
    FUZZ_CHECK(a.comments.size() == b.comments.size());
    if (!a.comments.empty() && a.comments[0].size() <= kMaxOptionText)
      FUZZ_CHECK(a.comments[0] == b.comments[0]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  checkWrittenAgain(readAll(file));

  std::string error;
  const auto capture = readCapture({{"input", file}}, &error);
  if (!capture) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const CapturedPacket& p : capture->packets) {
    FUZZ_CHECK(p.station < static_cast<int>(capture->stations.size()));
    FUZZ_CHECK(p.station >= 0 || p.host);
  }
  const txfile::sim::ReplayPlan plan = txfile::sim::planReplay(*capture, 4.0);
  FUZZ_CHECK(plan.stations.size() == capture->stations.size());
  return 0;
}

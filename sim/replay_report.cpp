/*
 * Turns each ReplayDifference into one readable line or into fields of a JSON event. Either form
 * names the capture time, the station, handset and address when they are set, the message and what
 * happened to it, each differing field as captured and as sent, and the capture file and packet.
 * Only a difference marked inCapture names the file, which comes from plan.files by index through
 * at(), so a bad index throws there; a difference the capture does not hold gets "about " before
 * its time instead.
 */
#include "sim/replay_report.h"

#include <chrono>

#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/local_time.h"
#include "sim/handset_message.h"

namespace txfile::sim {

std::string captureTimeText(uint64_t ns) {
  using namespace std::chrono;
  // The nanoseconds since the epoch are converted to the system clock's own tick before being
  // shown as local time.
  return localTimeText(WallTime(duration_cast<system_clock::duration>(nanoseconds(ns))));
}

std::string differenceText(const ReplayDifference& d, const ReplayPlan& plan) {
  std::string out = (d.inCapture ? "" : "about ") + captureTimeText(d.where.timeNs);
  if (d.station >= 0) out += " station " + std::to_string(d.station);
  if (d.handset >= 0) {
    out += std::string(d.station >= 0 ? "," : "") + " handset " + threeDigits(d.handset);
  }
  // An all-zero address stands for none and is left out.
  if (d.address != Address{}) out += " (" + toHex(d.address) + ")";
  out += ": " + d.message + " " + d.what;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDifference& f = d.fields[i];
    out += (i == 0 ? ": " : "; ") + f.field + ": the capture has " + f.captured +
           ", the gateway sent " + f.sent;
  }
  if (d.inCapture)
    out += " [" + plan.files.at(d.where.file) + " packet " + std::to_string(d.where.number) + "]";
  return out;
}

void addDifference(JsonObject& o, const ReplayDifference& d, const ReplayPlan& plan) {
  o.text("capture_time", captureTimeText(d.where.timeNs));
  if (d.station >= 0) o.num("station", d.station);
  if (d.handset >= 0) o.num("handset", d.handset);
  if (d.address != Address{}) o.text("address", toHex(d.address));
  o.text("message", d.message).text("what", d.what);
  std::string fields = "[";
  for (const FieldDifference& f : d.fields) {
    // The string holds only "[" until the first object is added, so every object but the first
    // gets a comma before it.
    if (fields.size() > 1) fields += ',';
    fields += JsonObject()
                  .text("field", f.field)
                  .text("capture", f.captured)
                  .text("gateway", f.sent)
                  .str();
  }
  o.raw("fields", fields + "]");
  if (d.inCapture)
    o.text("file", plan.files.at(d.where.file)).num("packet", static_cast<int64_t>(d.where.number));
}

}  // namespace txfile::sim

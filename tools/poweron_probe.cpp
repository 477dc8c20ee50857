#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>

#include "tools/probes.h"

namespace txfile::probe {
namespace {

constexpr uint8_t kPowerOnRequest = 0x50;
constexpr uint8_t kPowerOnReply = 0x51;

// Type, counter, frame total 1, frame number 1, handset number, then ten characters of
// which the gateway reads the first two ("IS" asks for the answer flag).
std::vector<uint8_t> powerOnRequest(uint8_t counter, uint8_t handset) {
  std::vector<uint8_t> m{kPowerOnRequest, counter, 0, 1, 0, 1, handset};
  for (char c : std::string_view("IS00000000")) m.push_back(static_cast<uint8_t>(c));
  return m;
}

}  // namespace

int runPowerOn(std::vector<ProbeLine>& lines, const ProbeOptions& o) {
  std::mt19937_64 random(o.seed);
  std::uniform_real_distribution<double> gap(o.gapMinMs, o.gapMaxMs);
  std::vector<uint8_t> seqs(lines.size(), 0);
  std::vector<double> samples;
  int lost = 0;
  int silent = 0;  // unanswered requests in a row
  int resent = 0;

  // Every reply gets its acknowledgement, a resent one too, so that no sender keeps
  // repeating a reply into the next measurement.
  auto acknowledge = [&](size_t at, const TimedFrame& f) {
    if (f.frame.kind != sim::kKindData) return;
    lines[at].write(ackFrame(f.frame.seq, f.frame.dst), now() + o.timeoutMs / 1000);
  };

  for (int i = 0; i < o.count; ++i) {
    const int handset = i % o.handsets + 1;
    const size_t li = static_cast<size_t>(handset - 1) % lines.size();
    ProbeLine& line = lines[li];
    if (line.gone()) break;
    const Address from = handsetAddress(handset, o.tag);
    std::vector<uint8_t> frame =
        dataFrame(++seqs[li], from, powerOnRequest(static_cast<uint8_t>(i), handset & 0xFF));
    if (!line.write(frame, now() + o.timeoutMs / 1000)) {
      ++lost;
      continue;
    }
    const double written = now();
    const double deadline = written + o.timeoutMs / 1000;
    double replied = 0;
    while (replied == 0 && waitAndRead(lines, deadline, [&](size_t at, const TimedFrame& f) {
             acknowledge(at, f);
             if (at == li && f.frame.kind == sim::kKindData && f.frame.dst == from &&
                 !f.frame.payload.empty() && f.frame.payload[0] == kPowerOnReply) {
               if (replied == 0)
                 replied = f.firstByte;
               else
                 ++resent;
             }
           })) {
    }
    if (replied == 0) {
      ++lost;
      if (++silent == kGiveUpAfter) break;
      continue;
    }
    silent = 0;
    samples.push_back((replied - written) * 1e6);
    // The pause also takes in whatever is still on its way (a repeated reply).
    const double until = now() + gap(random) / 1000;
    while (waitAndRead(lines, until, [&](size_t at, const TimedFrame& f) {
      acknowledge(at, f);
      if (f.frame.kind == sim::kKindData) ++resent;
    })) {
    }
  }

  std::sort(samples.begin(), samples.end());
  std::printf("requests %zu\nlost %d\nresent_replies %d\n", samples.size(), lost, resent);
  std::printf("p50_us %.1f\np90_us %.1f\np99_us %.1f\nmax_us %.1f\n", quantile(samples, 0.50),
              quantile(samples, 0.90), quantile(samples, 0.99),
              samples.empty() ? 0.0 : samples.back());
  return lost == 0 ? 0 : 1;
}

}  // namespace txfile::probe

/*
 * Measures acknowledgement latency one data frame at a time, taking the lines in turn. Each frame
 * is written, and then waitAndRead is polled until the matching acknowledgement on the same line
 * completes or the time-out passes. Each answered frame adds the microseconds from the end of the
 * write to the read that completed its acknowledgement. The samples are sorted for the printed
 * quantiles.
 */
#include <algorithm>
#include <cstdio>
#include <random>

#include "tools/probes.h"

namespace txfile::probe {
namespace {

// APP_RF_APP_DATA_REQ: a message the gateway takes and ignores, so that what is timed is
// the framing and the acknowledgement and nothing that follows a message.
constexpr uint8_t kIgnoredMessage = 0xD2;

}  // namespace

int runLatency(std::vector<ProbeLine>& lines, const ProbeOptions& o) {
  std::mt19937_64 random(o.seed);
  std::uniform_real_distribution<double> gap(o.gapMinMs, o.gapMaxMs);
  // The payload is the whole frame size less 15 bytes, so the default 32-byte frame carries 17
  // payload bytes; any size below 22 is treated as 22.
  std::vector<uint8_t> payload(static_cast<size_t>(std::max(o.frameBytes, 22) - 15), 0);
  payload[0] = kIgnoredMessage;
  std::vector<uint8_t> seqs(lines.size(), 0);
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(o.count));
  int lost = 0;
  int silent = 0;  // unanswered frames in a row
  int wrong = 0;

  for (int i = 0; i < o.count; ++i) {
    const size_t li = static_cast<size_t>(i) % lines.size();
    ProbeLine& line = lines[li];
    if (line.gone()) break;
    const uint8_t seq = ++seqs[li];
    // The source moves on after each full pass over the lines: with 2 lines and 10 sources, frames
    // 0 and 1 use source 0, frames 2 and 3 use source 1, and frame 20 wraps back to source 0.
    const int source = (i / static_cast<int>(lines.size())) % o.sourcesPerLine;
    const Address from{0xB0, static_cast<uint8_t>(li), o.tag, static_cast<uint8_t>(source)};
    payload[1] = static_cast<uint8_t>(i);
    std::vector<uint8_t> frame = dataFrame(seq, from, payload);

    if (!line.write(frame, now() + o.timeoutMs / 1000)) {
      ++lost;
      continue;
    }
    const double written = now();
    const double deadline = written + o.timeoutMs / 1000;
    double acked = 0;
    while (acked == 0 && waitAndRead(lines, deadline, [&](size_t at, const TimedFrame& f) {
             // Acknowledgements on other lines are ignored. One on this line with another sequence
             // number or address counts as wrong, and the wait goes on until the deadline.
             if (at != li || f.frame.kind != sim::kKindAck) return;
             if (f.frame.seq == seq && f.frame.dst == from && f.frame.src == kOwnAddress)
               acked = f.lastByte;
             else
               ++wrong;
           })) {
    }
    if (acked == 0) {
      ++lost;
      if (++silent == kGiveUpAfter) break;
      continue;
    }
    silent = 0;
    samples.push_back((acked - written) * 1e6);
    // The pause counts from the acknowledgement's arrival, not from now, so the time spent
    // handling the read does not lengthen it.
    sleepUntil(acked + gap(random) / 1000);
  }

  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  int dropped = 0;
  for (const ProbeLine& l : lines) dropped += l.dropped();
  std::printf("frames %zu\nlost %d\nwrong_acks %d\nbad_frames %d\n", samples.size(), lost, wrong,
              dropped);
  std::printf("p50_us %.1f\np90_us %.1f\np99_us %.1f\nmax_us %.1f\nmean_us %.1f\n",
              quantile(samples, 0.50), quantile(samples, 0.90), quantile(samples, 0.99),
              samples.empty() ? 0.0 : samples.back(),
              samples.empty() ? 0.0 : sum / static_cast<double>(samples.size()));
  return lost == 0 ? 0 : 1;
}

}  // namespace txfile::probe

// Fuzz target: a table file (the input) downloaded to a handset. The input is every table
// file of the exchange directory at once, and the version stamp; the download engine loads
// one handset with all ten tables, the handset confirming every frame. Every frame must fit
// in a station frame and carry, in order, the records of its table's lines: each line its
// table's width, cut or padded with spaces, the cut never inside a double-byte character;
// an empty line no bytes but still a record. The handset is told the job succeeded.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/text_lines.h"
#include "common/wall_clock.h"
#include "download/download_engine.h"
#include "download/download_messages.h"
#include "download/download_view.h"
#include "download/table_codes.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_directory.h"
#include "host/exchange_files.h"
#include "host/table_refresh.h"
#include "link/station_frame.h"
#include "protocol/handset_table.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

constexpr uint8_t kHandset = 5;
constexpr int kStation = 1;
constexpr Address kFrom{0x12, 0x34, 0x56, 0x78};

class RecordingRefresh final : public TableRefresh {
 public:
  void requestTableRefresh() override { ++requests; }
  int requests = 0;
};

class RecordingView final : public DownloadView {
 public:
  void setRowText(uint8_t handset, const std::string& text) override {
    FUZZ_CHECK(handset == kHandset);
    last = text;
  }
  void setRowHint(uint8_t handset, const std::string&) override { FUZZ_CHECK(handset == kHandset); }
  void setProgress(uint8_t, int sent, int total) override {
    FUZZ_CHECK(sent >= 0 && sent <= total);
  }
  void setButtons(bool startEnabled, bool) override { ended = startEnabled; }
  std::string last;
  bool ended = false;
};

bool isLead(uint8_t b) {
  return b >= 0x81 && b <= 0xFE;
}

// The record of `line` in a table `width` bytes wide.
void checkRecord(std::string_view line, std::string_view record, size_t width) {
  FUZZ_CHECK(record.size() == width);
  if (line.size() <= width) {
    FUZZ_CHECK(record.substr(0, line.size()) == line);
    FUZZ_CHECK(record.find_first_not_of(' ', line.size()) == std::string_view::npos);
    return;
  }
  FUZZ_CHECK(record.substr(0, width - 1) == line.substr(0, width - 1));
  // The last byte is the line's, unless the line's characters put a lead byte there.
  size_t at = 0;
  while (at < width - 1) at += isLead(static_cast<uint8_t>(line[at])) ? 2 : 1;
  const bool splits = at == width - 1 && isLead(static_cast<uint8_t>(line[at]));
  FUZZ_CHECK(record.back() == (splits ? ' ' : line[width - 1]));
}

void run(const uint8_t* data, size_t size) {
  // Every table file (the version stamp among them) reads as the input.
  static const fuzzing::InputDirectory home([](const ExchangeFiles& files) {
    std::vector<std::string> tables;
    for (const TableCode& code : kTableCodes) tables.push_back(files.tablePath(code.table));
    return tables;
  });
  home.write(data, size);
  std::vector<std::string_view> lines;
  TextLines text(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::string_view line; text.next(line);) lines.push_back(line);

  testing::ManualClock clock;
  testing::FixedWallClock wall(std::tm{});
  testing::RecordingBoxes boxes;
  testing::FakeTimers timers;
  testing::RecordingSender sender;
  RecordingRefresh host;
  RecordingView view;
  ExchangeFiles files(home.path(), boxes, wall);
  HandsetTable handsets;
  handsets.add(kHandset, kStation);
  FUZZ_CHECK(handsets.check(kHandset, kStation, kFrom));
  DownloadEngine engine({sender, handsets, host, files, timers, clock});
  engine.setView(&view);

  DownloadJob job;
  for (const TableCode& code : kTableCodes) job.tableCodes.push_back(code.code);
  job.handsets = {kHandset};
  FUZZ_CHECK(engine.start(job));
  FUZZ_CHECK(host.requests == 1);
  engine.tablesRefreshed();

  // The handset answers every request at once, as it would; the tables go out in job order.
  size_t answered = 0;
  size_t table = 0, line = 0;
  uint16_t expectedFrame = 1;
  while (answered < sender.sent.size()) {
    const testing::SentMessage m = sender.sent[answered++];  // answering sends more
    FUZZ_CHECK(m.slot == kStation && m.to == kFrom);
    const std::vector<uint8_t> bytes = testing::bytesOf(m.text.substr(0, m.text.size() - 8));
    FUZZ_CHECK(bytes.size() >= 7 && bytes.size() <= kMaxSentPayload);
    FUZZ_CHECK(bytes[6] == kHandset);
    const uint16_t total = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    const uint16_t number = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    if (bytes[0] == kFileStartRequest) {
      engine.fileStartConfirmed(kHandset);
    } else if (bytes[0] == kFileTransferRequest) {
      FUZZ_CHECK(bytes.size() >= 9);
      // Tables skipped before this one had no lines: every table here has the input's lines.
      FUZZ_CHECK(!lines.empty() && table < kTableCodes.size());
      const TableCode& code = kTableCodes[table];
      const size_t perFrame = static_cast<size_t>(code.recordsPerFrame);
      const size_t width = static_cast<size_t>(code.recordWidth);
      FUZZ_CHECK(bytes[7] == code.code && number == expectedFrame);
      FUZZ_CHECK(size_t{total} == (lines.size() + perFrame - 1) / perFrame);
      const size_t records = std::min(perFrame, lines.size() - line);
      FUZZ_CHECK(size_t{bytes[8]} == records);
      std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + 9, bytes.size() - 9);
      for (size_t r = 0; r < records; ++r, ++line) {
        if (lines[line].empty()) continue;
        FUZZ_CHECK(rest.size() >= width);
        checkRecord(lines[line], rest.substr(0, width), width);
        rest.remove_prefix(width);
      }
      FUZZ_CHECK(rest.empty());
      engine.fileTransferConfirmed(total, number, kHandset, code.code, 1);
      if (number == total) {
        ++table;
        line = 0;
        expectedFrame = 1;
      } else {
        ++expectedFrame;
      }
    } else {
      FUZZ_CHECK(bytes[0] == kFileEndRequest);
      engine.fileEndConfirmed(kHandset);
    }
  }
  // (An input of more lines than frame numbers count is far beyond the fuzzer's lengths.)
  FUZZ_CHECK(table == (lines.empty() ? 0 : kTableCodes.size()));
  FUZZ_CHECK(view.ended && !engine.hasJob());
  FUZZ_CHECK(view.last == DownloadEngine::kSucceeded);
}

}  // namespace
}  // namespace txfile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  txfile::run(data, size);
  return 0;
}

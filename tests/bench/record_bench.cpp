// Writing the test record of a full test list (80 handsets) as .xls and .csv, and reading
// the .xls back.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "radiotest/biff8_writer.h"
#include "radiotest/csv_writer.h"
#include "support/biff8_reader.h"

namespace txfile {
namespace {

using testing::Biff8ReadResult;
using testing::readBiff8Workbook;

// Builds a record of 80 rows under the header: handset number three digits wide, sent as 1000 + 7h
// and received as sent minus h % 9, each written twice. For h = 10: sent 1070, received 1069, lost
// 1.
TestRecord fullTestList() {
  TestRecord r{std::string(kTestRecordSheetName),
               {"点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数", "丢包率"},
               {}};
  for (int h = 1; h <= 80; ++h) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", h);
    const int sent = 1000 + h * 7, received = sent - h % 9;
    char rate[16];
    // Loss rate as a percentage to two decimals: for h = 10, 1 * 100.0 / 1070 is 0.093..., giving
    // "0.09".
    std::snprintf(rate, sizeof rate, "%.02f", (sent - received) * 100.0 / sent);
    r.rows.push_back({number, std::to_string(sent), std::to_string(sent), std::to_string(received),
                      std::to_string(received), std::to_string(sent - received), rate});
  }
  return r;
}

void BM_WriteXlsRecord(benchmark::State& state) {
  const TestRecord record = fullTestList();
  std::string file;
  for (auto _ : state) {
    writeBiff8Workbook(record, file);
    // Keeps the written bytes observable so the write is not optimised away.
    benchmark::DoNotOptimize(file.data());
  }
  // Counts the last file's size once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_WriteXlsRecord);

void BM_WriteCsvRecord(benchmark::State& state) {
  const TestRecord record = fullTestList();
  std::string file;
  for (auto _ : state) {
    writeCsvRecord(record, file);
    benchmark::DoNotOptimize(file.data());
  }
}
BENCHMARK(BM_WriteCsvRecord);

void BM_ReadXlsRecord(benchmark::State& state) {
  std::string file;
  // The workbook is written once, outside the timed loop, so only the read is measured.
  writeBiff8Workbook(fullTestList(), file);
  for (auto _ : state) {
    Biff8ReadResult read = readBiff8Workbook(file);
    benchmark::DoNotOptimize(read.record.rows.data());
  }
}
BENCHMARK(BM_ReadXlsRecord);

}  // namespace
}  // namespace txfile

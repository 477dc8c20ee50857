#pragma once
// The download engine: loads the chosen handsets, one after another, with the chosen
// tables. Per handset it searches for it (announces the download until it answers), sends
// every table as numbered frames, each confirmed before the next goes out, and closes with
// an end exchange; its progress goes into the handset's row of the download page.
//
// A state machine on the user-interface thread: every step is started by a call (the
// page's start and stop, a confirmation from the dispatcher, the host's refresh answer) or
// by the expiry of its one timer (kDownloadTimer), which is armed for the next deadline
// only. Deadlines are kept from the engine's clock, so late timer expiries never shift the
// schedule. The engine calls the view only while it handles one of those calls, and ends a
// job (enables 开始下载 again) as the last thing it does there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/clock.h"
#include "common/timers.h"
#include "download/download_view.h"
#include "download/table_records.h"
#include "host/exchange_files.h"
#include "host/table_refresh.h"
#include "link/handset_sender.h"
#include "protocol/dispatch_targets.h"
#include "protocol/handset_table.h"

namespace txfile {

// What the page hands over when a job starts; the engine keeps its own copy.
struct DownloadJob {
  std::vector<uint8_t> tableCodes;  // in sending order, code 10 last
  std::vector<uint8_t> handsets;    // in serving order
};

struct DownloadEngineParts {
  HandsetSender& sender;
  const HandsetTable& handsets;
  TableRefresh& host;
  const ExchangeFiles& files;  // the table files' names
  TimerService& timers;
  const Clock& clock;
};

class DownloadEngine final : public DownloadConfirmations {
 public:
  static constexpr int kRefreshWaitMs = 20000;
  static constexpr int kExchangeResendMs = 10000;  // search and end exchange
  static constexpr int kExchangeSends = 5;
  static constexpr int kBlockResendMs = 500;
  static constexpr int kBlockSends = 20;
  // Frame numbers are 16 bits: a table of more frames is not sent.
  static constexpr size_t kMostFrames = 65535;

  // Row texts.
  static constexpr std::string_view kSearching = "正在搜索。。。";
  static constexpr std::string_view kFound = "搜索到此点菜机，开始下载。。。";
  static constexpr std::string_view kSucceeded = "下载成功！";
  static constexpr std::string_view kFailed = "下载失败！";
  static constexpr std::string_view kCancelled = "用户取消！";
  // The row's hint while a handset not heard since start-up is searched for, and after such a
  // search has failed: its address is still unknown, so the search goes out to every handset.
  static constexpr std::string_view kBroadcastSearchHint =
      "程序启动以来未收到过此点菜机的消息，只能以广播地址 FF FF FF FF 搜索：点菜机是否已开机？";

  // Everything in `parts` must outlive the engine.
  explicit DownloadEngine(const DownloadEngineParts& parts);
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  // Where the progress goes; nullptr: nowhere. Row texts and hints are traced either way.
  void setView(DownloadView* view);

  // Starts `job`: asks the host to refresh the tables and waits at most 20 s for its answer
  // before the first handset. False, and nothing happens, while a job is there (running or
  // still finishing after a stop), or when the job names no handset.
  bool start(DownloadJob job);
  // The user pressed 停止下载: the page sets this before it calls stop(), and clears it when
  // it starts a job.
  void setStopRequested(bool requested) { stopRequested_ = requested; }
  // Stops the running job: a search ends at once, a transfer sends no further frame (its
  // end exchange still runs), and the job ends at the next handset. The host's refresh
  // wait and an end exchange go on to their end. Nothing when no job runs.
  void stop();

  // From start() to the job's end, which enables 开始下载 again.
  bool hasJob() const { return step_ != Step::kIdle; }
  // Jobs started and ended since start-up, for the metrics. The event log has a line for each:
  // to how many handsets, which tables, and how it ended.
  uint64_t jobsStarted() const { return jobsStarted_; }
  uint64_t jobsFinished() const { return jobsFinished_; }

  // Expiry of kDownloadTimer.
  void onTimer();
  // The host has rewritten the tables (the host link's answer to the refresh request).
  void tablesRefreshed();
  // The program ends: the job stops where it is, nothing more is sent or shown.
  void shutdown();

  // The dispatcher's confirmations, from registered handsets.
  void fileStartConfirmed(uint8_t handset) override;
  void fileTransferConfirmed(uint16_t frameTotal, uint16_t frameNumber, uint8_t handset,
                             uint8_t tableCode, uint8_t status) override;
  void fileEndConfirmed(uint8_t handset) override;

 private:
  enum class Step { kIdle, kRefresh, kSearch, kTransfer, kEndExchange };

  // The job's handset loop.
  void nextHandset();
  void startSearch();
  void searchDone();
  void startTransfer();
  void nextTable();
  void sendFrame();
  void transferDone();
  void startEndExchange();
  void endJob();
  // The event log's line for the job's end: "download <how>: N of M handsets loaded, K failed".
  void logJobEnd(std::string_view how);

  // The search and the end exchange: one message resent every 10 s.
  void startExchange(Step step);
  void exchangeDue();
  void blockDue();

  void arm(TimePoint due);
  void send();
  // The message's first send; the next is due `interval` after it.
  void sendFirst(Millis interval);
  // Sends again and arms for the send after it, while fewer than `most` sends went out;
  // false when all have.
  bool resendIfLeft(int most, Millis interval);
  int stationSlot(uint8_t handset) const;
  Address address(uint8_t handset) const;
  void rowText(std::string_view text);
  void rowHint(std::string_view hint);
  void progress(int sent, int total);

  const DownloadEngineParts p_;
  DownloadView* view_ = nullptr;

  Step step_ = Step::kIdle;
  DownloadJob job_;
  size_t handsetIndex_ = 0;  // the current handset's place in the job
  uint8_t handset_ = 0;      // the current handset: its row is the current row
  bool running_ = false;
  bool stopRequested_ = false;
  bool handsetFailed_ = false;
  Address startAddress_{};
  // How the job's handsets ended: loaded, or failed (no answer, a refused or unconfirmed
  // frame); the others were cancelled or not reached.
  int loaded_ = 0;
  int failedHandsets_ = 0;
  uint64_t jobsStarted_ = 0;
  uint64_t jobsFinished_ = 0;  // looked up at the start of the handset

  // The message being sent and resent, where to, how often so far.
  std::vector<uint8_t> message_;
  int slot_ = 0;
  Address to_{};
  int sends_ = 0;
  TimePoint stepStart_{};
  TimePoint due_{};

  // The transfer: the job's tables as read for this handset, the one being sent, and the
  // awaited block.
  std::vector<TableFile> tables_;
  size_t tableIndex_ = 0;
  size_t frames_ = 0;       // of the current table
  size_t frameNumber_ = 0;  // the awaited frame, from 1
  int framesSent_ = 0;
  int framesTotal_ = 0;
  bool blockAwaited_ = false;
};

}  // namespace txfile

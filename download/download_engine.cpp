/*
 * Runs one download job as a chain of steps driven by confirmations and a single timer. A table
 * refresh from the host comes first. Then each handset gets a search (file-start request), a
 * transfer of each table's frames and an end exchange (file-end request). step_ records what is
 * awaited, and the confirmation handlers check it and the handset before acting, so late or
 * foreign answers change nothing. Each step sends message_ at once and resends it on
 * kDownloadTimer until its send count runs out.
 */
#include "download/download_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "common/event_log.h"
#include "common/trace.h"
#include "download/download_messages.h"
#include "download/table_codes.h"

namespace txfile {
namespace {

constexpr std::string_view kFileText = "下载文件：";
constexpr std::string_view kFrameText = "。当前帧：";

// With TXFILE_TRACE=1 the rows' texts and hints go to standard error too, so the demo and an
// integrator can follow a download without the window.
void traceRow(uint8_t handset, std::string_view text) {
  if (!traceEnabled()) return;
  char number[8];
  // %03d pads the number to three digits, so handset 7 prints as "007".
  std::snprintf(number, sizeof number, "%03d", handset);
  traceLine(std::string("download ") + number + " " + std::string(text));
}

std::string tableList(const std::vector<uint8_t>& codes) {
  std::string text;
  for (uint8_t c : codes)
    if (const std::optional<TableCode> code = tableCode(c))
      text += (text.empty() ? "" : ", ") + ExchangeFiles::tableFileName(code->table);
  return text;
}

size_t framesOf(size_t lines, int recordsPerFrame) {
  const size_t g = static_cast<size_t>(recordsPerFrame);
  // Rounds up: 25 lines at 10 records per frame give 3 frames, and 0 lines give 0.
  return (lines + g - 1) / g;
}

}  // namespace

DownloadEngine::DownloadEngine(const DownloadEngineParts& parts) : p_(parts) {}

void DownloadEngine::setView(DownloadView* view) {
  view_ = view;
}

bool DownloadEngine::start(DownloadJob job) {
  // A start while a job runs, or a job without handsets, is refused and changes nothing.
  if (step_ != Step::kIdle || job.handsets.empty()) return false;
  job_ = std::move(job);
  running_ = true;
  handsetFailed_ = false;
  handsetIndex_ = 0;
  loaded_ = 0;
  failedHandsets_ = 0;
  ++jobsStarted_;
  logEvent(EventLevel::kInfo, "download started: " + handsetCountText(job_.handsets.size()) + " (" +
                                  handsetNumbersText(job_.handsets) + "), tables " +
                                  tableList(job_.tableCodes));
  handset_ = job_.handsets.front();
  step_ = Step::kRefresh;
  p_.host.requestTableRefresh();
  // The wait is bounded: tablesRefreshed() or the timer, whichever comes first, moves on to the
  // first handset.
  arm(p_.clock.now() + Millis(kRefreshWaitMs));
  return true;
}

void DownloadEngine::tablesRefreshed() {
  if (step_ != Step::kRefresh) return;  // no job is waiting: the answer changes nothing here
  nextHandset();
}

void DownloadEngine::stop() {
  if (!running_) return;
  running_ = false;
  switch (step_) {
    case Step::kSearch:
      // With running_ now false, searchDone() ends the job without an end exchange.
      searchDone();
      break;
    case Step::kTransfer:
      // transferDone() still runs this handset's end exchange; its confirmation then reaches
      // nextHandset(), which ends the job because running_ is false.
      blockAwaited_ = false;
      transferDone();
      break;
    default:
      break;  // the refresh wait and an end exchange run on; the job ends after them
  }
}

void DownloadEngine::shutdown() {
  p_.timers.stop(kDownloadTimer);
  // Only a job under way is logged as ended, and the buttons are not touched.
  if (step_ != Step::kIdle) logJobEnd("ended by the program's end");
  running_ = false;
  step_ = Step::kIdle;
  tables_.clear();
}

void DownloadEngine::onTimer() {
  p_.timers.stop(kDownloadTimer);
  if (step_ == Step::kIdle) return;
  // An expiry that comes before due_ is re-armed for the time still left.
  if (p_.clock.now() < due_) {
    arm(due_);
    return;
  }
  switch (step_) {
    case Step::kRefresh:
      nextHandset();  // the host did not answer: the tables as they are
      break;
    case Step::kSearch:
    case Step::kEndExchange:
      exchangeDue();
      break;
    case Step::kTransfer:
      blockDue();
      break;
    case Step::kIdle:
      break;
  }
}

void DownloadEngine::nextHandset() {
  if (handsetIndex_ >= job_.handsets.size()) {
    endJob();
    return;
  }
  handset_ = job_.handsets[handsetIndex_++];
  handsetFailed_ = false;
  startAddress_ = address(handset_);
  // handset_ moves on before this check, so endJob()'s cancelled row goes to the handset that
  // would have come next.
  if (!running_) {
    endJob();
    return;
  }
  startSearch();
}

void DownloadEngine::startSearch() {
  rowText(kSearching);
  // A handset with no known address is searched at kUnknownAddress, and its row shows the
  // broadcast hint.
  rowHint(startAddress_ == kUnknownAddress ? kBroadcastSearchHint : "");
  fileStartRequest(message_, handset_, job_.tableCodes);
  startExchange(Step::kSearch);
}

void DownloadEngine::startExchange(Step step) {
  step_ = step;
  // Slot and address are taken at the start of each exchange, and every resend reuses them.
  slot_ = stationSlot(handset_);
  to_ = startAddress_;
  sendFirst(Millis(kExchangeResendMs));
}

void DownloadEngine::exchangeDue() {
  if (resendIfLeft(kExchangeSends, Millis(kExchangeResendMs))) return;
  // The handset never answered: no transfer and no end exchange after a search.
  p_.timers.stop(kDownloadTimer);
  // The failure is counted here because no end exchange, and so no fileEndConfirmed(), follows a
  // failed search.
  ++failedHandsets_;
  rowText(kFailed);
  nextHandset();
}

void DownloadEngine::fileStartConfirmed(uint8_t handset) {
  // A confirmation from another handset, or one that arrives after the search was given up, is
  // ignored.
  if (step_ != Step::kSearch || handset != handset_) return;
  rowText(kFound);
  rowHint("");
  searchDone();
}

void DownloadEngine::searchDone() {
  p_.timers.stop(kDownloadTimer);
  if (!running_) {
    endJob();
    return;
  }
  // When the stop flag is set but the job still runs, the transfer is skipped and only the end
  // exchange runs.
  if (stopRequested_) {
    startEndExchange();
    return;
  }
  startTransfer();
}

void DownloadEngine::startTransfer() {
  step_ = Step::kTransfer;
  // The search's answer has renewed the handset's address and station where it moved.
  slot_ = stationSlot(handset_);
  to_ = address(handset_);
  // There is one TableFile for each code, in job_.tableCodes order, so tableIndex_ addresses both.
  tables_.assign(job_.tableCodes.size(), TableFile());
  framesTotal_ = 0;
  for (size_t k = 0; k < job_.tableCodes.size(); ++k) {
    const std::optional<TableCode> code = tableCode(job_.tableCodes[k]);
    if (!code) continue;
    tables_[k].load(p_.files.tablePath(code->table));  // one that cannot be read has no line
    // A table counts at most kMostFrames + 1 frames toward the total; such a table fails in
    // nextTable() before any of its frames is sent.
    framesTotal_ += static_cast<int>(
        std::min(framesOf(tables_[k].lineCount(), code->recordsPerFrame), kMostFrames + 1));
  }
  framesSent_ = 0;
  tableIndex_ = 0;
  nextTable();
}

void DownloadEngine::nextTable() {
  for (; tableIndex_ < tables_.size(); ++tableIndex_) {
    const std::optional<TableCode> code = tableCode(job_.tableCodes[tableIndex_]);
    const size_t lines = tables_[tableIndex_].lineCount();
    if (!code || lines == 0) continue;  // skipped without a word; it still counts in k
    rowText(std::string(kFileText) + ExchangeFiles::tableFileName(code->table));
    frames_ = framesOf(lines, code->recordsPerFrame);
    // A table of too many frames fails the whole handset, and its later tables are not sent, but
    // the end exchange still runs.
    if (frames_ > kMostFrames) {
      handsetFailed_ = true;
      transferDone();
      return;
    }
    frameNumber_ = 1;
    sendFrame();
    return;
  }
  transferDone();
}

void DownloadEngine::sendFrame() {
  const uint8_t code = job_.tableCodes[tableIndex_];
  const TableCode table = *tableCode(code);
  const TableFile& file = tables_[tableIndex_];
  const size_t g = static_cast<size_t>(table.recordsPerFrame);
  const size_t first = (frameNumber_ - 1) * g;
  const size_t records = std::min(g, file.lineCount() - first);

  // Message layout: the download head with frame total and number, then the table code, the record
  // count, and each record at recordWidth.
  downloadHead(message_, kFileTransferRequest, static_cast<uint16_t>(frames_),
               static_cast<uint16_t>(frameNumber_), handset_);
  message_.push_back(code);
  message_.push_back(static_cast<uint8_t>(records));
  for (size_t i = first; i < first + records; ++i)
    appendRecord(file.line(i), static_cast<size_t>(table.recordWidth), message_);

  rowText(std::string(kFileText) + ExchangeFiles::tableFileName(table.table) + "(" +
          std::to_string(tableIndex_ + 1) + "/" + std::to_string(job_.tableCodes.size()) + ")" +
          std::string(kFrameText) + std::to_string(frameNumber_) + "/" + std::to_string(frames_));
  // framesSent_ counts each frame once, because resends go through blockDue() and not through
  // here.
  progress(++framesSent_, framesTotal_);
  // This lets fileTransferConfirmed() accept one confirmation for this frame and no more.
  blockAwaited_ = true;
  sendFirst(Millis(kBlockResendMs));
}

void DownloadEngine::blockDue() {
  if (resendIfLeft(kBlockSends, Millis(kBlockResendMs))) return;
  // 20 sends without a confirmation: the handset fails, its end exchange still runs.
  blockAwaited_ = false;
  handsetFailed_ = true;
  transferDone();
}

void DownloadEngine::fileTransferConfirmed(uint16_t frameTotal, uint16_t frameNumber,
                                           uint8_t handset, uint8_t tableCode, uint8_t status) {
  if (stopRequested_ || step_ != Step::kTransfer || !blockAwaited_) return;
  // Handset, table code, frame total and frame number must all match the frame last sent, so an
  // answer to an earlier frame is ignored.
  if (handset != handset_ || tableCode != job_.tableCodes[tableIndex_] || frameTotal != frames_ ||
      frameNumber != frameNumber_)
    return;
  blockAwaited_ = false;
  p_.timers.stop(kDownloadTimer);
  // Status 0 is a refusal: the handset fails and goes straight to its end exchange.
  if (status == 0) {
    handsetFailed_ = true;
    rowText(kFailed);
    transferDone();
    return;
  }
  // Example: with frames_ 3, confirming frame 3 makes frameNumber_ 4, which moves on to the next
  // table.
  if (++frameNumber_ <= frames_) {
    sendFrame();
    return;
  }
  ++tableIndex_;
  nextTable();
}

void DownloadEngine::transferDone() {
  p_.timers.stop(kDownloadTimer);
  // (0, 0) clears the row's progress.
  progress(0, 0);
  tables_.clear();
  startEndExchange();
}

void DownloadEngine::startEndExchange() {
  fileEndRequest(message_, handset_);
  startExchange(Step::kEndExchange);
}

void DownloadEngine::fileEndConfirmed(uint8_t handset) {
  if (step_ != Step::kEndExchange || handset != handset_) return;
  p_.timers.stop(kDownloadTimer);
  if (!stopRequested_) (handsetFailed_ ? failedHandsets_ : loaded_) += 1;  // else: cancelled
  // A cancelled handset shows as cancelled even if it also failed.
  rowText(stopRequested_ ? kCancelled : handsetFailed_ ? kFailed : kSucceeded);
  nextHandset();
}

void DownloadEngine::endJob() {
  p_.timers.stop(kDownloadTimer);
  step_ = Step::kIdle;
  running_ = false;
  tables_.clear();
  // A cancel or failure overwrites the last row, while a success leaves that row as it was.
  if (stopRequested_) {
    rowText(kCancelled);
  } else if (handsetFailed_) {
    rowText(kFailed);
  }
  logJobEnd(stopRequested_ ? "stopped by the operator" : "finished");
  // Enables 开始下载 again and disables 停止下载.
  if (view_) view_->setButtons(true, false);
}

void DownloadEngine::logJobEnd(std::string_view how) {
  ++jobsFinished_;
  logEvent(EventLevel::kInfo, "download " + std::string(how) + ": " + std::to_string(loaded_) +
                                  " of " + handsetCountText(job_.handsets.size()) + " loaded, " +
                                  std::to_string(failedHandsets_) + " failed");
}

void DownloadEngine::arm(TimePoint due) {
  due_ = due;
  // Rounding up keeps the period from falling short of due; a due time already past gives 0.
  const auto left = std::chrono::ceil<Millis>(due - p_.clock.now()).count();
  p_.timers.start(kDownloadTimer, static_cast<int>(std::max<long long>(0, left)));
}

void DownloadEngine::send() {
  ++sends_;
  p_.sender.sendToHandset(slot_, message_, to_);
}

void DownloadEngine::sendFirst(Millis interval) {
  sends_ = 0;
  stepStart_ = p_.clock.now();
  send();
  // Send k of this step is due at stepStart_ plus k intervals.
  arm(stepStart_ + interval);
}

bool DownloadEngine::resendIfLeft(int most, Millis interval) {
  if (sends_ >= most) return false;
  send();
  // Sends keep their schedule from the step's start, however late a timer fired.
  arm(stepStart_ + interval * sends_);
  return true;
}

int DownloadEngine::stationSlot(uint8_t handset) const {
  const HandsetRecord* r = p_.handsets.find(handset);
  // A handset missing from the list is sent through slot 0.
  return r ? r->slot : 0;
}

Address DownloadEngine::address(uint8_t handset) const {
  const HandsetRecord* r = p_.handsets.find(handset);
  return r ? r->address : kUnknownAddress;
}

void DownloadEngine::rowText(std::string_view text) {
  if (view_) view_->setRowText(handset_, std::string(text));
  traceRow(handset_, text);
}

void DownloadEngine::rowHint(std::string_view hint) {
  if (view_) view_->setRowHint(handset_, std::string(hint));
  // An empty hint clears the view's hint but is not traced.
  if (!hint.empty()) traceRow(handset_, "hint: " + std::string(hint));
}

void DownloadEngine::progress(int sent, int total) {
  if (view_) view_->setProgress(handset_, sent, total);
}

}  // namespace txfile

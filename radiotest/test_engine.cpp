/*
 * Runs the handset link test and keeps its result list. fillList builds one row per handset, and
 * startTest gives each ticked online handset a place in the rotation. runRound sends one frame to
 * the next handset in that rotation and starts the round timer, so only one frame is outstanding
 * at a time. testConfirmed or roundTimerExpired then updates the counts and calls runRound again.
 * setCell keeps rows_ and the view equal, and record() exports rows_. testRequest answers
 * requests, and linkTest tracks the incoming link-test words.
 */
#include "radiotest/test_engine.h"

#include <algorithm>
#include <cstdio>

#include "common/big_endian.h"
#include "common/decimal.h"
#include "common/event_log.h"
#include "radiotest/radiotest_box_texts.h"

namespace txfile {
namespace {

// Column 0 holds the handset number, and the counts start at column 1.
constexpr int kSendSequenceColumn = 1;
constexpr int kSentTotalColumn = 2;
constexpr int kReceivedSequenceColumn = 3;
constexpr int kReceivedTotalColumn = 4;
constexpr int kLostColumn = 5;
constexpr int kLossRateColumn = 6;

std::string handsetText(uint8_t number) {
  char buf[8];
  // Handset 7 shows as "007", which rowOf reads back with decimalValue.
  std::snprintf(buf, sizeof buf, "%03d", number);
  return buf;
}

std::string rateText(double rate) {
  char buf[64];
  // Two decimals: 1 lost of 3 sent shows as "33.33".
  std::snprintf(buf, sizeof buf, "%.02f", rate);
  return buf;
}

}  // namespace

TestEngine::TestEngine(const Parts& parts)
    : handsets_(parts.handsets),
      sender_(parts.sender),
      sequence_(parts.sequence),
      timers_(parts.timers),
      boxes_(parts.boxes) {}

void TestEngine::fillList() {
  rows_.clear();
  for (uint8_t number : handsets_.numbersInListOrder()) {
    std::array<std::string, kTestListColumns> row;
    row.fill("0");
    row[0] = handsetText(number);
    rows_.push_back(std::move(row));
  }
}

void TestEngine::startTest(const std::vector<uint8_t>& tickedHandsets) {
  // 开始测试 is disabled while a test runs.
  if (running_) return;
  if (tickedHandsets.empty()) {
    boxes_.show(testStartBox(TestStartProblem::kNothingTicked));
    return;
  }
  uint8_t order = 0;
  for (const uint8_t number : tickedHandsets) {
    // Records are scanned from the last index down, and the first registered online record with
    // the number is taken. A number ticked twice keeps its first order, so testOrder runs from 0
    // to chosenCount_ - 1 without gaps.
    for (int i = HandsetTable::kRecords - 1; i >= 0; --i) {
      const HandsetRecord& r = handsets_.record(i);
      if (!r.registered || !r.online || r.number != number) continue;
      TestFields& f = fields_[static_cast<size_t>(i)];
      if (!f.chosen) {
        f.chosen = true;
        f.testOrder = order++;
      }
      break;
    }
  }
  chosenCount_ = order;
  if (chosenCount_ == 0) {
    boxes_.show(testStartBox(TestStartProblem::kNoneOnline));
    return;
  }
  running_ = true;
  rotationIndex_ = 0;
  ++testsStarted_;
  std::vector<uint8_t> chosen;
  for (int i = HandsetTable::kRecords - 1; i >= 0; --i)
    if (fields_[static_cast<size_t>(i)].chosen) chosen.push_back(handsets_.record(i).number);
  logEvent(EventLevel::kInfo, "link test started: " + handsetCountText(chosen.size()) + " (" +
                                  handsetNumbersText(chosen) + ")");
  if (view_) view_->setStartEnabled(false);
  runRound();
}

void TestEngine::runRound() {
  // Each try moves the rotation on by one. If a full turn finds nothing to send, the test ends:
  // with 3 chosen and the rotation at 2, the tries are 2, 0, 1.
  for (int tries = 0; tries < chosenCount_; ++tries) {
    int rec = -1;
    for (int i = HandsetTable::kRecords - 1; i >= 0; --i) {
      const TestFields& f = fields_[static_cast<size_t>(i)];
      if (handsets_.record(i).registered && f.chosen && f.testOrder == rotationIndex_) {
        rec = i;
        break;
      }
    }
    // The rotation advances before the check, so a handset that has left the test never holds up
    // the next.
    rotationIndex_ = static_cast<uint8_t>((rotationIndex_ + 1) % chosenCount_);
    if (rec < 0) continue;  // that handset has left the test

    TestFields& f = fields_[static_cast<size_t>(rec)];
    // A handset past its last frame has its fields reset and stops being chosen; its rotation slot
    // then finds no record.
    if (f.sendSequence >= kLastSequence) {
      f = TestFields{};
      continue;
    }

    const HandsetRecord& r = handsets_.record(rec);
    ++f.sendSequence;
    ++f.sentTotal;
    // The handset is remembered so that a timeout is charged to it.
    handsetUnderTest_ = r.number;
    const Address to = r.address;
    if (const int row = rowOf(r.number); row >= 0) {
      setCell(row, kSendSequenceColumn, std::to_string(f.sendSequence));
      setCell(row, kSentTotalColumn, std::to_string(f.sentTotal));
    }

    std::array<uint8_t, kTestFrameSize> frame{};
    // The 16-bit send sequence goes into the header and is repeated ten times after it,
    // big-endian.
    const uint16_t number = static_cast<uint16_t>(f.sendSequence);
    MessageHeader{kTestFrame, sequence_.next(), 0xFFFF, number, r.number}.write(frame);
    for (size_t k = 0; k < 10; ++k) be::store16(&frame[MessageHeader::kSize + 2 * k], number);
    sender_.sendToHandset(r.slot, frame, to);
    timers_.start(kTestRoundTimer, kRoundMs);
    return;
  }
  endTestByItself();
}

void TestEngine::endTestByItself() {
  if (view_) view_->setStartEnabled(true);
  stop("ended: every handset had its 65535 frames");
}

void TestEngine::stopTestButton() {
  if (view_) view_->setStartEnabled(true);
  stop("stopped by the operator");
}

void TestEngine::stop(std::string_view how) {
  if (!running_) return;
  timers_.stop(kTestRoundTimer);
  running_ = false;
  ++testsFinished_;
  logEvent(EventLevel::kInfo, "link test " + std::string(how));
  chosenCount_ = 0;
  fields_.fill(TestFields{});
}

void TestEngine::clearCounts() {
  stop("stopped: counts cleared (计数清零)");
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
    for (int column = 1; column < kTestListColumns; ++column) setCell(row, column, "0");
}

void TestEngine::roundTimerExpired() {
  // The timer is stopped before the running check, so a late expiry after stop only stops it.
  timers_.stop(kTestRoundTimer);
  if (!running_) return;
  // Nothing is added here directly: showCounts counts the unanswered frame as lost because sent
  // exceeds received.
  recordTimeout(handsetUnderTest_);
  runRound();
}

// The confirmation counts for the handset it names, which need not be handsetUnderTest_.
void TestEngine::testConfirmed(uint16_t sequence, uint8_t handset) {
  if (!running_) return;
  timers_.stop(kTestRoundTimer);
  recordConfirmation(handset, sequence);
  runRound();
}

void TestEngine::recordConfirmation(uint8_t handset, uint32_t sequence) {
  const int rec = recordOf(handset);
  if (rec < 0) return;
  TestFields& f = fields_[static_cast<size_t>(rec)];
  // Not in this test, or more confirmations than frames: nothing to count.
  if (!f.chosen || f.receivedTotal >= f.sentTotal) return;
  ++f.receivedTotal;
  f.lastReceivedSequence = sequence;
  showCounts(rec, handset);
}

void TestEngine::recordTimeout(uint8_t handset) {
  const int rec = recordOf(handset);
  if (rec < 0) return;
  const TestFields& f = fields_[static_cast<size_t>(rec)];
  if (!f.chosen || f.sentTotal == 0) return;
  showCounts(rec, handset);
}

void TestEngine::showCounts(int rec, uint8_t handset) {
  TestFields& f = fields_[static_cast<size_t>(rec)];
  // A frame still awaiting its confirmation counts as lost until it comes.
  f.lost = static_cast<int32_t>(f.sentTotal - f.receivedTotal);
  // sentTotal is nonzero here: a confirmation needs receivedTotal < sentTotal, and a timeout needs
  // sentTotal != 0.
  f.lossRate =
      static_cast<double>(static_cast<uint32_t>(f.lost)) * 100.0 / static_cast<double>(f.sentTotal);
  const int row = rowOf(handset);
  if (row < 0) return;
  setCell(row, kReceivedSequenceColumn, std::to_string(f.lastReceivedSequence));
  setCell(row, kReceivedTotalColumn, std::to_string(f.receivedTotal));
  setCell(row, kLostColumn, std::to_string(f.lost));
  setCell(row, kLossRateColumn, rateText(f.lossRate));
}

void TestEngine::testRequest(std::span<const uint8_t> message, int slot, const Address& from) {
  // A counter value is used up even when the request is then dropped as oversize.
  const uint8_t counter = sequence_.next();
  // The answer is the request's size, but never shorter than a header. Its body is filled with the
  // single byte messageByte returns at offset MessageHeader::kSize.
  const size_t size = std::max(message.size(), MessageHeader::kSize);
  if (size > kMaxAnswerSize) {
    ++oversizeRequests_;
    return;
  }
  std::array<uint8_t, kMaxAnswerSize> answer{};
  MessageHeader header = MessageHeader::read(message);
  header.type = kTestAnswer;
  header.counter = counter;
  header.write(answer);
  std::fill(answer.begin() + MessageHeader::kSize, answer.begin() + static_cast<long>(size),
            messageByte(message, MessageHeader::kSize));
  sender_.sendToHandset(slot, std::span<const uint8_t>(answer.data(), size), from);
}

void TestEngine::linkTest(std::span<const uint8_t> message) {
  bool all = true;
  for (size_t k = 0; k < lastLinkTestWords_.size(); ++k) {
    const uint16_t w = messageWord(message, 1 + 2 * k);
    lastLinkTestWords_[k] = w;
    if (w != kLinkTestValue) all = false;
  }
  linkTestSeen_ = true;
  // Only a message whose words all equal kLinkTestValue restarts the link-test timer; the text is
  // updated either way.
  if (all) {
    timers_.stop(kLinkTestTimer);
    timers_.start(kLinkTestTimer, kLinkTestMs);
  }
  showLinkTestInfo();
}

void TestEngine::linkTestTick() {
  ++linkTestTicks_;
  showLinkTestInfo();
}

void TestEngine::showLinkTestInfo() {
  if (!view_) return;
  std::string text = "基站链路测试计时：" + std::to_string(linkTestTicks_) + "\n最近的链路测试：";
  if (!linkTestSeen_) {
    text += "无";
  } else {
    char word[8];
    for (size_t k = 0; k < lastLinkTestWords_.size(); ++k) {
      // Each word is shown as four hex digits, separated by spaces.
      std::snprintf(word, sizeof word, k ? " %04X" : "%04X", lastLinkTestWords_[k]);
      text += word;
    }
  }
  view_->showLinkTestInfo(text);
}

TestRecord TestEngine::record() const {
  TestRecord r;
  r.sheetName = std::string(kTestRecordSheetName);
  for (std::string_view title : kTestListTitles) r.header.emplace_back(title);
  // The record holds the cells as last set through setCell, whatever the view shows.
  for (const auto& row : rows_) r.rows.emplace_back(row.begin(), row.end());
  return r;
}

void TestEngine::setCell(int row, int column, std::string text) {
  if (view_) view_->setTestCell(row, column, text);
  rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = std::move(text);
}

int TestEngine::rowOf(uint8_t handset) const {
  // A row is found only if its column-0 text parses back to the number.
  for (size_t row = 0; row < rows_.size(); ++row)
    if (decimalValue(rows_[row][0]) == handset) return static_cast<int>(row);
  return -1;
}

int TestEngine::recordOf(uint8_t handset) const {
  // The scan runs in the same order as startTest, so a number held by two records maps to the same
  // record.
  for (int i = HandsetTable::kRecords - 1; i >= 0; --i) {
    const HandsetRecord& r = handsets_.record(i);
    if (r.registered && r.number == handset) return i;
  }
  return -1;
}

}  // namespace txfile

#pragma once
// The radio link test. The operator chooses handsets on the test page and starts the test;
// the engine then sends one 27-byte test frame (type 0x5C) at a time to each chosen online
// handset in turn and waits at most 3000 ms (timer 2) for its test confirmation
// (kTestConfirm), which moves the rotation on at once. Per handset it counts frames sent and
// confirmed, the frames lost and the loss rate, and shows them in the test list. It also
// answers a handset's own test request (kTestRequest) with a test answer (type 0x5F) and
// keeps the stations' link test (kLinkTestRequest, timer 3). User-interface thread only.
//
// Where the plain rules would go wrong the engine stays sound:
// - a new test starts its rotation at its first chosen handset;
// - a confirmation from a handset that is not in the running test, or one beyond the frames
//   sent to it, moves the rotation on but changes no row: no negative loss, no division by 0;
// - a handset that reaches 65535 frames leaves the rotation with its counts cleared and the
//   test goes on at once with the others; when none is left the test ends as 停止测试 ends it;
// - a test request whose answer would not fit one frame is not answered (the handset's
//   request is at fault, and the operator can do nothing about it).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "common/message_boxes.h"
#include "common/timers.h"
#include "link/handset_sender.h"
#include "protocol/dispatch_targets.h"
#include "protocol/handset_message.h"
#include "protocol/handset_table.h"
#include "protocol/reply_sequence.h"
#include "radiotest/test_page_view.h"
#include "radiotest/test_record.h"

namespace txfile {

// The test list's columns, in order.
inline constexpr int kTestListColumns = 7;
inline constexpr std::array<std::string_view, kTestListColumns> kTestListTitles{
    "点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数", "丢包率"};

class TestEngine final : public TestMessages {
 public:
  static constexpr int kRoundMs = 3000;     // timer 2
  static constexpr int kLinkTestMs = 2000;  // timer 3
  static constexpr size_t kTestFrameSize = 27;
  // Send sequence numbers run 1 .. 65535 per handset in one test.
  static constexpr uint32_t kLastSequence = 65535;
  // The longest test answer a frame carries.
  static constexpr size_t kMaxAnswerSize = 188;

  // The test fields of a handset record; fields_[i] goes with the handset table's record i.
  struct TestFields {
    bool chosen = false;
    uint8_t testOrder = 0;
    uint32_t sendSequence = 0;
    uint32_t lastReceivedSequence = 0;
    uint32_t sentTotal = 0;
    uint32_t receivedTotal = 0;
    int32_t lost = 0;
    double lossRate = 0.0;
  };

  struct Parts {
    const HandsetTable& handsets;
    HandsetSender& sender;
    ReplySequence& sequence;
    TimerService& timers;
    MessageBoxes& boxes;
  };
  // Everything in `parts` must outlive the engine.
  explicit TestEngine(const Parts& parts);
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  // The page; nullptr until there is one (then nothing is shown). Must outlive its use.
  void setView(TestPageView* view) { view_ = view; }

  // Start-up, after the handset list has been loaded: one row per registered handset in list
  // order, its number "%03d" and the counts "0".
  void fillList();

  // 开始测试, with the handset numbers of the tree's ticked children in tree order.
  void startTest(const std::vector<uint8_t>& tickedHandsets);
  // 停止测试: enables 开始测试 and stops.
  void stopTestButton();
  // 计数清零: stops (开始测试 stays as it is) and sets every count in the list to "0".
  void clearCounts();

  // Timers 2 and 3.
  void roundTimerExpired();
  void linkTestTick();

  // From the dispatcher.
  void testConfirmed(uint16_t sequence, uint8_t handset) override;
  void testRequest(std::span<const uint8_t> message, int slot, const Address& from) override;
  void linkTest(std::span<const uint8_t> message) override;

  // The test list as it stands, under the sheet name "点菜机测试结果".
  TestRecord record() const;

  bool running() const { return running_; }
  // Tests started and ended since start-up, for the metrics; the event log has a line for each.
  uint64_t testsStarted() const { return testsStarted_; }
  uint64_t testsFinished() const { return testsFinished_; }
  const TestFields& fields(int record) const { return fields_[static_cast<size_t>(record)]; }
  const std::vector<std::array<std::string, kTestListColumns>>& rows() const { return rows_; }
  uint32_t linkTestTicks() const { return linkTestTicks_; }
  // Test requests left unanswered because their answer would not fit a frame.
  uint64_t oversizeRequests() const { return oversizeRequests_; }

 private:
  // Ends a running test; `how` says why in the event log ("stopped by the operator").
  void stop(std::string_view how);
  void runRound();
  void endTestByItself();
  void recordConfirmation(uint8_t handset, uint32_t sequence);
  void recordTimeout(uint8_t handset);
  void showCounts(int record, uint8_t handset);
  void setCell(int row, int column, std::string text);
  int rowOf(uint8_t handset) const;
  int recordOf(uint8_t handset) const;  // first registered record, from 79 down; -1 when none
  void showLinkTestInfo();

  const HandsetTable& handsets_;
  HandsetSender& sender_;
  ReplySequence& sequence_;
  TimerService& timers_;
  MessageBoxes& boxes_;
  TestPageView* view_ = nullptr;

  std::array<TestFields, HandsetTable::kRecords> fields_{};
  std::vector<std::array<std::string, kTestListColumns>> rows_;

  bool running_ = false;
  uint8_t rotationIndex_ = 0;
  uint8_t chosenCount_ = 0;
  uint8_t handsetUnderTest_ = 0;

  // The stations' link test: the value every word must have, never changed.
  static constexpr uint16_t kLinkTestValue = 0;
  uint32_t linkTestTicks_ = 0;
  std::array<uint16_t, 10> lastLinkTestWords_{};
  bool linkTestSeen_ = false;
  uint64_t oversizeRequests_ = 0;
  uint64_t testsStarted_ = 0;
  uint64_t testsFinished_ = 0;
};

}  // namespace txfile

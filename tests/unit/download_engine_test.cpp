// The download engine on the manual clock: the search, the frames of each table, the end
// exchange, the confirmations, stop and job end, with every row text in its order; and the
// page's start and stop checks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/hex_text.h"
#include "download/download_controls.h"
#include "download/download_engine.h"
#include "download/table_codes.h"
#include "download/table_records.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::Bytes;
using testing::FakeTimers;
using testing::RecordingBoxes;
using testing::RecordingSender;
using testing::TempDir;
using testing::writeFile;

// Counts the refresh requests, so a test can check that one start asks the host once.
class RecordingRefresh : public TableRefresh {
 public:
  void requestTableRefresh() override { ++requests; }
  int requests = 0;
};

// Row texts as "001 正在搜索。。。", hints the same way, the buttons as "buttons 1 0", progress
// as "001 3/10".
class RecordingView : public DownloadView {
 public:
  // Rows are appended in call order, so tests compare the whole sequence a job produced.
  void setRowText(uint8_t h, const std::string& text) override {
    rows.push_back(handset(h) + " " + text);
  }
  void setRowHint(uint8_t h, const std::string& hint) override {
    hints.push_back(handset(h) + " " + hint);
  }
  void setProgress(uint8_t h, int sent, int total) override {
    progress.push_back(handset(h) + " " + std::to_string(sent) + "/" + std::to_string(total));
  }
  // std::to_string of a bool prints 1 or 0, so setButtons(false, true) is recorded as "0 1".
  void setButtons(bool start, bool stop) override {
    buttons.push_back(std::to_string(start) + " " + std::to_string(stop));
  }
  // %03d pads the number to three digits, so handset 1 becomes "001"; eight bytes hold any
  // uint8_t.
  static std::string handset(uint8_t h) {
    char t[8];
    std::snprintf(t, sizeof t, "%03d", h);
    return t;
  }
  std::vector<std::string> rows, hints, progress, buttons;
};

// One send as decoded from the recording sender, with the time taken from sendTimes at the same
// index.
struct Sent {
  Bytes message;
  std::string to;  // address, hex
  int slot;
  long long atMs;  // since the job started
};

constexpr Address kHandset1{0xA0, 0, 0, 1};
constexpr Address kHandset2{0xA0, 0, 0, 2};
const std::string kDishes = "TXT/菜品表.txt";

class DownloadEngineTest : public ::testing::Test {
 protected:
  // More frames or timer expiries than any job here takes: an engine that goes on past it
  // fails the test instead of holding it.
  static constexpr int kMaxRounds = 100000;

  // Creates the TXT folder that table() writes into. Handsets 1 and 2 are listed and then checked
  // on station 1 with their addresses; that is why their searches go to slot 1 and A0000001, as
  // the first search test expects. Engine and controls report to the same view, so their calls
  // interleave in one record.
  DownloadEngineTest() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    handsets.add(1, 0);
    handsets.add(2, 0);
    handsets.check(1, 1, kHandset1);
    handsets.check(2, 1, kHandset2);
    engine.setView(&view);
    controls.setView(&view);
  }

  void table(const std::string& name, const std::string& bytes) {
    writeFile(dir.path() + "TXT/" + name + ".txt", bytes);
  }
  // Starts a job as 开始下载 does, without the page's checks and backups.
  void start(std::vector<uint8_t> codes, std::vector<uint8_t> hs = {1}, bool hostAnswers = true) {
    // t0 is the job's start: atMs and runUntil count from here. With hostAnswers false, the engine
    // waits for tablesRefreshed; tests see the first search only at 20000 ms.
    t0 = clock.now();
    ASSERT_TRUE(engine.start({std::move(codes), std::move(hs)}));
    if (hostAnswers) engine.tablesRefreshed();
  }
  long long nowMs() const { return std::chrono::duration_cast<Millis>(clock.now() - t0).count(); }
  // Lets time pass up to `ms` after the job's start, the engine's timer expiring on time.
  void runUntil(long long ms) {
    const TimePoint end = t0 + Millis(ms);
    // Each pass moves the clock to the armed deadline before onTimer, so sends are stamped at that
    // deadline. onTimer may re-arm, which moves due. The loop ends when the timer stops or its
    // next deadline lies past end. kMaxRounds catches a timer re-armed with period 0, which would
    // never move due forward. Example: a search timer due every 10000 ms, run to 49999, fires at
    // 10000, 20000, 30000 and 40000.
    for (int expiries = 0; timers.isRunning(kDownloadTimer) && timers.due <= end; ++expiries) {
      ASSERT_LT(expiries, kMaxRounds) << "the download timer keeps expiring without time passing";
      clock.set(std::chrono::duration_cast<Millis>(timers.due.time_since_epoch()));
      engine.onTimer();
    }
    // The clock ends exactly at end even when no expiry fell on it.
    clock.set(std::chrono::duration_cast<Millis>(end.time_since_epoch()));
  }
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    // sendTimes and sender.sent grow together, because TimedSender records the time just before
    // forwarding each send.
    for (size_t i = 0; i < sender.sent.size(); ++i) {
      const std::string& text = sender.sent[i].text;
      // The recorded text is read as the message in hex followed by eight hex digits of address.
      // Example: 42 characters give 42/2 - 4 = 17 message bytes and "A0000001".
      Bytes m(text.size() / 2 - 4);
      parseHex(std::string_view(text).substr(0, text.size() - 8), m);
      out.push_back({m, text.substr(text.size() - 8), sender.sent[i].slot, sendTimes[i]});
    }
    return out;
  }
  Sent last() const { return sent().back(); }
  // Confirms the data frame last sent, with `status`.
  void confirmLast(uint8_t status = 1) {
    Bytes m;
    // Takes the last data frame (type 0x58, at least 8 bytes), so it confirms the most recent
    // frame even after later sends of other types.
    for (const Sent& s : sent())
      if (s.message.size() >= 8 && s.message[0] == 0x58) m = s.message;
    ASSERT_FALSE(m.empty()) << "no data frame was sent";
    // Echoes the frame's own fields. In "58 01 0003 0001 01 01 04", bytes 2-3 are 3 and bytes 4-5
    // are 1 (frame 1 of 3); bytes 6 and 7 are both 1, and byte 7 is the table code the dish test
    // reads.
    engine.fileTransferConfirmed(static_cast<uint16_t>(m[2] << 8 | m[3]),
                                 static_cast<uint16_t>(m[4] << 8 | m[5]), m[6], m[7], status);
  }
  // Confirms frames until something else than a frame was sent.
  void confirmAllFrames() {
    // Stops at the first send that is not a data frame, usually the 0x5A end exchange, so every
    // table of the job is run through.
    for (int frames = 0; !sender.sent.empty() && last().message[0] == 0x58; ++frames) {
      ASSERT_LT(frames, kMaxRounds) << "the engine never stops sending frames";
      confirmLast();
    }
  }

  // Members are built in declaration order. The clock comes before timers and sendTimes before
  // sender, and every part comes before engine and controls, which hold references to them.
  TempDir dir;
  RecordingBoxes boxes;
  SystemWallClock wallClock;
  // Table paths resolve under the temporary folder, as dir/TXT/<name>.txt.
  ExchangeFiles files{dir.path(), boxes, wallClock};
  HandsetTable handsets;
  testing::ManualClock clock;
  TimePoint t0 = clock.now();
  // Keeps the deadline the engine armed its timer for.
  struct DueTimers : FakeTimers {
    explicit DueTimers(const Clock& c) : clock(c) {}
    // Besides recording the start, keeps now + period as the deadline runUntil fires at.
    void start(int id, int periodMs) override {
      FakeTimers::start(id, periodMs);
      due = clock.now() + Millis(periodMs);
    }
    const Clock& clock;
    TimePoint due{};
  } timers{clock};
  RecordingRefresh refresh;
  std::vector<long long> sendTimes;
  // Notes the time of every send.
  struct TimedSender : RecordingSender {
    explicit TimedSender(DownloadEngineTest& t) : test(t) {}
    // Stamps the time first, so the index of sendTimes matches that of the sent list.
    void sendToHandset(int slot, std::span<const uint8_t> m, const Address& to) override {
      test.sendTimes.push_back(test.nowMs());
      RecordingSender::sendToHandset(slot, m, to);
    }
    DownloadEngineTest& test;
  } sender{*this};
  RecordingView view;
  // The engine gets the recording sender, the handset table, the refresh counter, the files, the
  // deadline-keeping timers and the manual clock.
  DownloadEngine engine{{sender, handsets, refresh, files, timers, clock}};
  DownloadControls controls{engine, files, boxes};
};

std::string hex(const Bytes& b) {
  return toHex(b);
}

// One box can yield two codes, and code 10 is appended even when no box is ticked: the third box
// alone gives {4, 5, 10}, and none gives {10}.
TEST(DownloadTableCodes, BoxesGiveCodesInPageOrderWithTenLast) {
  struct Case {
    TableBoxes boxes;
    std::vector<uint8_t> codes;
  } cases[] = {
      {{true, true, true, true, true, true, true}, {2, 3, 4, 5, 8, 9, 1, 7, 6, 10}},
      {{false, false, true, false, false, false, false}, {4, 5, 10}},
      {{false, false, false, false, false, false, true}, {6, 10}},
      {{}, {10}},
  };
  for (const Case& c : cases) EXPECT_EQ(tableCodesFor(c.boxes), c.codes);
}

TEST(DownloadRecords, CutPadAndNeverSplitADoubleByteCharacter) {
  const std::string a100(100, 'a');
  const std::string gbk = "\xB2\xCB\xC6\xB7";  // 菜品 in GBK
  struct Case {
    std::string line;
    size_t width;
    std::string record;
  } cases[] = {
      {a100, 100, a100},
      {a100 + std::string(20, 'b'), 100, a100},
      {"0123456789", 100, "0123456789" + std::string(90, ' ')},
      {"", 100, ""},
      // A cut after the lead byte of 品: the lead byte becomes a space.
      {"abc" + gbk, 4, "abc "},
      {"ab" + gbk, 4, "ab\xB2\xCB"},
      // 0xCB is the trail byte of 菜 here, not a lead byte: the cut falls between characters.
      {gbk + gbk, 4, gbk},
      {"a" + gbk + gbk, 4, "a\xB2\xCB "},
      // A lead byte at the very end of a short line is kept as it is.
      {"ab\xB2", 4, "ab\xB2 "},
  };
  // Each case starts from an empty buffer, so out holds exactly one record.
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    appendRecord(c.line, c.width, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.record) << c.line;
  }
}

TEST_F(DownloadEngineTest, SearchListsTheJobsTablesAndGoesToTheHandsetsStation) {
  TableBoxes all;
  all.fill(true);
  // The page asks the host for one refresh and sets the buttons to start off and stop on. Nothing
  // is sent until tablesRefreshed.
  ASSERT_TRUE(controls.startPressed({1}, all));
  EXPECT_EQ(refresh.requests, 1);
  EXPECT_EQ(view.buttons, (std::vector<std::string>{"0 1"}));
  engine.tablesRefreshed();
  ASSERT_EQ(sent().size(), 1u);
  // After a seven-byte head come the job's codes in page order, ending with 0A.
  EXPECT_EQ(hex(last().message), "560100010001010203040508090107060A");
  EXPECT_EQ(last().to, "A0000001");
  EXPECT_EQ(last().slot, 1);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"001 正在搜索。。。"}));
}

TEST_F(DownloadEngineTest, PageChecksTheChoiceAndBacksUpTheNineTables) {
  TableBoxes none{};
  TableBoxes dishes{};
  dishes[kDishesBox] = true;
  // The two refusals each show one box and touch neither buttons nor job.
  EXPECT_FALSE(controls.startPressed({}, dishes));
  EXPECT_FALSE(controls.startPressed({1}, none));
  EXPECT_EQ(boxes.texts(),
            (std::vector<std::string>{"请选择要下传的设备！", "请选择要下传的文件！"}));
  EXPECT_TRUE(view.buttons.empty());
  EXPECT_FALSE(engine.hasJob());

  // The backups cover all nine tables whichever box is ticked; a missing one says so and
  // the start goes on.
  boxes.clear();
  // Every backup table but one is written; the missing one's read error is the only box, and the
  // start still succeeds.
  for (std::string_view t : kBackupOrder)
    if (t != "退菜理由表") table(std::string(t), std::string(t) + "\n");
  ASSERT_TRUE(controls.startPressed({1}, dishes));
  for (std::string_view t : kBackupOrder) {
    if (t == "退菜理由表") continue;
    EXPECT_EQ(testing::readFile(files.backupPath(t)), std::string(t) + "\n") << t;
  }
  EXPECT_EQ(boxes.texts(),
            (std::vector<std::string>{"读取文件出错！" + files.tablePath("退菜理由表") +
                                      "\nNo such file or directory"}));
  EXPECT_TRUE(engine.hasJob());
  EXPECT_FALSE(controls.startPressed({1}, dishes));  // one job at a time
}

TEST_F(DownloadEngineTest, HostThatNeverAnswersDelaysTheFirstSearchTwentySeconds) {
  start({10}, {1}, /*hostAnswers=*/false);
  EXPECT_TRUE(sent().empty());
  // Without the host's answer, the first search waits the full 20000 ms.
  runUntil(19999);
  EXPECT_TRUE(sent().empty());
  runUntil(20000);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(last().atMs, 20000);
  // The search already went out, so the late answer does not trigger another.
  engine.tablesRefreshed();  // a late answer changes nothing
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(DownloadEngineTest, FramesCarryTheirRecordsAndTheRowsFollowInOrder) {
  // Table 1: 4 records of 22 bytes a frame; 9 lines give 4, 4 and 1, an empty line among them.
  table("退菜理由表", "r1\r\nr2\n\nr4\nr5\nr6\nr7\nr8\nr9");
  table("版本信息", "20240305123456\n");
  start({1, 10});
  // Answering the search from handset 1 makes the engine send table 1's first frame.
  engine.fileStartConfirmed(1);
  std::vector<std::string> frames;
  confirmLast();
  // sent()[0] is the search, so the four data frames are at indexes 1 to 4.
  frames.push_back(hex(sent()[1].message));
  confirmLast();
  frames.push_back(hex(sent()[2].message));
  confirmLast();
  frames.push_back(hex(sent()[3].message));
  confirmLast();
  frames.push_back(hex(sent()[4].message));
  auto rec = [](const std::string& s) { return toHex(std::vector<uint8_t>(s.begin(), s.end())); };
  const std::string pad(20, ' ');
  // The empty line takes one of a frame's four places but adds no bytes. Frame 1 says 04 yet
  // carries three records of 22 bytes: r1, r2 and r4.
  EXPECT_EQ(frames[0],
            "58010003000101"
            "0104" +
                rec("r1" + pad) + rec("r2" + pad) + rec("r4" + pad));
  EXPECT_EQ(frames[1],
            "58010003000201"
            "0104" +
                rec("r5" + pad) + rec("r6" + pad) + rec("r7" + pad) + rec("r8" + pad));
  EXPECT_EQ(frames[2],
            "58010003000301"
            "0101" +
                rec("r9" + pad));
  EXPECT_EQ(frames[3],
            "58010001000101"
            "0A01" +
                rec("20240305123456"));
  // Six sends: the search, four frames and the end exchange.
  ASSERT_EQ(sent().size(), 6u);
  EXPECT_EQ(hex(last().message),
            "5A0100010001"
            "01");
  engine.fileEndConfirmed(1);
  EXPECT_EQ(view.rows, (std::vector<std::string>{
                           "001 正在搜索。。。",
                           "001 搜索到此点菜机，开始下载。。。",
                           "001 下载文件：TXT/退菜理由表.txt",
                           "001 下载文件：TXT/退菜理由表.txt(1/2)。当前帧：1/3",
                           "001 下载文件：TXT/退菜理由表.txt(1/2)。当前帧：2/3",
                           "001 下载文件：TXT/退菜理由表.txt(1/2)。当前帧：3/3",
                           "001 下载文件：TXT/版本信息.txt",
                           "001 下载文件：TXT/版本信息.txt(2/2)。当前帧：1/1",
                           "001 下载成功！",
                       }));
  // Frames are counted across the whole job (3 of table 1 and 1 of table 10, 4 in all), and the
  // view is reset to 0/0 at the end.
  EXPECT_EQ(view.progress,
            (std::vector<std::string>{"001 1/4", "001 2/4", "001 3/4", "001 4/4", "001 0/0"}));
  // start() bypasses the page, so the only button change is the one at the job's end.
  EXPECT_EQ(view.buttons, (std::vector<std::string>{"1 0"}));
  EXPECT_FALSE(engine.hasJob());
  EXPECT_FALSE(timers.isRunning(kDownloadTimer));
}

TEST_F(DownloadEngineTest, EightLinesAtFourAFrameAreTwoFullFrames) {
  table("短信息表", "1\n2\n3\n4\n5\n6\n7\n8\n");
  start({6});
  engine.fileStartConfirmed(1);
  // The total field is 0002: 8 lines at 4 a frame fill two frames with no empty third. The third
  // send is the end exchange.
  EXPECT_EQ(hex(last().message).substr(0, 18), "580100020001010604");
  confirmLast();
  EXPECT_EQ(hex(last().message).substr(0, 18), "580100020002010604");
  confirmLast();
  EXPECT_EQ(last().message[0], 0x5A);
}

TEST_F(DownloadEngineTest, DishLinesOfEveryLengthAndAMissingTableAmongAllTen) {
  const std::string a100(100, 'd');
  table("菜品表", a100 + "\n" + a100 + std::string(20, 'x') + "\n" + "0123456789\n");
  for (const TableCode& t : kTableCodes)
    if (t.code != 2 && t.code != 9) table(std::string(t.table), "x\n");
  TableBoxes all;
  all.fill(true);
  ASSERT_TRUE(controls.startPressed({1}, all));
  engine.tablesRefreshed();
  engine.fileStartConfirmed(1);
  std::vector<Bytes> dishes;
  for (int frames = 0; last().message[0] == 0x58; ++frames) {
    ASSERT_LT(frames, kMaxRounds) << "the engine never stops sending frames";
    // Byte 7 is the table code, and code 2 is the dish table.
    if (last().message[7] == 2) dishes.push_back(last().message);
    confirmLast();
  }
  ASSERT_EQ(dishes.size(), 3u);
  EXPECT_EQ(std::string(dishes[0].begin() + 9, dishes[0].end()), a100);
  EXPECT_EQ(std::string(dishes[1].begin() + 9, dishes[1].end()), a100);
  EXPECT_EQ(std::string(dishes[2].begin() + 9, dishes[2].end()),
            "0123456789" + std::string(90, ' '));
  // 9 head bytes plus one 100-byte dish record: each dish line goes in a frame of its own.
  EXPECT_EQ(dishes[0].size(), 109u);

  std::vector<std::string> positions;
  for (const std::string& r : view.rows)
    if (r.find("当前帧：1/") != std::string::npos) positions.push_back(r.substr(r.find('(')));
  // The missing code 9 is sixth in page order, so no "(6/10)" row appears, yet the positions after
  // it keep counting to 10.
  EXPECT_EQ(positions, (std::vector<std::string>{
                           "(1/10)。当前帧：1/3", "(2/10)。当前帧：1/1", "(3/10)。当前帧：1/1",
                           "(4/10)。当前帧：1/1", "(5/10)。当前帧：1/1", "(7/10)。当前帧：1/1",
                           "(8/10)。当前帧：1/1", "(9/10)。当前帧：1/1", "(10/10)。当前帧：1/1"}));
  engine.fileEndConfirmed(1);
  EXPECT_EQ(view.rows.back(), "001 下载成功！");
}

TEST_F(DownloadEngineTest, BlockIsResentEveryHalfSecondAndFailsWhenTheTwentyFirstWouldBeDue) {
  table("菜品表", "a\nb\n");
  start({2, 10}, {1, 2});
  engine.fileStartConfirmed(1);
  const long long first = last().atMs;
  // A confirmation of another frame, table, handset or total, or of the frame before, is
  // not the awaited one.
  engine.fileTransferConfirmed(2, 2, 1, 2, 1);
  engine.fileTransferConfirmed(2, 1, 1, 3, 1);
  engine.fileTransferConfirmed(2, 1, 2, 2, 1);
  engine.fileTransferConfirmed(3, 1, 1, 2, 1);
  EXPECT_EQ(sent().size(), 2u);
  confirmLast();
  // A repeated confirmation of frame 1 sends neither frame 3 nor an extra copy of frame 2.
  engine.fileTransferConfirmed(2, 1, 1, 2, 1);  // frame 1 again while frame 2 is awaited
  EXPECT_EQ(sent().size(), 3u);
  const long long second = last().atMs;
  runUntil(second + 9999);
  std::vector<long long> at;
  for (const Sent& s : sent())
    if (s.message[0] == 0x58 && s.message[5] == 2) at.push_back(s.atMs - second);
  ASSERT_EQ(at.size(), 20u);
  // 20 sends at 0, 500, ... 9500 ms; the 21st would be due at 10000.
  for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], 500 * static_cast<long long>(i));
  // The clock had not moved since start, so frame 1 went out at 0 ms.
  EXPECT_EQ(first, 0);
  runUntil(second + 10000);
  // No further frame or table: the end exchange at once; its answer shows the failure.
  EXPECT_EQ(hex(last().message), "5A010001000101");
  EXPECT_EQ(last().atMs, second + 10000);
  EXPECT_EQ(view.rows.back(), "001 下载文件：TXT/菜品表.txt(1/2)。当前帧：2/2");
  engine.fileEndConfirmed(1);
  EXPECT_EQ(view.rows.back(), "002 正在搜索。。。");
  EXPECT_EQ(view.rows[view.rows.size() - 2], "001 下载失败！");
}

TEST_F(DownloadEngineTest, RefusedFrameFailsTheHandsetAtOnceAndTheNextIsServed) {
  table("菜品表", "a\nb\n");
  table("版本信息", "20240305123456");
  start({2, 10}, {1, 2});
  engine.fileStartConfirmed(1);
  // Status 0 refuses the frame; the end exchange follows at once, skipping frame 2 and table 10.
  confirmLast(0);
  EXPECT_EQ(hex(last().message), "5A010001000101");  // no frame 2, no table 10
  engine.fileEndConfirmed(1);
  engine.fileStartConfirmed(2);
  confirmAllFrames();
  engine.fileEndConfirmed(2);
  EXPECT_EQ(view.rows, (std::vector<std::string>{
                           "001 正在搜索。。。",
                           "001 搜索到此点菜机，开始下载。。。",
                           "001 下载文件：TXT/菜品表.txt",
                           "001 下载文件：TXT/菜品表.txt(1/2)。当前帧：1/2",
                           "001 下载失败！",
                           "001 下载失败！",
                           "002 正在搜索。。。",
                           "002 搜索到此点菜机，开始下载。。。",
                           "002 下载文件：TXT/菜品表.txt",
                           "002 下载文件：TXT/菜品表.txt(1/2)。当前帧：1/2",
                           "002 下载文件：TXT/菜品表.txt(1/2)。当前帧：2/2",
                           "002 下载文件：TXT/版本信息.txt",
                           "002 下载文件：TXT/版本信息.txt(2/2)。当前帧：1/1",
                           "002 下载成功！",
                       }));
}

TEST_F(DownloadEngineTest, EventLogSaysEachJobAndHowItEnded) {
  table("菜品表", "a\nb\n");
  table("版本信息", "20240305123456");
  // Job 1 finishes normally, job 2 is stopped during its search, and job 3 is still waiting for
  // the host when shutdown comes. Each job writes one line when it starts and one when it ends.
  const std::vector<std::string> events = testing::eventsDuring([&] {
    start({2, 10}, {1, 2});  // 001 refuses the first frame, 002 takes everything
    engine.fileStartConfirmed(1);
    confirmLast(0);
    engine.fileEndConfirmed(1);
    engine.fileStartConfirmed(2);
    confirmAllFrames();
    engine.fileEndConfirmed(2);
    start({10}, {2, 1});
    engine.setStopRequested(true);
    engine.stop();
    engine.setStopRequested(false);
    start({10}, {1}, /*hostAnswers=*/false);
    engine.shutdown();
  });
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "info: download started: 2 handsets (001, 002), tables "
                "TXT/菜品表.txt, TXT/版本信息.txt",
                "info: download finished: 1 of 2 handsets loaded, 1 failed",
                "info: download started: 2 handsets (002, 001), tables TXT/版本信息.txt",
                "info: download stopped by the operator: 0 of 2 handsets loaded, 0 failed",
                "info: download started: 1 handset (001), tables TXT/版本信息.txt",
                "info: download ended by the program's end: 0 of 1 handset loaded, 0 failed",
            }));
  // Every started job is counted as finished, however it ended.
  EXPECT_EQ(engine.jobsStarted(), 3u);
  EXPECT_EQ(engine.jobsFinished(), 3u);
}

TEST_F(DownloadEngineTest, SilentHandsetIsSearchedFiveTimesThenTheNextOne) {
  start({10}, {1, 2});
  runUntil(49999);
  std::vector<long long> at;
  for (const Sent& s : sent()) at.push_back(s.atMs);
  // The search is sent five times, 10000 ms apart; the sixth deadline at 50000 fails the handset.
  EXPECT_EQ(at, (std::vector<long long>{0, 10000, 20000, 30000, 40000}));
  EXPECT_EQ(view.rows, (std::vector<std::string>{"001 正在搜索。。。"}));
  runUntil(50000);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"001 正在搜索。。。", "001 下载失败！",
                                                 "002 正在搜索。。。"}));
  EXPECT_EQ(last().atMs, 50000);
  // The next handset's search goes out at the same instant, with no end exchange for a handset
  // that never answered.
  EXPECT_EQ(last().to, "A0000002");  // no end exchange with a handset never found
  engine.fileEndConfirmed(1);        // nor does a stray answer count
  engine.fileStartConfirmed(1);
  EXPECT_EQ(view.rows.size(), 3u);
}

TEST_F(DownloadEngineTest, HandsetNotHeardSinceStartUpIsSearchedAtTheBroadcastAddressWithAHint) {
  // Listed on station 2 but never checked: the search goes to slot 2 at FFFFFFFF, with a hint in
  // the row.
  handsets.add(3, 2);  // listed on station 2, never heard
  const std::string hint = "003 " + std::string(DownloadEngine::kBroadcastSearchHint);
  start({10}, {3, 1});
  EXPECT_EQ(last().to, "FFFFFFFF");
  EXPECT_EQ(last().slot, 2);
  EXPECT_EQ(view.hints, std::vector<std::string>{hint});
  // The hint stays with the failure; a handset heard from gets none.
  runUntil(50000);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"003 正在搜索。。。", "003 下载失败！",
                                                 "001 正在搜索。。。"}));
  // The next handset's search sets an empty hint ("001 "), while 003's hint stays beside its
  // failure.
  EXPECT_EQ(view.hints, (std::vector<std::string>{hint, "001 "}));
  engine.fileStartConfirmed(1);
  confirmAllFrames();
  engine.fileEndConfirmed(1);
  ASSERT_FALSE(engine.hasJob());

  // Found after all: the hint goes.
  view.hints.clear();
  start({10}, {3});
  engine.fileStartConfirmed(3);
  // The answer from handset 3 clears its hint, and the download starts.
  EXPECT_EQ(view.hints, (std::vector<std::string>{hint, "003 "}));
  EXPECT_EQ(view.rows.back(), "003 搜索到此点菜机，开始下载。。。");
}

TEST_F(DownloadEngineTest, LateConfirmationsOfTheLastHandsetDoNotTouchTheNextOne) {
  start({10}, {1, 2});
  engine.fileStartConfirmed(1);
  confirmAllFrames();
  engine.fileEndConfirmed(1);
  ASSERT_EQ(view.rows.back(), "002 正在搜索。。。");
  // Answers to resends of handset 1's end exchange and search come in late.
  engine.fileEndConfirmed(1);
  engine.fileStartConfirmed(1);
  EXPECT_EQ(view.rows.back(), "002 正在搜索。。。");
  runUntil(50000);
  EXPECT_EQ(view.rows.back(), "002 下载失败！");
  // Handset 2's five searches run out, and the job ends with the buttons reset.
  EXPECT_EQ(view.buttons, (std::vector<std::string>{"1 0"}));
}

TEST_F(DownloadEngineTest, EndExchangeUnansweredFailsAfterFiveSends) {
  start({10}, {1});
  engine.fileStartConfirmed(1);
  confirmAllFrames();
  const long long endAt = last().atMs;
  runUntil(endAt + 50000);
  int ends = 0;
  for (const Sent& s : sent()) ends += s.message[0] == 0x5A;
  // Like the search, the end exchange is sent five times before the handset fails and the job
  // ends.
  EXPECT_EQ(ends, 5);
  EXPECT_EQ(view.rows.back(), "001 下载失败！");
  EXPECT_FALSE(engine.hasJob());
}

TEST_F(DownloadEngineTest, StopDuringTheSearchEndsTheJobInItsRow) {
  TableBoxes dishes{};
  dishes[kDishesBox] = true;
  ASSERT_TRUE(controls.startPressed({1, 2}, dishes));
  engine.tablesRefreshed();
  controls.stopPressed();
  // A stop during the search gives a cancel row for handset 1 only, and no end exchange follows.
  EXPECT_EQ(view.rows, (std::vector<std::string>{"001 正在搜索。。。", "001 用户取消！"}));
  // "0 0" while stopping, then "1 0" once the job is over.
  EXPECT_EQ(view.buttons, (std::vector<std::string>{"0 1", "0 0", "1 0"}));
  EXPECT_EQ(sent().size(), 1u);  // no end exchange after a search that was cut short
  EXPECT_FALSE(engine.hasJob());
  EXPECT_FALSE(timers.isRunning(kDownloadTimer));
  // With no job, stop changes no button.
  controls.stopPressed();  // with no job: nothing
  EXPECT_EQ(view.buttons.size(), 3u);
}

TEST_F(DownloadEngineTest, StopDuringATransferRunsTheEndExchangeAndCancelsInTheNextRow) {
  table("菜品表", "a\nb\n");
  TableBoxes dishes{};
  dishes[kDishesBox] = true;
  ASSERT_TRUE(controls.startPressed({1, 2}, dishes));
  engine.tablesRefreshed();
  engine.fileStartConfirmed(1);
  controls.stopPressed();
  // A stop during a transfer sends the end exchange at once.
  EXPECT_EQ(hex(last().message), "5A010001000101");
  confirmLast();  // frame 1's confirmation after the stop: ignored
  EXPECT_EQ(hex(last().message), "5A010001000101");
  runUntil(10000);
  // After the stop, the end exchange is still resent until it is answered, and the job stays open.
  EXPECT_EQ(last().message[0], 0x5A);  // the end exchange goes on
  EXPECT_TRUE(engine.hasJob());
  engine.fileEndConfirmed(1);
  EXPECT_EQ(view.rows, (std::vector<std::string>{
                           "001 正在搜索。。。",
                           "001 搜索到此点菜机，开始下载。。。",
                           "001 下载文件：TXT/菜品表.txt",
                           "001 下载文件：TXT/菜品表.txt(1/2)。当前帧：1/2",
                           "001 用户取消！",
                           "002 用户取消！",
                       }));
  EXPECT_EQ(view.buttons, (std::vector<std::string>{"0 1", "0 0", "1 0"}));
  for (const Sent& s : sent()) EXPECT_EQ(s.to, "A0000001");  // handset 2 never searched
}

TEST_F(DownloadEngineTest, StopDuringTheHostWaitEndsTheJobWhenTheWaitIsOver) {
  start({10}, {1, 2}, /*hostAnswers=*/false);
  engine.setStopRequested(true);
  engine.stop();
  // The stop during the host wait does not end the job at once; the job ends when the 20000 ms
  // wait is over, with nothing sent.
  EXPECT_TRUE(engine.hasJob());
  runUntil(20000);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(view.rows, (std::vector<std::string>{"001 用户取消！"}));
  EXPECT_FALSE(engine.hasJob());
}

TEST_F(DownloadEngineTest, TableOfMoreThan65535FramesIsNotSent) {
  std::string lines;
  // One dish record goes in each frame, so 65536 lines need 65536 frames, one more than a 16-bit
  // total can count.
  for (int i = 0; i < 65536; ++i) lines += "x\n";
  table("菜品表", lines);
  start({2, 10});
  engine.fileStartConfirmed(1);
  // The end exchange follows the search answer directly, and the failure row appears twice.
  EXPECT_EQ(hex(last().message), "5A010001000101");
  engine.fileEndConfirmed(1);
  EXPECT_EQ(view.rows, (std::vector<std::string>{
                           "001 正在搜索。。。", "001 搜索到此点菜机，开始下载。。。",
                           "001 下载文件：TXT/菜品表.txt", "001 下载失败！", "001 下载失败！"}));
}

TEST_F(DownloadEngineTest, ShutdownStopsTheJobAndSendsNothingMore) {
  table("菜品表", "a\n");
  start({2, 10});
  engine.fileStartConfirmed(1);
  const size_t before = sent().size();
  engine.shutdown();
  EXPECT_FALSE(timers.isRunning(kDownloadTimer));
  // After shutdown, neither a timer expiry nor late confirmations send anything, and the buttons
  // are never touched.
  engine.onTimer();
  confirmLast();
  engine.fileEndConfirmed(1);
  EXPECT_EQ(sent().size(), before);
  EXPECT_EQ(view.buttons.size(), 0u);
}

}  // namespace
}  // namespace txfile

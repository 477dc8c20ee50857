// What the simulated host answers, and the demo directory it lays out.
#include <gtest/gtest.h>

#include "common/gbk.h"
#include "sim/device_files.h"
#include "sim/host_brain.h"
#include "tests/support/test_support.h"

namespace txfile::sim {
namespace {

using txfile::testing::TempDir;

// Builds a one-item order form for handset 012 and order `id`: a 10-byte "DC   012" head line, a
// 47-byte order head line (waiter field "001" between space padding, then the id), and one 47-byte
// item line for dish 20001 with count field "002   300   ", each ending in CRLF.
std::string orderForm(const std::string& id) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Warray-bounds) on string sums here.
  std::string form = "DC   012\r\nT012   ";
  form.append(12, ' ');
  form += "001         ";
  form.append(6, ' ');
  form += id;
  form += "\r\nT012    20001      002   300    00 0 ";
  form += id;
  form += "\r\n";
  return form;
}

// A login request is "DL handset waiter password". The waiter may be given by number (001) or by
// name (李四). A wrong or missing password gets the same "0 登录失败" line as an unreadable request.
// Only an unreadable request also loses its handset number, which becomes 000.
TEST(SimHost, AnswersHandsetLogins) {
  HostBrain host;
  struct Case {
    const char* request;
    std::vector<std::string> firstLines;
  };
  const Case cases[] = {
      {"DL 007 001 1234", {"DL   007", "1 张三"}},
      {"DL 007 李四 2345", {"DL   007", "1 李四"}},
      {"DL 007 001 9999", {"DL   007", "0 登录失败"}},
      {"DL 007 001", {"DL   007", "0 登录失败"}},
      {"DL x", {"DL   000", "0 登录失败"}},
  };
  for (const Case& c : cases) {
    // Requests are written in UTF-8 for readability and converted, since the host is fed GBK
    // bytes.
    HostOutcome out = host.handleRequest(utf8ToGbk(c.request));
    EXPECT_EQ(out.kind, "login");
    ASSERT_TRUE(out.reply);
    ASSERT_GE(out.replyLines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(out.replyLines.begin(), out.replyLines.begin() + 2),
              c.firstLines)
        << c.request;
  }
  // Even a refused request is answered, and a malformed one is also reported through `error`.
  EXPECT_FALSE(host.handleRequest("DL x").error.empty());
}

TEST(SimHost, AnswersOrdersWithDishNames) {
  // A default HostBrain accepts orders, so the second reply line starts with "1". The fourth line
  // names dish 20001 with its count of 2.
  HostOutcome out = HostBrain().handleRequest(orderForm("AB123456"));
  EXPECT_EQ(out.kind, "order");
  EXPECT_EQ(out.handset, 12);
  ASSERT_GE(out.replyLines.size(), 4u);
  EXPECT_EQ(out.replyLines[0], "DC   012");
  EXPECT_EQ(out.replyLines[1].substr(0, 1), "1");
  EXPECT_EQ(out.replyLines[3], "宫保鸡丁 2份");
  EXPECT_TRUE(out.isOrder);
  EXPECT_NE(out.orderRecord.str().find("\"order_id\":\"AB123456\""), std::string::npos);

  // Constructed with true, the host refuses every order: the second line starts with "0" instead
  // of "1".
  HostOutcome refused = HostBrain(true).handleRequest(orderForm("AB123456"));
  EXPECT_EQ(refused.replyLines[1].substr(0, 1), "0");

  // A malformed form is answered as refused and reported.
  HostOutcome bad = HostBrain().handleRequest(orderForm("AB123456").substr(0, 70));
  EXPECT_FALSE(bad.error.empty());
  EXPECT_EQ(bad.replyLines[0], "DC   012");
  EXPECT_EQ(bad.replyLines[1].substr(0, 1), "0");
}

// "KJ" with a handset number is a power-on notice: it is recorded with its handset and gets no
// reply.
TEST(SimHost, RecordsPowerOnNoticesAndAnswersEverythingElse) {
  HostOutcome notice = HostBrain().handleRequest("KJ    005");
  EXPECT_EQ(notice.kind, "poweron");
  EXPECT_EQ(notice.handset, 5);
  EXPECT_FALSE(notice.reply);
  // Text, raw non-GBK bytes and an empty request all fall through to a business reply of at least
  // three lines.
  for (std::string_view other :
       {std::string_view("hello"), std::string_view("\x01\x02\xFF", 3), std::string_view()}) {
    HostOutcome out = HostBrain().handleRequest(other);
    EXPECT_EQ(out.kind, "business");
    EXPECT_TRUE(out.reply);
    EXPECT_GE(out.replyLines.size(), 3u);
  }
  // replyFileBytes ends each line with CRLF and converts it to GBK.
  EXPECT_EQ(replyFileBytes({"DC   012", "1 好"}), "DC   012\r\n1 " + utf8ToGbk("好") + "\r\n");
}

// An operator login is "name password", in GBK when the name is Chinese. An empty line is refused
// with an error.
TEST(SimHost, ChecksOperators) {
  HostBrain host;
  EXPECT_TRUE(host.handleOperatorLogin("admin 8888").accepted);
  EXPECT_TRUE(host.handleOperatorLogin(utf8ToGbk("经理 6666")).accepted);
  EXPECT_FALSE(host.handleOperatorLogin("admin 1").accepted);
  OperatorOutcome none = host.handleOperatorLogin("");
  EXPECT_FALSE(none.accepted);
  EXPECT_FALSE(none.error.empty());
}

// Every record line of a table file has a fixed byte width, and each table's name maps to its
// width. Line lengths are checked after byteLines splits the file at its CRLFs.
TEST(SimHost, TableRecordsHaveTheirDownloadWidths) {
  const std::pair<const char*, size_t> widths[] = {
      {"菜品表", 100},        {"菜品类别表", 12},     {"菜品套餐表", 22},
      {"菜品套餐内容表", 29}, {"短信息表", 22},       {"客户要求表", 23},
      {"推荐菜品表", 22},     {"推荐菜品内容表", 29}, {"退菜理由表", 22},
  };
  auto tables = HostBrain().tableFiles();
  ASSERT_EQ(tables.size(), std::size(widths));
  for (const auto& [name, width] : widths) {
    auto it =
        std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == name; });
    ASSERT_NE(it, tables.end()) << name;
    ASSERT_TRUE(it->second.ends_with("\r\n")) << name;
    std::vector<std::string> lines = byteLines(it->second);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
      EXPECT_EQ(line.size(), width) << name << ": " << gbkToUtf8(line);
  }
  // Cut at whole characters: 宫保鸡丁 in 7 bytes keeps three characters and a space.
  EXPECT_EQ(gbkField("宫保鸡丁", 7), utf8ToGbk("宫保鸡") + " ");
  // With the third argument true the value is right-aligned: "12" in 4 bytes gets two leading
  // spaces.
  EXPECT_EQ(gbkField("12", 4, true), "  12");
}

TEST(SimHost, LaysOutADemoHomeTheGatewayCanRead) {
  TempDir dir;
  std::string error;
  // The demo home is read back with the gateway's own readers, so a layout they warn about or
  // misread fails here.
  ASSERT_TRUE(layOutHome(dir.path() + "demo", &error)) << error;
  std::string txt = dir.path() + "demo/TXT/";
  StationFile stations = readStationFile(txt + "基站.txt");
  ASSERT_EQ(stations.stations.size(), 2u);
  EXPECT_TRUE(stations.warnings.empty());
  EXPECT_EQ(stations.stations[0].number, 1);
  EXPECT_EQ(stations.stations[0].port, 3);
  EXPECT_EQ(stations.stations[1].port, 4);
  HandsetFile handsets = readHandsetFile(txt + "点菜机.txt");
  ASSERT_EQ(handsets.handsets.size(), 3u);
  EXPECT_EQ(handsets.handsets[0].stationNumber, 1);
  EXPECT_EQ(handsets.handsets[2].stationNumber, 2);
  // The version file is checked only by its byte count; the hotel name file by its exact GBK text
  // and trailing CRLF.
  EXPECT_EQ(txfile::testing::readFile(txt + "版本信息.txt").size(), 14u);
  EXPECT_EQ(gbkToUtf8(txfile::testing::readFile(txt + "酒店名称.txt")), "龙门大酒店\r\n");
  EXPECT_FALSE(txfile::testing::readFile(txt + "菜品表.txt").empty());
}

}  // namespace
}  // namespace txfile::sim

/*
 * Turns the gateway's request files into the simulated host's answers, and lays out a demo program
 * directory, all from compiled-in sample texts parsed as tab-separated records. handleRequest
 * picks a path by the request's leading bytes: a nine-byte power-on notice, a login, an order
 * form, or else a business request. Each path fills a HostOutcome whose reply lines stay UTF-8
 * until replyFileBytes encodes them to GBK with CR LF endings. Sample records are parsed again on
 * each lookup, so nothing is cached between calls. layOutHome creates the directory and its TXT/
 * folder, then writes fixed station and handset files and the nine fixed-width table files that
 * tableFiles builds through gbkField.
 */
#include "sim/host_brain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/file_report.h"
#include "common/gbk.h"
#include "common/hex_text.h"
#include "common/whole_file.h"
#include "sim/handset_message.h"
#include "sim/order_data.h"
#include "sim/sample_data.h"

namespace txfile::sim {
namespace {

using Records = std::vector<std::vector<std::string>>;

// A missing column reads as an empty string, so short sample records never throw; the static keeps
// the returned reference valid after the call.
const std::string& fieldOf(const std::vector<std::string>& r, size_t i) {
  static const std::string kEmpty;
  return i < r.size() ? r[i] : kEmpty;
}

// Splits only on spaces, so leading, trailing and repeated spaces give no empty words: " DL  001 a
// b" gives four words. Tabs stay inside words.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

bool isThreeDigits(std::string_view s) {
  return s.size() == 3 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// handset % 1000 keeps the number under four digits, and an unknown handset (-1) is shown as 0.
std::string headLine(const char* kind, int handset) {
  return std::string(kind) + "   " + threeDigits(handset < 0 ? 0 : handset % 1000);
}

// A GBK text fit for a handset's screen: printable, no control bytes.
bool readableText(std::string_view gbk) {
  // Bytes at or above 0x80 pass this loop and are judged by the decoded text below.
  for (unsigned char c : gbk)
    if (c < 0x20 || c == 0x7F) return false;
  return gbkToUtf8(gbk).find("\xEF\xBF\xBD") == std::string::npos;
}

bool writeFile(const std::string& path, const std::string& bytes, std::string* error) {
  // Files are written with mode 0666 and no sync, and a nonzero result is turned into a readable
  // reason.
  if (const int e = writeFileWhole(path, bytes, 0666, Sync::kNone); e != 0) {
    if (error) *error = "cannot write " + path + ": " + systemReason(e);
    return false;
  }
  return true;
}

}  // namespace

// Skips empty lines and lines starting with '#', drops a trailing CR, and splits every other line
// at each tab, keeping empty fields: "a\t\tb" gives "a", "", "b". A last line with no newline is
// still read.
std::vector<std::vector<std::string>> sampleRecords(std::string_view name) {
  Records records;
  std::string_view text = sampleData(name);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // With no further tab the length is npos, which takes the rest of the line.
      fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    records.push_back(std::move(fields));
  }
  return records;
}

// Any GBK byte at or above 0x80 is taken as the first of a two-byte character, so the cut never
// splits one. For example, width 5 and three two-byte characters keep 4 bytes and add one space.
std::string gbkField(std::string_view utf8, size_t width, bool rightAligned) {
  std::string gbk = utf8ToGbk(utf8);
  size_t keep = 0;
  while (keep < gbk.size()) {
    size_t n = static_cast<unsigned char>(gbk[keep]) >= 0x80 ? 2 : 1;
    // The second test stops at a lead byte whose partner byte is missing.
    if (keep + n > width || keep + n > gbk.size()) break;
    keep += n;
  }
  gbk.resize(keep);
  // keep never exceeds width, so the pad length cannot wrap around.
  std::string pad(width - keep, ' ');
  return rightAligned ? pad + gbk : gbk + pad;
}

std::string replyFileBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += utf8ToGbk(line) + "\r\n";
  return out;
}

HostBrain::HostBrain(bool refuseOrders) : refuseOrders_(refuseOrders) {}

// Finds the code in the first column of the dishes sample and returns the second column, or an
// empty string when no record matches. The sample is parsed again on every call.
std::string HostBrain::dishName(std::string_view code) const {
  for (const auto& r : sampleRecords("dishes"))
    if (fieldOf(r, 0) == code) return fieldOf(r, 1);
  return {};
}

HostOutcome HostBrain::handleRequest(std::string_view bytes) const {
  // A power-on notice is exactly nine bytes: "KJ", four spaces and three digits. reply stays
  // false, so it is recorded and not answered.
  if (bytes.size() == 9 && bytes.substr(0, 6) == "KJ    " && isThreeDigits(bytes.substr(6))) {
    HostOutcome o;
    o.kind = "poweron";
    o.handset = std::stoi(std::string(bytes.substr(6)));
    return o;
  }
  // "DL " is checked before "DC   "; anything that matches neither prefix becomes a business
  // request.
  if (bytes.substr(0, 3) == "DL ") return login(bytes);
  if (bytes.substr(0, 5) == "DC   ") return order(bytes);
  return business(bytes);
}

// Needs exactly four space-separated words with a three-digit handset second. The user word is
// matched against a waiter's number (column 0) or name (column 2), with column 1 as the password,
// and the first matching record wins.
HostOutcome HostBrain::login(std::string_view bytes) const {
  HostOutcome o;
  o.kind = "login";
  o.reply = true;
  std::vector<std::string> w = words(gbkToUtf8(bytes));
  if (w.size() >= 2 && isThreeDigits(w[1])) o.handset = std::stoi(w[1]);
  // The handset is kept even when the word count is wrong, so the failure reply still names it;
  // without three digits it stays -1 and the head shows 000.
  if (w.size() != 4 || o.handset < 0) {
    o.error = "login request is not \"DL HHH USER PASSWORD\"";
    o.replyLines = {headLine("DL", o.handset), "0 登录失败", "登录请求格式错误"};
    o.details.flag("accepted", false);
    return o;
  }
  const std::string& user = w[2];
  for (const auto& r : sampleRecords("waiters")) {
    if ((fieldOf(r, 0) == user || fieldOf(r, 2) == user) && fieldOf(r, 1) == w[3]) {
      const std::string& name = fieldOf(r, 2);
      o.replyLines = {headLine("DL", o.handset), "1 " + name, "欢迎" + name + "上班！",
                      "工号：" + fieldOf(r, 0)};
      o.details.text("user", user).flag("accepted", true).text("waiter", name);
      return o;
    }
  }
  o.replyLines = {headLine("DL", o.handset), "0 登录失败", "工号或密码错误"};
  o.details.text("user", user).flag("accepted", false);
  return o;
}

// On a parse failure the handset is still read from the first line when it holds three digits, so
// the reply goes to the right handset. A parsed order is always recorded in orderRecord, and
// refuseOrders_ changes only its accepted flag and the reply text.
HostOutcome HostBrain::order(std::string_view bytes) const {
  HostOutcome o;
  o.kind = "order";
  o.reply = true;
  std::string why;
  auto form = parseOrderForm(bytes, &why);
  if (!form) {
    if (bytes.size() >= 8 && bytes.substr(0, 5) == "DC   " && isThreeDigits(bytes.substr(5, 3)))
      o.handset = std::stoi(std::string(bytes.substr(5, 3)));
    o.error = "malformed order form: " + why;
    o.replyLines = {headLine("DC", o.handset), "0 订单格式错误"};
    o.details.flag("accepted", false).text("why", why);
    return o;
  }
  o.handset = form->handset;
  std::string items = "[";
  std::vector<std::string> lines;
  for (const OrderFormItem& item : form->items) {
    std::string name = dishName(item.dish);
    // An unknown dish code is still listed, named by the unknown-dish text followed by the code.
    if (name.empty()) name = "未知菜品" + item.dish;
    // items starts as "[", so a size above 1 means an item is already in it and a comma is needed.
    if (items.size() > 1) items += ',';
    items += JsonObject().text("dish", item.dish).text("name", name).num("count", item.count).str();
    lines.push_back(name + " " + std::to_string(item.count) + "份");
  }
  items += "]";
  std::string orderId = gbkToUtf8(form->orderId);
  o.details.text("order_id", orderId).raw("items", items).flag("accepted", !refuseOrders_);
  o.isOrder = true;
  o.orderRecord.num("handset", form->handset)
      .text("order_id", orderId)
      .text("table", gbkToUtf8(form->table))
      .text("waiter", gbkToUtf8(form->waiter))
      .raw("items", items)
      .flag("accepted", !refuseOrders_);
  if (refuseOrders_) {
    o.replyLines = {headLine("DC", o.handset), "0 暂停点菜", "请稍后再试"};
    return o;
  }
  o.replyLines = {headLine("DC", o.handset), "1 点菜成功", "单号：" + orderId};
  o.replyLines.insert(o.replyLines.end(), lines.begin(), lines.end());
  // Counts form lines, not portions: two lines of 3 portions each give 2.
  o.replyLines.push_back("共" + std::to_string(form->items.size()) + "道菜");
  return o;
}

// The head line is always "QQ   000" with no handset. The body echoes the request as text when it
// is printable GBK, and as hex otherwise.
HostOutcome HostBrain::business(std::string_view bytes) const {
  HostOutcome o;
  o.kind = "business";
  o.reply = true;
  o.replyLines = {"QQ   000", "已收到请求", "共" + std::to_string(bytes.size()) + "字节"};
  if (readableText(bytes)) {
    o.replyLines.push_back(gbkToUtf8(bytes));
  } else {
    std::string hex = toHex(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // The hex is cut into lines of 20 characters each; the last line may be shorter.
    for (size_t at = 0; at < hex.size(); at += 20) o.replyLines.push_back(hex.substr(at, 20));
  }
  o.details.text("text", gbkToUtf8(bytes));
  return o;
}

// Trailing CR and LF are stripped, and the text is split at the first space, so the password keeps
// any later spaces. With no space the whole text becomes the user and accepted stays false.
OperatorOutcome HostBrain::handleOperatorLogin(std::string_view loginFile) const {
  OperatorOutcome o;
  std::string text = gbkToUtf8(loginFile);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t space = text.find(' ');
  if (space == std::string::npos) {
    o.user = text;
    o.error = "login file holds no space between user and password";
    return o;
  }
  o.user = text.substr(0, space);
  std::string password = text.substr(space + 1);
  for (const auto& r : sampleRecords("operators"))
    if (fieldOf(r, 0) == o.user && fieldOf(r, 1) == password) o.accepted = true;
  return o;
}

// Each table is a sample read through its own record lambda, one CR LF line per record. Set meal
// contents and recommendation contents share one 29-byte layout (4 + 5 + 16 + 4) that looks up the
// dish name from column 1.
std::vector<std::pair<std::string, std::string>> HostBrain::tableFiles() const {
  auto table = [](std::string_view source, auto record) {
    std::string out;
    for (const auto& r : sampleRecords(source)) out += record(r) + "\r\n";
    return out;
  };
  // text(codeWidth, textWidth) builds two-column records; text(2, 10), for example, gives 12-byte
  // lines.
  auto text = [](size_t codeWidth, size_t textWidth) {
    return [=](const std::vector<std::string>& r) {
      return gbkField(fieldOf(r, 0), codeWidth) + gbkField(fieldOf(r, 1), textWidth);
    };
  };
  auto contents = [this](const std::vector<std::string>& r) {
    return gbkField(fieldOf(r, 0), 4) + gbkField(fieldOf(r, 1), 5) +
           gbkField(dishName(fieldOf(r, 1)), 16) + gbkField(fieldOf(r, 2), 4, true);
  };
  return {
      {"菜品表", table("dishes",
                       [](const std::vector<std::string>& r) {
                         // Seven fields of 5, 20, 4, 8, 2, 10 and 51 bytes make each dish record
                         // 100 bytes, with the last field left blank.
                         return gbkField(fieldOf(r, 0), 5) + gbkField(fieldOf(r, 1), 20) +
                                gbkField(fieldOf(r, 2), 4) + gbkField(fieldOf(r, 3), 8, true) +
                                gbkField(fieldOf(r, 4), 2) + gbkField(fieldOf(r, 5), 10) +
                                gbkField("", 51);
                       })},
      {"菜品类别表", table("categories", text(2, 10))},
      {"菜品套餐表", table("set_meals",
                           [](const std::vector<std::string>& r) {
                             // Three fields of 4, 12 and 6 bytes make each set meal record 22
                             // bytes, with the last field right-aligned.
                             return gbkField(fieldOf(r, 0), 4) + gbkField(fieldOf(r, 1), 12) +
                                    gbkField(fieldOf(r, 2), 6, true);
                           })},
      {"菜品套餐内容表", table("set_meal_contents", contents)},
      {"短信息表", table("short_messages", text(2, 20))},
      {"客户要求表", table("customer_requests", text(3, 20))},
      {"推荐菜品表", table("recommendations", text(4, 18))},
      {"推荐菜品内容表", table("recommendation_contents", contents)},
      {"退菜理由表", table("return_reasons", text(2, 20))},
  };
}

// Adds a '/' when it is missing. Directories that already exist are accepted, and an empty home
// lays out TXT/ in the current directory.
bool layOutHome(const std::string& home, std::string* error) {
  std::string dir = home.empty() || home.back() == '/' ? home : home + "/";
  std::string txt = dir + "TXT/";
  for (const std::string& d : {dir, txt}) {
    // EEXIST is not treated as an error, so laying out an existing home again rewrites its files.
    if (!d.empty() && mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = "cannot create " + d + ": " + systemReason(errno);
      return false;
    }
  }
  // Station lines: the station digit, four bytes of free text (two GBK characters), the
  // port from the sixth byte. A handset's digit is its station's number plus one.
  const std::pair<std::string, std::string> files[] = {
      {"基站.txt", utf8ToGbk("1站一 3\r\n2站二 4\r\n")},
      {"点菜机.txt", "001 2\r\n002 2\r\n003 3\r\n"},
      {"酒店名称.txt", utf8ToGbk(sampleRecords("hotel").at(0).at(0)) + "\r\n"},
      {"版本信息.txt", "20240101120000"},
  };
  // Stops at the first write that fails and leaves any files already written in place.
  for (const auto& [name, bytes] : files)
    if (!writeFile(txt + name, bytes, error)) return false;
  // Table names get ".txt" appended here; the fixed files above already carry it.
  for (const auto& [name, bytes] : HostBrain().tableFiles())
    if (!writeFile(txt + name + ".txt", bytes, error)) return false;
  return true;
}

}  // namespace txfile::sim

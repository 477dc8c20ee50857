#include "protocol/host_reply.h"

#include "common/gbk.h"
#include "protocol/reply_file.h"

namespace txfile {
namespace {

constexpr std::string_view kReadError = "读取文件出错！";
constexpr size_t kShortestHeadLine = 8;

// The head line names the reply's kind in its first two characters and the handset in
// its last three; a shorter line has no kind.
struct HeadLine {
  std::string kind;
  int handset = 0;
};

HeadLine readHead(const std::string& line) {
  HeadLine h;
  if (line.size() < kShortestHeadLine) return h;
  h.kind = line.substr(0, 2);
  // The last three characters as a decimal number: leading blanks and a sign allowed,
  // reading stops at the first non-digit.
  std::string_view digits = std::string_view(line).substr(line.size() - 3);
  size_t i = 0;
  while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    h.handset = h.handset * 10 + (digits[i] - '0');
  if (negative) h.handset = -h.handset;
  return h;
}

bool isHandsetNumber(int n) {
  return n >= 0 && n <= 255;
}

// The head and status lines of a reply file, read again from its start; false, with its
// box shown, when the file cannot be read.
bool readHeadAndStatus(const std::string& path, MessageBoxes& boxes, HeadLine& head,
                       std::string& status) {
  ReplyFileLines file(path);
  if (!file.isOpen()) {
    boxes.show(kReadError);
    return false;
  }
  std::string line;
  file.next(line);
  head = readHead(line);
  file.next(status);
  return true;
}

}  // namespace

HostReply::HostReply(ReplyPager& pager, RequestQueue& requests, HandsetSender& sender,
                     ReplySequence& sequence, MessageBoxes& boxes, DeviceListView& deviceList)
    : pager_(pager),
      requests_(requests),
      sender_(sender),
      sequence_(sequence),
      boxes_(boxes),
      deviceList_(deviceList) {}

void HostReply::send(int stationSlot, const std::string& path) {
  const CurrentRequest req = requests_.current();
  const CachedReply* reply = nullptr;
  if (req.pageId != 0) {
    reply = &pager_.readReply(path, req.handset, req.appId, req.address);
    lastTotalPages_ = static_cast<uint8_t>(reply->totalPages);
  }
  if (req.appId != 0) {
    text_.header(kReply, sequence_.next(), req.handset);
    text_.byte(req.appId);
    text_.byte(lastTotalPages_);
    text_.byte(req.pageId);
  } else {
    text_.header(kShortReply, sequence_.next(), req.handset);
  }
  if (reply) ReplyPager::appendPageText(text_, *reply, req.pageId);
  text_.address(req.address);
  sender_.sendToHandset(stationSlot, text_.view(), req.address);

  if (req.appId == kLoginApp) loginStep(path);
  if (req.appId == kOrderApp) orderStep(path);
}

void HostReply::loginStep(const std::string& path) {
  HeadLine h;
  std::string status;
  if (!readHeadAndStatus(path, boxes_, h, status)) return;
  if (h.kind != "DL" || !isHandsetNumber(h.handset)) return;
  // The status digit is read only from a line long enough to carry a name; logged off,
  // the row shows a single space as its waiter.
  const bool on = status.size() >= 3 && status[0] >= '1' && status[0] <= '9';
  const std::string name = on ? gbkToUtf8(std::string_view(status).substr(2)) : std::string(" ");
  deviceList_.setHandsetState(static_cast<uint8_t>(h.handset), on, name);
}

void HostReply::orderStep(const std::string& path) {
  HeadLine h;
  std::string status;
  if (!readHeadAndStatus(path, boxes_, h, status)) return;
  // Only an order the host says it took stays remembered; anything else may be sent again.
  if (h.kind == "DC" && status.substr(0, 1) != "1" && isHandsetNumber(h.handset))
    requests_.forgetOrder(static_cast<uint8_t>(h.handset));
}

}  // namespace txfile

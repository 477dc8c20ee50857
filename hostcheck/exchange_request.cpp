// The requests a handset makes, handed to the host as the gateway hands them: a waiter's login,
// an order and another business request, each under an exchange number of its own. The reply
// is judged as the gateway reads it; one the gateway would drop as another handset's, and a
// reply file the host did not write for this request, are named. Also the request files sent
// by default.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "common/decimal.h"
#include "common/gbk.h"
#include "common/text_lines.h"
#include "host/host_answer.h"
#include "host/host_reply_file.h"
#include "hostcheck/exchange_check.h"
#include "hostcheck/gbk_check.h"
#include "hostcheck/reply_checks.h"
#include "protocol/host_reply.h"
#include "protocol/order_form.h"
#include "protocol/reply_pager.h"
#include "protocol/request_queue.h"

namespace txfile {
namespace {

std::string handsetText(int handset) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", handset);
  return text;
}

// What the gateway read of a reply at its post: "only the head line "DC   001"", or its lines.
std::string readAtPost(const HostReplyFile& reply) {
  constexpr int kNamed = 3;
  std::vector<std::string> lines;
  TextLines text(skipByteOrderMark(reply.bytes()));
  for (std::string_view line; text.next(line);) lines.push_back(quotedGbk(line));
  if (lines.size() == 1) return "only the head line " + lines[0];
  std::string read = std::to_string(lines.size()) + " lines";
  for (size_t k = 0; k < lines.size() && k < kNamed; ++k) read += (k == 0 ? ": " : ", ") + lines[k];
  if (lines.size() > kNamed) read += ", ...";
  return read;
}

// What the handset and the gateway made of the reply read at the post.
std::string shownAtPost(const HostReplyFile& reply, uint8_t appId, uint8_t handset) {
  CachedReply paged;
  ReplyPager::cutReply(reply, paged);
  std::string shown = paged.lines.empty()
                          ? "the handset showed an empty page"
                          : "the handset showed " + std::to_string(paged.lines.size()) +
                                " display lines, the first \"" + gbkToUtf8(paged.lines[0]) + "\"";
  const bool names = reply.namesHandset() && reply.handset() == handset;
  if (appId == kOrderApp && reply.kind() == "DC" && names && orderReplyForgetsOrder(reply))
    shown +=
        ", and the gateway forgot the order's identifier, so the handset's resend of it "
        "reaches you as a new order";
  if (appId == kLoginApp) {
    const std::optional<LoginRow> row = loginReplyRow(reply);
    if (!row || !row->on || row->handset != handset)
      shown += ", and the device list kept " + handsetText(handset) + " at 关机";
  }
  return shown;
}

int numberOf(Exchange exchange) {
  switch (exchange) {
    case Exchange::kLogin:
      return HostCheck::kLoginNumber;
    case Exchange::kOrder:
      return HostCheck::kOrderNumber;
    default:
      return HostCheck::kRequestNumber;
  }
}

class RequestExchange final : public ExchangeCheck {
 public:
  explicit RequestExchange(Exchange exchange) : ExchangeCheck(exchange, numberOf(exchange)) {}

  // The host link starts its 20 s (kHostWaitTimer) with the hand-over.
  int answerTimer() const override { return kHostWaitTimer; }

  bool ask(HostCheck& run) override {
    handset_ = handsetOf(run.setup());
    replyBefore_ = fileState(run.files().replyPath(number()));
    const size_t boxes = run.boxes().count();
    const std::string bytes = requestBytes(run.setup());
    if (run.link().handToHost(
            number() - 1, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
      return true;
    run.notHanded(requestFile(), boxes);
    return false;
  }

  void answered(HostCheck& run, const std::string& came, bool late) override {
    const std::string path = run.files().replyPath(number());
    // Late, the host link has nothing with the host any more and drops it, as the gateway.
    const HostAnswer answer = run.link().onHostMessage(number());
    run.carry(answer);
    std::optional<HostReplyFile> reply = answer.reply;
    // Read and dropped: its head line names another handset.
    if (answer.kind == HostAnswer::Kind::kDropped && reply) {
      // The gateway would wait on for the real answer; the checker has seen enough.
      run.carry(run.link().hostWaitExpired());
      run.add("answer", Verdict::kFail, "", 0, run.expectedAnswer(),
              came + ", a reply the gateway drops: its head line names handset " +
                  handsetText(reply->handset()) + run.straysOfExchange(),
              "the waiter gets nothing, and the request times out after 20 s");
    } else {
      run.answerCheck(came, late,
                      "the gateway gave up at 20 s: the waiter got nothing, and this reply "
                      "answers nothing, or the next request of that base station, whose waiter "
                      "gets it");
    }
    if (!reply) reply = HostReplyFile::read(path);
    if (reply->readable() && fileState(path) == replyBefore_)
      run.add("reply file", Verdict::kFail, replyFile(), 0,
              replyFile() + " written for this request",
              replyFile() + " as it was before the request",
              "the handset gets whatever the file held: the reply to an earlier request");
    checkReply(*reply, replyFile(),
               ReplyRequest{std::string(exchangeName(exchange())), appId(), handset_, 1},
               run.report());
    if (reply->readable())
      run.keepReply(path, replyFile(), std::string(reply->bytes()), readAtPost(*reply),
                    shownAtPost(*reply, appId(), handset_));
  }

  void unanswered(HostCheck& run) override {
    run.noAnswer("the waiter gets nothing; every unanswered request holds the handsets 20 s");
  }

  bool answersRequest(const HostReplyFile& reply, std::string& why) const override {
    return replyAnswersRequest(reply, appId(), handset_, why);
  }

 private:
  uint8_t appId() const {
    return exchange() == Exchange::kLogin   ? kLoginApp
           : exchange() == Exchange::kOrder ? kOrderApp
                                            : HostCheck::kRequestApp;
  }
  uint8_t handsetOf(const HostCheckSetup& setup) const {
    const std::string& form = setup.orderForm;
    // An order form of the author's own names its handset in its first line.
    if (exchange() == Exchange::kOrder && form.size() >= 8 && form.compare(0, 5, "DC   ") == 0 &&
        std::all_of(form.begin() + 5, form.begin() + 8, isDecimalDigit))
      return static_cast<uint8_t>(decimalValue(std::string_view(form).substr(5, 3)));
    return setup.handset;
  }
  std::string requestBytes(const HostCheckSetup& setup) const {
    switch (exchange()) {
      case Exchange::kLogin:
        return setup.loginRequest.empty() ? defaultLoginRequest(setup.handset) : setup.loginRequest;
      case Exchange::kOrder:
        return setup.orderForm.empty() ? defaultOrderForm(setup.handset, setup.orderId)
                                       : setup.orderForm;
      default:
        return setup.businessRequest.empty() ? defaultBusinessRequest(setup.handset)
                                             : setup.businessRequest;
    }
  }
  std::string requestFile() const { return "TXT/T" + std::to_string(number()) + ".txt"; }
  std::string replyFile() const { return "TXT/R" + std::to_string(number()) + ".txt"; }

  uint8_t handset_ = 0;  // of the request's reply
  FileState replyBefore_;
};

}  // namespace

std::unique_ptr<ExchangeCheck> requestExchange(Exchange exchange) {
  return std::make_unique<RequestExchange>(exchange);
}

std::string defaultLoginRequest(uint8_t handset) {
  return "DL " + handsetText(handset) + " 001 1234";
}

std::string defaultBusinessRequest(uint8_t handset) {
  return "CX " + handsetText(handset);
}

std::string defaultOrderForm(uint8_t handset, std::string_view orderId) {
  // The handset's order data: table, identifier, waiter, then one item of dish, count (four
  // big-endian 16-bit numbers, the first one used) and the handset's own flags.
  std::string head = "T" + handsetText(handset);
  head.resize(7, ' ');
  std::string id(orderId.substr(0, 8));
  id.resize(8, ' ');
  std::string waiter = "001";
  waiter.resize(12, ' ');
  std::string item = "10001    ";
  item += std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
  item += "000";
  const std::string data = head + id + waiter + item;
  OrderForm form;
  const std::span<const uint8_t> bytes =
      form.build(handset, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace txfile

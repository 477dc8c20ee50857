/*
 * Judges one host reply file against the request it answers and adds each finding to a
 * CheckReport. checkReply builds a short-lived ReplyChecks over references to the reply, file
 * name, request and report. Its run method works in a fixed order. It stops after a failed
 * readability check. It then judges the head line by AppID, and the status line only when the head
 * line allows it. Last come the paging, the GBK of the lines the pager read, and the final line
 * end. pages fills in the count of lines the pager read and encoding depends on it, so pages must
 * run first.
 */
#include "hostcheck/reply_checks.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "common/file_report.h"
#include "common/gbk.h"
#include "common/text_lines.h"
#include "hostcheck/gbk_check.h"
#include "protocol/host_reply.h"
#include "protocol/reply_pager.h"
#include "protocol/request_queue.h"

namespace txfile {
namespace {

// Lines of one fault named one by one; more are counted in one check.
constexpr int kNamedLines = 10;

// "1 page", "2 pages".
std::string counted(size_t n, const std::string& thing) {
  // Adds an "s" for any count but 1, so 0 gives "0 pages".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string handsetText(int handset) {
  char text[8];
  // Pads the handset number to three digits: 7 gives "007", as in a head line.
  std::snprintf(text, sizeof text, "%03d", handset);
  return text;
}

// Holds only references, so the reply, file name, request and report must outlive run.
class ReplyChecks {
 public:
  ReplyChecks(const HostReplyFile& reply, const std::string& file, const ReplyRequest& request,
              CheckReport& report)
      : reply_(reply), file_(file), request_(request), report_(report) {}

  void run() {
    // An unreadable or empty reply has no head, status or text to judge, so nothing else is added
    // for it.
    if (!readable()) return;
    // Only a login reply can yield a row, and loginHead returns it only when the head line passed,
    // so the status line is judged only after a good head.
    std::optional<LoginRow> row;
    if (request_.appId == kLoginApp)
      row = loginHead();
    else if (request_.appId == kOrderApp)
      orderHead();
    else
      otherHead();
    if (row) loginStatus(*row);
    // The order status is read only for a DC head that names this very handset. A head for another
    // handset was already reported as dropped.
    if (request_.appId == kOrderApp && reply_.kind() == "DC" && reply_.namesHandset() &&
        reply_.handset() == request_.handset)
      orderStatus();
    // pages sets linesRead to the lines the pager consumed, and encoding checks just those lines.
    int linesRead = 0;
    pages(linesRead);
    encoding(linesRead);
    lineEnds();
  }

 private:
  void add(std::string name, Verdict verdict, int line, std::string expected, std::string came,
           std::string seen, std::vector<std::string> shown = {}) {
    report_.add(request_.exchange, std::move(name), verdict, file_, line, std::move(expected),
                std::move(came), std::move(seen), std::move(shown));
  }

  bool readable() {
    if (!reply_.readable()) {
      add("reply file", Verdict::kFail, 0, "the reply written before the post",
          "a file that cannot be read: " + systemReason(reply_.error()),
          "the gateway shows 读取文件出错！ and the handset gets an empty page");
      return false;
    }
    if (reply_.size() == 0) {
      add("reply file", Verdict::kFail, 0, "a head line, then the text for the handset",
          "an empty file", "the handset gets an empty page");
      return false;
    }
    return true;
  }

  // Quotes the head in GBK. When the head starts with a digit and a space, as "1 x" would, it adds
  // that a status line has taken the head line's place.
  std::string came(std::string_view head) const {
    std::string text = quotedGbk(head);
    // A status line where the head line belongs: the host left the head line out.
    if (head.size() >= 2 && head[0] >= '0' && head[0] <= '9' && head[1] == ' ')
      text += ", which looks like a status line: the head line is missing";
    return text;
  }

  // A login or order reply naming another handset: the gateway takes it for a late answer.
  bool namesOtherHandset() const {
    return reply_.namesHandset() && reply_.handset() != request_.handset;
  }

  // Shared by the login, order and other-AppID head checks whenever the head names a different
  // handset.
  void droppedHead(const std::string& expected) {
    add("head line", Verdict::kFail, 1, "\"" + expected + "\"",
        quotedGbk(reply_.headLine()) + ", another handset",
        "the gateway takes it for a late answer to an earlier request and drops it: the waiter "
        "sees nothing");
  }

  // Tells three failures apart before success: a head naming another handset, a row whose handset
  // differs from the request, and no row at all, where `why` from loginReplyRow says what the head
  // lacks. Only a passing head returns its row.
  std::optional<LoginRow> loginHead() {
    const std::string expected = expectedHeadLine(kLoginApp, request_.handset);
    const std::string number = handsetText(request_.handset);
    std::string why;
    std::optional<LoginRow> row = loginReplyRow(reply_, &why);
    // Tested first, so a head carrying another handset's number gets the dropped-reply verdict
    // rather than the missing-number one below.
    if (row && namesOtherHandset()) {
      droppedHead(expected);
      return std::nullopt;
    }
    if (row && row->handset != request_.handset) {
      // "DL" with no digits at its end reads as handset 000.
      add("head line", Verdict::kFail, 1,
          "\"" + expected + "\" (DL, three spaces, the handset's number)",
          quotedGbk(reply_.headLine()) + ", which ends in no handset number",
          "the device list shows the login on handset " + handsetText(row->handset) +
              " instead of " + number);
      return std::nullopt;
    }
    if (!row) {
      const std::string head = came(reply_.headLine());
      // When came already says the head line is missing, `why` is left out, since it would only
      // restate that.
      add("head line", Verdict::kFail, 1,
          "\"" + expected + "\" (DL, three spaces, the handset's number)",
          head.find("head line is missing") != std::string::npos
              ? head
              : head + " (a head line that " + why + ")",
          "the handset shows the waiter's reply, but the device list keeps " + number +
              " at 关机 without a waiter");
      return std::nullopt;
    }
    add("head line", Verdict::kOk, 1, "\"" + expected + "\"", quotedGbk(reply_.headLine()),
        "the device list follows the login of " + number);
    return row;
  }

  void loginStatus(const LoginRow& row) {
    const std::string number = handsetText(request_.handset);
    const std::string_view status = reply_.status();
    const std::string expected = "a digit 1-9, a space and the waiter's name (0 when refused)";
    // row.on alone makes the status good. Otherwise a leading 0 is a refusal and only warns.
    // Anything else fails and is described as shorter than 3 bytes, or else as lacking a leading
    // digit.
    if (row.on) {
      add("status line", Verdict::kOk, 2, expected, quotedGbk(status),
          "the device list shows " + number + " " + row.waiterUtf8 + " 开机");
    } else if (!status.empty() && status[0] == '0') {
      add("status line", Verdict::kWarning, 2, expected, quotedGbk(status) + ": refused",
          "the device list shows " + number +
              " 关机; your host refused the checker's waiter (give one it knows with --login "
              "FILE)");
    } else {
      add("status line", Verdict::kFail, 2, expected,
          quotedGbk(status) + (status.size() < 3 ? ", shorter than 3 bytes" : ", no digit first"),
          "the device list shows " + number + " 关机 without a waiter, whatever the handset shows");
    }
  }

  void orderHead() {
    const std::string expected = expectedHeadLine(kOrderApp, request_.handset);
    // A DC head for another handset is reported as dropped and nothing more. run skips orderStatus
    // for it too, since the handsets differ.
    if (reply_.kind() == "DC" && namesOtherHandset()) return droppedHead(expected);
    if (reply_.kind() != "DC" || !reply_.namesHandset()) {
      add("head line", Verdict::kFail, 1,
          "\"" + expected + "\" (DC, three spaces, the handset's number)", came(reply_.headLine()),
          "the gateway cannot read whether you took the order: it keeps the order's identifier, "
          "so a resent copy is confirmed 点菜成功 without reaching you");
      return;
    }
    add("head line", Verdict::kOk, 1, "\"" + expected + "\"", quotedGbk(reply_.headLine()),
        "the gateway reads the status line of the order");
  }

  void orderStatus() {
    const std::string expected = "1 first when the order is taken";
    // A reply the gateway reads as forgetting the order only warns, because the host may have
    // refused the checker's order on purpose.
    if (!orderReplyForgetsOrder(reply_)) {
      add("status line", Verdict::kOk, 2, expected, quotedGbk(reply_.status()),
          "the order is taken: a resent copy of it is confirmed 点菜成功 by the gateway");
    } else {
      add("status line", Verdict::kWarning, 2, expected, quotedGbk(reply_.status()) + ": not taken",
          "the gateway forgets the order's identifier, so the handset's resend comes to you "
          "again; right if your host refused the checker's order (give one with --order FILE)");
    }
  }

  void otherHead() {
    // expectedHeadLine is empty for these AppIDs, so the expected text is built here from the
    // reply's own kind.
    if ((reply_.kind() == "DL" || reply_.kind() == "DC") && namesOtherHandset())
      return droppedHead(std::string(reply_.kind()) + "   " + handsetText(request_.handset));
    const std::string_view head = reply_.headLine();
    bool text = false;
    // Any byte of 0x80 or above counts as non-ASCII text. Such a head is likely text meant for the
    // waiter, which the handset never shows.
    for (char c : head) text = text || static_cast<uint8_t>(c) >= 0x80;
    if (text)
      add("head line", Verdict::kWarning, 1, "a head line (never shown; any text)",
          quotedGbk(head) + ", Chinese text",
          "the handset never shows line 1: if it is meant for the waiter, the head line is "
          "missing");
    else
      add("head line", Verdict::kOk, 1, "a head line (never shown; any text)", quotedGbk(head),
          "not shown");
  }

  // Cuts the reply as the gateway does, then renders each page as a header followed by its lines
  // padded between bars. With 5 lines a page, page 2 starts at index (2-1)*5 = 5 and takes indexes
  // 5 to 9, or fewer on a short last page.
  void pages(int& linesRead) {
    CachedReply paged;
    ReplyPager::cutReply(reply_, paged, &linesRead);
    std::vector<std::string> shown;
    for (int page = 1; page <= paged.totalPages; ++page) {
      shown.push_back(
          "page " + std::to_string(page) + "/" + std::to_string(paged.totalPages) +
          (page == request_.pageId ? " (with the reply)" : " (on the waiter's request)"));
      const size_t first = static_cast<size_t>((page - 1) * ReplyPager::kLinesPerPage);
      for (size_t k = first; k < first + ReplyPager::kLinesPerPage && k < paged.lines.size(); ++k) {
        std::string line = paged.lines[k];
        // Pads short lines with spaces so every shown row has the full display width.
        line.resize(ReplyPager::kLineWidth, ' ');
        shown.push_back("|" + gbkToUtf8(line) + "|");
      }
    }
    const std::string expected = "text from line 2 on, 5 lines of 20 bytes a page";
    if (paged.lines.empty()) {
      add("pages", Verdict::kWarning, 0, expected, "no text", "the handset shows an empty page");
    } else {
      add("pages", Verdict::kOk, 0, expected,
          counted(paged.lines.size(), "display line") + " in " +
              counted(static_cast<size_t>(paged.totalPages), "page"),
          "the handset shows:", std::move(shown));
    }
    int lines = 0;
    TextLines text(reply_.text());
    for (std::string_view line; text.next(line);) ++lines;
    if (lines > linesRead)
      add("length", Verdict::kWarning, 2 + linesRead, "at most 100 display lines (20 pages)",
          counted(static_cast<size_t>(lines - linesRead), "more line") + " from here on",
          "the gateway stops reading before them: the handset never shows them");
  }

  void encoding(int linesRead) {
    TextLines text(reply_.text());
    int number = 2;
    int faults = 0;
    std::string_view line;
    for (int k = 0; k < linesRead && text.next(line); ++k, ++number) {
      if (const std::optional<LineFault> fault = lineFault(line); fault && ++faults <= kNamedLines)
        add("GBK", fault->verdict, number, "GBK text", fault->text,
            "the handset shows " + quotedGbk(line));
    }
    if (faults > kNamedLines)
      add("GBK", Verdict::kFail, 0, "GBK text",
          std::to_string(faults - kNamedLines) + " more lines like those above",
          "the handset shows them garbled");
  }

  void lineEnds() {
    // readable() has already ruled out an empty file, so back() always has a byte here. A final
    // newline means no finding.
    if (reply_.bytes().back() == '\n') return;
    int lines = 0;
    // Counts lines after any byte-order mark, so the warning points at the last line, the one
    // without an end.
    TextLines all(skipByteOrderMark(reply_.bytes()));
    for (std::string_view line; all.next(line);) ++lines;
    add("line ends", Verdict::kWarning, lines, "every line ending in CR LF",
        "a last line without a line end",
        "nothing is lost (the gateway reads a last line without one), but a file cut short "
        "looks just the same");
  }

  const HostReplyFile& reply_;
  const std::string& file_;
  const ReplyRequest& request_;
  CheckReport& report_;
};

}  // namespace

std::string expectedHeadLine(uint8_t appId, uint8_t handset) {
  if (appId != kLoginApp && appId != kOrderApp) return {};
  return std::string(appId == kLoginApp ? "DL" : "DC") + "   " + handsetText(handset);
}

void checkReply(const HostReplyFile& reply, const std::string& file, const ReplyRequest& request,
                CheckReport& report) {
  // The checker is a temporary that lives only for this one run.
  ReplyChecks(reply, file, request, report).run();
}

}  // namespace txfile

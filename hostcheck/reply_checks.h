#pragma once
// What the gateway relies on in a reply file R<n>.txt, judged with the gateway's own readers:
// the head line (a login's "DL" and an order's "DC" with the handset), the status line, GBK
// that decodes, the paging a handset gets, and lines that are never read.

#include <cstdint>
#include <string>

#include "host/host_reply_file.h"
#include "hostcheck/check_report.h"

namespace txfile {

// The request a reply answers.
struct ReplyRequest {
  std::string exchange;  // the report's name of the exchange
  uint8_t appId = 0;
  uint8_t handset = 0;
  uint8_t pageId = 1;  // the page the handset asked for with its request
};

// Adds the checks of `reply`, the file `file` ("TXT/R1.txt") as the gateway read it.
void checkReply(const HostReplyFile& reply, const std::string& file, const ReplyRequest& request,
                CheckReport& report);

// "DL   007": the head line a login (AppID 1) or order (AppID 8) reply must begin with; empty
// for any other AppID.
std::string expectedHeadLine(uint8_t appId, uint8_t handset);

}  // namespace txfile

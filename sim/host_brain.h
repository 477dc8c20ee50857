#pragma once
// What the simulated host decides, without any I/O: the answer to a request file, to an
// operator's login, and the content of the nine table files, all from the compiled-in
// sample data. Texts are UTF-8 here; the files are written in GBK.
//
// Request files it understands:
//   "KJ    hhh"                 a power-on notice: recorded, not answered
//   "DL hhh USER PASSWORD"      the simulated handsets' login text (AppID 1)
//   "DC   hhh" CR LF ...        an order form (anything starting "DC   " is taken as one)
//   anything else               a business request, answered with a readable reply

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_line.h"

namespace txfile::sim {

struct HostOutcome {
  std::string kind;  // "poweron", "login", "order", "business"
  int handset = -1;  // -1 when the request does not say
  bool reply = false;
  std::vector<std::string> replyLines;  // head line first
  std::string error;                    // what was malformed, for standard error
  bool isOrder = false;                 // orderRecord holds an order
  JsonObject orderRecord;               // for orders.jsonl
  JsonObject details;                   // fields for the request's JSON line
};

struct OperatorOutcome {
  std::string user;
  bool accepted = false;
  std::string error;
};

class HostBrain {
 public:
  explicit HostBrain(bool refuseOrders = false);

  HostOutcome handleRequest(std::string_view bytes) const;
  OperatorOutcome handleOperatorLogin(std::string_view loginFile) const;
  // The nine table files: their names ("菜品表") and GBK contents, one fixed-width record
  // per CR LF line.
  std::vector<std::pair<std::string, std::string>> tableFiles() const;
  std::string dishName(std::string_view code) const;

 private:
  HostOutcome login(std::string_view bytes) const;
  HostOutcome order(std::string_view bytes) const;
  HostOutcome business(std::string_view bytes) const;

  bool refuseOrders_;
};

// The reply file's bytes: GBK, every line ending in CR LF.
std::string replyFileBytes(const std::vector<std::string>& lines);

// A text cut to at most `width` GBK bytes without splitting a character, then padded with
// spaces to exactly `width` (right-aligned when asked).
std::string gbkField(std::string_view utf8, size_t width, bool rightAligned = false);

// Lays out a demo program directory: TXT/ with the station and handset files, the hotel
// name, the version stamp and the nine table files. False with *error set on failure.
bool layOutHome(const std::string& home, std::string* error);

}  // namespace txfile::sim

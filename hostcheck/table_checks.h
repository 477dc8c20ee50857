#pragma once
// The nine table files as a download sends them, and the version stamp as the handsets get
// it, judged with the download's own reader and record cut: a line longer than its table's
// record is named with its file and line and what the handset gets after the cut.

#include "host/exchange_files.h"
#include "hostcheck/check_report.h"
#include "hostcheck/collected_boxes.h"

namespace txfile {

// The exchange's name in the report.
inline constexpr std::string_view kTablesExchange = "tables";

// Adds the checks of the nine table files.
void checkTableFiles(const ExchangeFiles& files, CheckReport& report);

// Adds the check of the version stamp; `files` shows its boxes through `boxes`.
void checkVersionStamp(ExchangeFiles& files, const CollectedBoxes& boxes, CheckReport& report);

// Adds what the gateway makes of the refresh: which tables differ from their backups (taken
// before the refresh was asked for), so whether it renews the version stamp.
void checkRefreshedTables(const ExchangeFiles& files, CheckReport& report);

}  // namespace txfile

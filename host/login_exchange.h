#pragma once
// The operator's login through the host: the request and answer in TXT/DL.txt.

#include <optional>
#include <string_view>

#include "common/message_boxes.h"
#include "host/exchange_files.h"
#include "host/host_capture.h"

namespace txfile {

// Writes user + " " + password, converted to GBK, without line end or NUL, into the login
// file, replaced whole by a new file of mode 0600 (it holds a password). False, with its box
// (ExchangeFileFailure::kLoginUnwritten), when it cannot be written. `capture`, when given,
// sees what was written.
bool writeLoginRequest(const ExchangeFiles& files, MessageBoxes& boxes, std::string_view userUtf8,
                       std::string_view passwordUtf8, HostCapture* capture = nullptr);

// The host's answer in the first line: white space at both ends removed, a decimal number
// with an optional sign, read up to the first non-digit (no digits: 0). Nonzero accepts.
bool loginAccepted(std::string_view firstLine);

// Reads the login file's answer; nullopt, with its box (ExchangeFileFailure::kLoginAnswerUnread),
// when the file cannot be read. `capture`, when given, sees the file as read.
std::optional<bool> readLoginAnswer(const ExchangeFiles& files, MessageBoxes& boxes,
                                    HostCapture* capture = nullptr);

}  // namespace txfile

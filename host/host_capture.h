#pragma once
// Where the host link hands what crosses it when the gateway is watched (the capture file,
// built by the gateway): every exchange file written or read, and every message 0x500 posted
// or received. Set on the HostLink; null when nothing is captured.

#include <cstdint>
#include <string_view>

namespace txfile {

class HostCapture {
 public:
  enum class File {
    kRequestWritten,       // TXT/T<n>.txt
    kReplyRead,            // TXT/R<n>.txt
    kLoginRequestWritten,  // TXT/DL.txt: holds the operator's password, which no capture keeps
    kLoginAnswerRead,      // TXT/DL.txt
  };

  virtual ~HostCapture() = default;
  // The file `name` (relative to TXT/) written or read: its bytes, and the errno when that
  // failed (else 0). Any thread.
  virtual void exchangeFile(File what, std::string_view name, int error,
                            std::string_view bytes) = 0;
  // Message 0x500 with `lParam`, posted to the host (error: the post's errno, else 0) or
  // received from it. Any thread.
  virtual void hostMessage(bool posted, int error, int64_t lParam) = 0;
};

}  // namespace txfile

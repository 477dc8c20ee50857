#pragma once
// The handset protocol's boxes in words: every text a box of the protocol shows is made here
// from what failed (which file, and the errno).

#include <string>

#include "common/message_boxes.h"

namespace txfile {

// A file the protocol reads that could not be read.
enum class ProtocolFileFailure {
  kHandsetListUnread,  // TXT/点菜机.txt at start-up
  kReplyUnread,        // the host's reply TXT/R<n>.txt, when the request needs its text
};
// `error` is the errno of the call that failed.
BoxRequest protocolFileBox(ProtocolFileFailure failure, const std::string& path, int error);

}  // namespace txfile

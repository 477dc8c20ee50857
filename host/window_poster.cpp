/*
 * Posts message 0x500 with wParam 0 and the given lParam; returns 0 when sent, else the errno.
 */
#include "host/window_poster.h"

#include <cerrno>

#include "host/window_socket.h"

namespace txfile {

int WindowPoster::post(int64_t lParam) {
  return postWindowMessage(hostHandle_, {kHostMessage, 0, lParam}) ? 0 : errno;
}

std::string WindowPoster::windowName() const {
  return windowSocketName(hostHandle_);
}

}  // namespace txfile

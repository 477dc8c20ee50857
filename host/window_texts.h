#pragma once
// The words about the host's window and what reaches it, said alike by the gateway (its boxes,
// event and trace lines), by txfile-host-check (its report) and by the documentation, so that
// a host's author finds the gateway's line, the checker's line and the page that explains it
// by the same words.

#include <cstdint>
#include <string>
#include <string_view>

namespace txfile {

// "the abstract name txfile/window/<handle>, of exactly that length"
std::string windowAddressText(uint64_t handle);

// Why a post to the window `windowName` ("txfile/window/<handle>") failed with errno `error`:
// "0x500 to txfile/window/4100: Connection refused". When that name followed by zero bytes is
// bound instead (an address length of sizeof(struct sockaddr_un) where the name is shorter),
// that is said too, with the length the address must have.
std::string windowRefusedText(std::string_view windowName, int error);

// The host's window `handle` is not there (connect() was refused):
// "its host's window txfile/window/4100 no longer exists"
std::string windowGoneText(uint64_t handle);

// Nothing came from the host's side after the announcement of `ownHandle`: "no datagram from
// the host's side since the announcement; does it post to handle <N>? the address is the
// abstract name txfile/window/<N>, of exactly that length"
std::string noDatagramText(uint64_t ownHandle);

}  // namespace txfile

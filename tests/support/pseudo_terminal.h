#pragma once
// A base station's adapter for tests: a pseudo-terminal whose master side the test holds, and
// whose slave the gateway opens through TXT/COM<n> as it would open an adapter.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace txfile::testing {

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      slave_ = ::ptsname(master_);
  }
  ~Pty() { close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  void send(const std::vector<uint8_t>& b) {
    ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Reads until n bytes have come or nothing more comes for a long while.
  std::vector<uint8_t> read(size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      uint8_t buf[256];
      ssize_t r = ::read(master_, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// Points TXT/COM<port> of `programDir` at `target` at once, as udev replaces an adapter's link.
inline void pointComAt(const std::string& programDir, int port, const std::string& target) {
  const std::string link = programDir + "TXT/COM" + std::to_string(port);
  std::filesystem::remove(link + ".new");
  std::filesystem::create_symlink(target, link + ".new");
  std::filesystem::rename(link + ".new", link);
}

// The adapter is pulled out: its link dangles, as udev leaves it, and the pty goes. The link
// goes first: the freed pty number may be handed to another program's pty at once, and a port
// that reopened it would read that program's bytes.
inline void unplug(const std::string& programDir, int port, Pty& pty) {
  pointComAt(programDir, port, programDir + "TXT/unplugged");
  pty.close();
}

}  // namespace txfile::testing

#pragma once
// 0x500 to the host's window socket: how the gateway and txfile-host-check post to the host.

#include <cstdint>
#include <string>

#include "host/host_poster.h"

namespace txfile {

class WindowPoster final : public HostPoster {
 public:
  explicit WindowPoster(uint64_t hostHandle) : hostHandle_(hostHandle) {}
  int post(int64_t lParam) override;
  std::string windowName() const override;

 private:
  const uint64_t hostHandle_;
};

}  // namespace txfile

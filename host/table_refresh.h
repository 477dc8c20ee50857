#pragma once
// Asking the host to rewrite the data tables before a download: implemented by the host
// link, used by the download engine. The host's answer comes back through the host link's
// tables-refreshed handler.

namespace txfile {

class TableRefresh {
 public:
  virtual ~TableRefresh() = default;
  // Posts 0x500 with lParam 11 to the host; nothing is awaited here.
  virtual void requestTableRefresh() = 0;
};

}  // namespace txfile

#pragma once
// Where the message dispatcher hands the download and test messages. The download engine
// and the test engine fill these in; until then the no-op defaults take them.

#include <cstdint>
#include <span>

#include "common/address.h"

namespace txfile {

class DownloadConfirmations {
 public:
  virtual ~DownloadConfirmations() = default;
  virtual void fileStartConfirmed(uint8_t /*handset*/) {}
  virtual void fileTransferConfirmed(uint16_t /*frameTotal*/, uint16_t /*frameNumber*/,
                                     uint8_t /*handset*/, uint8_t /*tableCode*/,
                                     uint8_t /*status*/) {}
  virtual void fileEndConfirmed(uint8_t /*handset*/) {}
};

class TestMessages {
 public:
  virtual ~TestMessages() = default;
  virtual void testConfirmed(uint16_t /*sequence*/, uint8_t /*handset*/) {}
  virtual void testRequest(std::span<const uint8_t> /*message*/, int /*slot*/,
                           const Address& /*from*/) {}
  virtual void linkTest(std::span<const uint8_t> /*message*/) {}
};

}  // namespace txfile

#pragma once
// What the gateway and the host post each other as the host message's parameter, and the
// files in TXT/ that go with it.

#include <cstdint>
#include <string>

namespace txfile::sim {

// A handset's request, written as T<n>.txt and answered in R<n>.txt, on exchange 1 to 8.
inline constexpr int kExchangeCount = 8;
inline bool isExchangeNumber(int64_t n) {
  return n >= 1 && n <= kExchangeCount;
}
inline std::string requestFileName(int64_t n) {
  return "T" + std::to_string(n) + ".txt";
}
inline std::string replyFileName(int64_t n) {
  return "R" + std::to_string(n) + ".txt";
}

// The operator's login, asked and answered in DL.txt.
inline constexpr int64_t kOperatorLogin = 10;
// The gateway asks for the tables to be written anew; the host posts it back once they are.
inline constexpr int64_t kTableRefresh = 11;

}  // namespace txfile::sim

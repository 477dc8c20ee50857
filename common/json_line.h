#pragma once
// One JSON object per output line: what the simulators and txfile-host-check print for tests,
// integrators and the CI of a host project.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txfile {

// Quotes UTF-8 text as a JSON string; bytes that are not valid UTF-8 become U+FFFD, so
// the output is always valid JSON.
std::string jsonQuote(std::string_view utf8);

// Builds {"key":value,...} field by field, in the order added.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view utf8);
  JsonObject& num(std::string_view key, int64_t value);
  JsonObject& real(std::string_view key, double value, int decimals);
  JsonObject& flag(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  // value is already JSON (an object, an array).
  JsonObject& raw(std::string_view key, std::string_view json);
  JsonObject& texts(std::string_view key, const std::vector<std::string>& utf8);
  JsonObject& nums(std::string_view key, const std::vector<int64_t>& values);
  std::string str() const { return body_ + "}"; }

 private:
  JsonObject& key(std::string_view k);
  std::string body_ = "{";
};

}  // namespace txfile

/*
 * Builds one-line JSON objects by appending each field to a string that starts "{" and gets its
 * "}" only in str(), so fields can still be added after str() is called. Strings pass through
 * jsonQuote, which keeps valid UTF-8 multibyte sequences as they are and escapes the rest.
 */
#include "common/json_line.h"

#include <cstdio>

#include "common/gbk.h"

namespace txfile {

std::string jsonQuote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = utf8SequenceLength(s, i);
    // An invalid byte becomes the escape for U+FFFD and only that one byte is skipped, so the next
    // byte is tried again as a start.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  out += '"';
  return out;
}

JsonObject& JsonObject::key(std::string_view k) {
  // Only the opening brace means no field yet; after it each key is preceded by a comma. Keys are
  // not checked, so one added twice appears twice.
  if (body_.size() > 1) body_ += ',';
  body_ += jsonQuote(k);
  body_ += ':';
  return *this;
}

JsonObject& JsonObject::text(std::string_view k, std::string_view utf8) {
  key(k);
  body_ += jsonQuote(utf8);
  return *this;
}

JsonObject& JsonObject::num(std::string_view k, int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::real(std::string_view k, double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  key(k);
  body_ += buf;
  return *this;
}

JsonObject& JsonObject::flag(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::null(std::string_view k) {
  key(k);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::raw(std::string_view k, std::string_view json) {
  key(k);
  body_ += json;
  return *this;
}

JsonObject& JsonObject::texts(std::string_view k, const std::vector<std::string>& utf8) {
  key(k);
  body_ += '[';
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (i) body_ += ',';
    body_ += jsonQuote(utf8[i]);
  }
  body_ += ']';
  return *this;
}

JsonObject& JsonObject::nums(std::string_view k, const std::vector<int64_t>& values) {
  key(k);
  body_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) body_ += ',';
    body_ += std::to_string(values[i]);
  }
  body_ += ']';
  return *this;
}

}  // namespace txfile

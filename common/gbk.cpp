/*
 * Converts text between GBK and UTF-8 with iconv, writing a replacement for each input sequence it
 * cannot convert instead of failing, and measures one UTF-8 sequence at a time.
 */
#include "common/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace txfile {
namespace {

// Converts in, replacing each input sequence that cannot be converted by `replacement`
// and skipping one input byte (GBK lead bytes) or one UTF-8 character.
std::string convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, bool fromUtf8) {
  iconv_t cd = iconv_open(to, from);
  // When iconv offers no such conversion, the input is returned as it stands.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // Starts with three output bytes per input byte plus a margin; on E2BIG below the buffer doubles
  // and writing resumes at the same offset, since resizing may move the data.
  out.resize(in.size() * 3 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Any result other than -1 means the whole input has been taken.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL (truncated sequence at the end): replace and skip.
    size_t skip = 1;
    if (fromUtf8) {
      unsigned char c = static_cast<unsigned char>(*src);
      // Skips a whole UTF-8 character by its lead byte: 0xE4 gives 3, 0xC3 gives 2, and a stray
      // continuation byte (0x80-0xBF) gives 1; cut to what is left.
      skip = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (skip > srcLeft) skip = srcLeft;
    }
    src += skip;
    srcLeft -= skip;
    size_t used = static_cast<size_t>(dst - out.data());
    if (dstLeft < replacement.size()) {
      out.resize(out.size() * 2 + replacement.size());
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    std::memcpy(dst, replacement.data(), replacement.size());
    dst += replacement.size();
    dstLeft -= replacement.size();
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false);
}

std::string utf8ToGbk(std::string_view utf8) {
  return convert("GBK", "UTF-8", utf8, "?", true);
}

size_t utf8SequenceLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // Lead bytes 0xC0 and 0xC1 could only encode overlong forms of ASCII, so they start no sequence.
  if (n == 2 && c < 0xC2) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace txfile

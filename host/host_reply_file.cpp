/*
 * Reads a reply file whole and records offsets into its bytes: the head line, and the text after
 * it, whose first line is the status. The head line's first two bytes become kind_ and its last
 * three the handset number. The accessors cut views from bytes_ on each call, so the offsets stay
 * correct after the object is copied or moved.
 */
#include "host/host_reply_file.h"

#include <algorithm>

#include "common/decimal.h"
#include "common/text_lines.h"

namespace txfile {
namespace {

constexpr size_t kShortestHeadLine = 8;
constexpr size_t kHandsetDigits = 3;

}  // namespace

HostReplyFile HostReplyFile::read(const std::string& path) {
  std::string bytes;
  int error = 0;
  HostReplyFile r = readWholeFile(path, bytes, &error) ? parse(std::move(bytes)) : HostReplyFile{};
  r.path_ = path;
  // The errno is kept only when the read failed.
  r.error_ = r.readable_ ? 0 : error;
  return r;
}

HostReplyFile HostReplyFile::parse(std::string bytes) {
  HostReplyFile r;
  r.readable_ = true;
  r.bytes_ = std::move(bytes);
  TextLines lines(skipByteOrderMark(r.bytes_));
  std::string_view head;
  if (lines.next(head)) {
    // The offset is measured from the start of bytes_, so a skipped byte-order mark moves
    // headStart_ past it.
    r.headStart_ = static_cast<size_t>(head.data() - r.bytes_.data());
    r.headSize_ = head.size();
  }
  // A head line shorter than 8 bytes leaves kind_ empty, handset_ at its default and namesHandset_
  // false.
  if (head.size() >= kShortestHeadLine) {
    r.kind_ = std::string(head.substr(0, 2));
    const std::string_view digits = head.substr(head.size() - kHandsetDigits);
    r.handset_ = static_cast<int>(decimalValue(digits));  // three characters: -99 to 999
    // True only when all three characters are digits; a head line ending in "012" names handset
    // 12.
    r.namesHandset_ = std::all_of(digits.begin(), digits.end(), isDecimalDigit);
  }
  // The text begins right after the head line and its line end. The status is the first line of
  // that text.
  r.textStart_ = r.bytes_.size() - lines.rest().size();
  std::string_view status;
  lines.next(status);
  r.statusSize_ = status.size();
  return r;
}

std::string_view HostReplyFile::headLine() const {
  return std::string_view(bytes_).substr(headStart_, headSize_);
}

std::string_view HostReplyFile::status() const {
  return std::string_view(bytes_).substr(textStart_, statusSize_);
}

std::string_view HostReplyFile::text() const {
  return std::string_view(bytes_).substr(textStart_);
}

}  // namespace txfile

#pragma once
// The host's reply file TXT/R<n>.txt, read once when the host announces it. Bytes, lines by
// TextLines, nothing decoded. Line 1, the head line, is for the gateway: in a login or order
// reply its first two characters name the kind ("DL", "DC") and its last three the handset.
// Line 2 is the status line of those replies. Lines 2 and later are what the handset shows.
// A byte-order mark before the head line is no part of it.

#include <string>
#include <string_view>

namespace txfile {

class HostReplyFile {
 public:
  // Reads and parses the file at `path`; readable() is false when it cannot be read, and
  // error() then holds the system's reason (errno).
  static HostReplyFile read(const std::string& path);
  // The same from the file's bytes.
  static HostReplyFile parse(std::string bytes);

  bool readable() const { return readable_; }
  const std::string& path() const { return path_; }
  int error() const { return error_; }
  size_t size() const { return bytes_.size(); }
  // The file as read, byte for byte.
  std::string_view bytes() const { return bytes_; }
  // The head line's first two characters; empty when the line is shorter than 8 characters.
  std::string_view kind() const { return kind_; }
  // The head line's last three characters as a decimal number (0 without a kind): may lie
  // outside 0-255.
  int handset() const { return handset_; }
  // The head line names a handset: it has a kind and its last three characters are decimal
  // digits, handset() being their number.
  bool namesHandset() const { return namesHandset_; }
  // Line 1 without its line end (a byte-order mark before it left out); empty when the file
  // has none.
  std::string_view headLine() const;
  // Line 2, empty when the file has none.
  std::string_view status() const;
  // The file from line 2 on: the lines the handset is shown.
  std::string_view text() const;

 private:
  bool readable_ = false;
  std::string path_;
  int error_ = 0;
  std::string bytes_;
  std::string kind_;
  int handset_ = 0;
  bool namesHandset_ = false;
  size_t headStart_ = 0;
  size_t headSize_ = 0;
  size_t textStart_ = 0;
  size_t statusSize_ = 0;
};

}  // namespace txfile

/*
 * Reads the workbook stream out of a compound file and checks it record by record against what the
 * writer produces. RecordReader cuts the stream into records, each with its type, its data and the
 * position of its header. A first pass over the globals keeps the code page, the single
 * worksheet's name and stream position, and the shared strings. SstReader reads those strings
 * across the SST and its CONTINUE records and notes where each one starts, and the EXTSST record
 * is checked against those starts. A second RecordReader, started at the worksheet's position,
 * gathers the LABELSST cells, which must fill a rows by columns table that matches DIMENSIONS; row
 * 0 becomes the header and the other rows the record's rows.
 */
#include "support/biff8_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "radiotest/biff8_records.h"
#include "support/compound_file_reader.h"
#include "support/little_endian_loads.h"
#include "support/utf16_to_utf8.h"

namespace txfile::testing {
namespace {

using namespace biff8;

// The data is a view into the string handed to RecordReader, so it is valid only while that string
// lives.
struct Record {
  uint16_t type;
  std::string_view data;
  size_t position;  // of its header in the stream
};

class RecordReader {
 public:
  explicit RecordReader(std::string_view stream, size_t pos = 0) : stream_(stream), pos_(pos) {}

  // The next record; nullopt at the end of the stream or, with `error` set, when the
  // record does not fit.
  std::optional<Record> next(std::string& error) {
    if (pos_ >= stream_.size()) return std::nullopt;
    // The header, the length limit and the data are checked in turn, each by subtracting from the
    // bytes left so that no sum can wrap. pos_ moves only when a whole record is taken.
    if (stream_.size() - pos_ < kRecordHeaderSize) {
      error = "record header cut off by the end of the stream";
      return std::nullopt;
    }
    const uint16_t type = le::load16(stream_, pos_);
    const size_t length = le::load16(stream_, pos_ + 2);
    if (length > kMaxRecordData) {
      error = "record longer than 8224 bytes";
      return std::nullopt;
    }
    if (stream_.size() - pos_ - kRecordHeaderSize < length) {
      error = "record cut off by the end of the stream";
      return std::nullopt;
    }
    Record r{type, stream_.substr(pos_ + kRecordHeaderSize, length), pos_};
    pos_ += kRecordHeaderSize + length;
    return r;
  }

  // The type of the next record without taking it; 0 when there is none.
  uint16_t peekType() const {
    // Zero doubles as the end marker, so a record of type 0 also ends a caller's loop over
    // CONTINUE records.
    return stream_.size() - pos_ >= kRecordHeaderSize ? le::load16(stream_, pos_) : 0;
  }

 private:
  std::string_view stream_;
  size_t pos_;
};

// Where a shared string starts: its offset in the whole stream, and its offset from the start of
// the header of the record that holds it. An EXTSST bucket stores the same pair.
struct StringStart {
  uint32_t streamPosition;
  uint16_t recordOffset;
  bool operator==(const StringStart&) const = default;
};

// The shared string table: the SST record and the CONTINUE records after it, read as one
// sequence whose record boundaries matter only inside a string's characters.
class SstReader {
 public:
  SstReader(std::vector<Record> pieces, Biff8ReadResult& result)
      : pieces_(std::move(pieces)), result_(result) {}

  // Reads `unique` strings, starting after the SST's two counts. Only the character loop handles
  // option bytes at record boundaries; readNumber and skip cross boundaries without one.
  bool read(std::vector<std::u16string>& strings, std::vector<StringStart>& starts,
            std::string& error) {
    // pieces_[0] is the SST record itself, which the caller always puts first.
    if (pieces_[0].data.size() < 8) return fail(error, "SST record too short");
    const uint32_t unique = le::load32(pieces_[0].data, 4);
    off_ = 8;
    for (uint32_t i = 0; i < unique; ++i) {
      // A string may begin at the very start of a CONTINUE record, but its three-byte head (length
      // and options) must lie within one record.
      if (off_ == here().size() && !nextPiece()) return fail(error, "SST ends before its strings");
      // For the first string off_ is 8, so the record offset stored is kRecordHeaderSize + 8, and
      // the stream position is that far past the SST's header.
      starts.push_back({static_cast<uint32_t>(pieces_[piece_].position + kRecordHeaderSize + off_),
                        static_cast<uint16_t>(kRecordHeaderSize + off_)});
      if (here().size() - off_ < 3) return fail(error, "string head split between records");
      const uint16_t length = le::load16(here(), off_);
      uint8_t options = le::load8(here(), off_ + 2);
      off_ += 3;
      uint32_t runs = 0;
      uint32_t extension = 0;
      if ((options & kRichString) && !readNumber(2, runs)) return fail(error, "SST cut off");
      if ((options & kExtString) && !readNumber(4, extension)) return fail(error, "SST cut off");
      std::u16string s;
      bool split = false;
      while (s.size() < length) {
        // Inside the characters, each new record begins with a fresh option byte that may change
        // the width. For example, a 5-character string with 3 one-byte characters in the SST goes
        // on after an option byte with kHighByte set, and its last 2 characters are read from 4
        // bytes.
        if (off_ == here().size()) {
          if (!nextPiece() || here().empty()) return fail(error, "SST ends inside a string");
          options = le::load8(here(), off_++);
          split = true;
        }
        const size_t width = (options & kHighByte) ? 2 : 1;
        // Takes as many whole characters as the record still holds. If one byte is left and the
        // width is 2, take is 0 and the string is refused.
        const size_t take = std::min<size_t>(length - s.size(), (here().size() - off_) / width);
        if (take == 0) return fail(error, "character split between records");
        for (size_t k = 0; k < take; ++k, off_ += width)
          s += width == 2 ? static_cast<char16_t>(le::load16(here(), off_))
                          : static_cast<char16_t>(le::load8(here(), off_));
      }
      // Each rich-text run takes 4 bytes, and `extension` is a byte count; both may run across
      // records.
      if (!skip(4 * size_t{runs} + extension)) return fail(error, "SST cut off");
      if (split) ++result_.splitStrings;
      strings.push_back(std::move(s));
    }
    // The last string must end exactly at the end of the last CONTINUE record.
    if (off_ != here().size() || piece_ + 1 != pieces_.size())
      return fail(error, "SST holds more than its strings");
    return true;
  }

 private:
  std::string_view here() const { return pieces_[piece_].data; }

  bool nextPiece() {
    if (piece_ + 1 >= pieces_.size()) return false;
    ++piece_;
    off_ = 0;
    return true;
  }

  // Bytes that are not characters go on in the next record without an option byte.
  bool readByte(uint8_t& b) {
    while (off_ == here().size())
      if (!nextPiece()) return false;
    b = le::load8(here(), off_++);
    return true;
  }

  bool readNumber(int bytes, uint32_t& v) {
    v = 0;
    for (int k = 0; k < bytes; ++k) {
      uint8_t b;
      if (!readByte(b)) return false;
      v |= uint32_t{b} << (8 * k);
    }
    return true;
  }

  bool skip(size_t n) {
    while (n > 0) {
      while (off_ == here().size())
        if (!nextPiece()) return false;
      const size_t step = std::min(n, here().size() - off_);
      off_ += step;
      n -= step;
    }
    return true;
  }

  static bool fail(std::string& error, const char* why) {
    error = why;
    return false;
  }

  std::vector<Record> pieces_;
  Biff8ReadResult& result_;
  size_t piece_ = 0;
  size_t off_ = 0;
};

// The BOF must have exactly 16 data bytes, with the BIFF8 version in its first field and the
// expected substream type in its second.
bool goodBof(const Record& r, uint16_t substream) {
  return r.type == kBof && r.data.size() == 16 && le::load16(r.data, 0) == kBiff8Version &&
         le::load16(r.data, 2) == substream;
}

// `string` indexes the shared strings and is checked against their count when the cell is read.
struct Cell {
  uint16_t row;
  uint16_t column;
  uint32_t string;
};

}  // namespace

// Stops at the first fault. `error` is shared with RecordReader, SstReader and readCompoundStream,
// and each writes its own reason into it.
Biff8ReadResult readBiff8Workbook(std::string_view file, size_t maxTableTextBytes) {
  Biff8ReadResult result;
  std::string& error = result.error;
  // Only the error is given back, never half a record.
  auto abandon = [&] {
    // The CONTINUE and split-string counters are not reset.
    result.record = {};
    return result;
  };
  auto fail = [&](const char* why) {
    error = why;
    return abandon();
  };

  std::string stream;
  // On failure readCompoundStream has already written the reason into `error`.
  if (!readCompoundStream(file, kStreamName, stream, error)) return result;

  RecordReader globals(stream);
  std::optional<Record> r = globals.next(error);
  // When no record comes back and no error is set, the stream is empty; a wrong first record also
  // leaves no error. Both get this reason, while a cut record keeps the reader's own.
  if (!r || !goodBof(*r, kGlobalsSubstream))
    return error.empty() ? fail("the stream does not begin with a BIFF8 globals BOF") : abandon();

  std::vector<std::u16string> strings;
  std::vector<StringStart> starts;
  bool haveSst = false;
  bool haveSheet = false;
  uint32_t sheetPosition = 0;
  for (;;) {
    // Record types not handled below are passed over; only EOF ends the globals.
    r = globals.next(error);
    if (!error.empty()) return abandon();
    if (!r) return fail("the globals end without EOF");
    if (r->type == kEof) break;
    switch (r->type) {
      case kCodePage:
        if (r->data.size() != 2 || le::load16(r->data, 0) != kUtf16CodePage)
          return fail("code page is not UTF-16");
        break;
      case kBoundSheet8: {
        if (r->data.size() < 8) return fail("BOUNDSHEET8 too short");
        if (le::load8(r->data, 5) != 0) break;  // not a worksheet
        if (haveSheet) return fail("more than one worksheet");
        // The name's character count is in byte 6 and its width flag in byte 7. A four-character
        // one-byte name needs exactly 12 data bytes.
        const size_t length = le::load8(r->data, 6);
        const bool wide = le::load8(r->data, 7) & kHighByte;
        if (r->data.size() != 8 + length * (wide ? 2 : 1))
          return fail("BOUNDSHEET8 length does not match its name");
        std::u16string name;
        for (size_t k = 0; k < length; ++k)
          name += wide ? static_cast<char16_t>(le::load16(r->data, 8 + 2 * k))
                       : static_cast<char16_t>(le::load8(r->data, 8 + k));
        result.record.sheetName = utf16ToUtf8(name);
        // The stream offset of the worksheet's BOF, used once the globals are read.
        sheetPosition = le::load32(r->data, 0);
        haveSheet = true;
        break;
      }
      case kSst: {
        if (haveSst) return fail("more than one SST");
        haveSst = true;
        std::vector<Record> pieces{*r};
        // Takes the CONTINUE records that follow straight after the SST. peekType gives 0 at the
        // end of the stream, which ends the loop.
        while (globals.peekType() == kContinue) {
          std::optional<Record> more = globals.next(error);
          // A header is present here, so next() fails only after setting its own error.
          if (!more) return abandon();
          pieces.push_back(*more);
          ++result.continueRecords;
        }
        SstReader sst(std::move(pieces), result);
        if (!sst.read(strings, starts, error)) return abandon();
        break;
      }
      case kExtSst: {
        // The string starts come from reading the SST, so the SST must come first.
        if (!haveSst) return fail("EXTSST before SST");
        if (r->data.size() < 2 || (r->data.size() - 2) % 8 != 0)
          return fail("EXTSST length is not 2 + 8n");
        const size_t perBucket = le::load16(r->data, 0);
        if (perBucket == 0) return fail("EXTSST with no strings per bucket");
        const size_t buckets = (r->data.size() - 2) / 8;
        // Each bucket points at one string in every perBucket. With 10 strings at 8 per bucket
        // there are 2 buckets, compared with starts[0] and starts[8].
        if (buckets != (strings.size() + perBucket - 1) / perBucket)
          return fail("EXTSST bucket count does not match the SST");
        for (size_t b = 0; b < buckets; ++b) {
          const StringStart s{le::load32(r->data, 2 + 8 * b), le::load16(r->data, 6 + 8 * b)};
          if (!(s == starts[b * perBucket])) return fail("EXTSST points beside a string");
        }
        break;
      }
      case kContinue:
        // CONTINUE records that follow the SST are taken above, so one that reaches here follows
        // some other record.
        return fail("CONTINUE without a record to continue");
      default:
        break;
    }
  }
  if (!haveSheet) return fail("no worksheet");
  // Only the offset is checked here; the BOF at that offset is checked next.
  if (sheetPosition >= stream.size()) return fail("worksheet position beyond the stream");

  RecordReader sheet(stream, sheetPosition);
  r = sheet.next(error);
  if (!r || !goodBof(*r, kWorksheetSubstream))
    return error.empty() ? fail("worksheet position does not hold a worksheet BOF") : abandon();

  std::vector<Cell> cells;
  std::optional<std::pair<uint32_t, uint16_t>> dimensions;  // rows, columns
  for (;;) {
    r = sheet.next(error);
    if (!error.empty()) return abandon();
    if (!r) return fail("the worksheet ends without EOF");
    if (r->type == kEof) break;
    switch (r->type) {
      case kDimensions:
        if (r->data.size() != 14) return fail("DIMENSIONS length is not 14");
        // The table must start at row 0, column 0. The stored row and column ends lie one past the
        // last, and are later compared with the counts.
        if (le::load32(r->data, 0) != 0 || le::load16(r->data, 8) != 0)
          return fail("DIMENSIONS does not start at the first cell");
        dimensions.emplace(le::load32(r->data, 4), le::load16(r->data, 10));
        break;
      case kLabelSst: {
        if (r->data.size() != 10) return fail("LABELSST length is not 10");
        const Cell c{le::load16(r->data, 0), le::load16(r->data, 2), le::load32(r->data, 6)};
        if (c.string >= strings.size()) return fail("LABELSST points past the SST");
        cells.push_back(c);
        break;
      }
      case kFormula:
      case kMulRk:
      case kNumber:
      case kLabel:
      case kBoolErr:
      case kRk:
        // Only shared-text cells are accepted; any other cell record is refused, not skipped.
        return fail("a cell that is not a shared text");
      default:
        break;
    }
  }

  if (cells.empty()) return fail("the worksheet has no cells");
  // Row-major order, so index i should hold row i / columns and column i % columns.
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return std::tie(a.row, a.column) < std::tie(b.row, b.column);
  });
  // Cells (0,0), (0,1), (1,0) and (1,1) give 2 rows, 2 columns and 4 cells. Cells (0,0) and (1,1)
  // give the same sizes but only 2 cells, so they fail the count.
  const size_t rows = size_t{cells.back().row} + 1;
  size_t columns = 0;
  for (const Cell& c : cells) columns = std::max<size_t>(columns, size_t{c.column} + 1);
  // Sorted and as many as rows x columns: every place holds exactly one cell unless two
  // share one, which the walk below finds.
  if (rows * columns != cells.size()) return fail("the cells do not fill a table");
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].row != i / columns || cells[i].column != i % columns)
      return fail("two cells in one place");
  if (!dimensions || dimensions->first != rows || dimensions->second != columns)
    return fail("DIMENSIONS does not match the cells");

  std::vector<std::string> texts;
  for (const auto& s : strings) texts.push_back(utf16ToUtf8(s));
  size_t tableBytes = 0;
  // The total is summed before anything is copied into the record, so the limit bounds what is
  // built.
  for (const Cell& c : cells) tableBytes += texts[c.string].size();
  if (tableBytes > maxTableTextBytes) return fail("the table's texts exceed the limit");

  auto text = [&](size_t i) { return texts[cells[i].string]; };
  for (size_t c = 0; c < columns; ++c) result.record.header.push_back(text(c));
  // Row 0 is the header, so a one-row table gives a header and no rows.
  result.record.rows.resize(rows - 1);
  for (size_t row = 1; row < rows; ++row)
    for (size_t c = 0; c < columns; ++c)
      result.record.rows[row - 1].push_back(text(row * columns + c));
  return result;
}

}  // namespace txfile::testing

#include "radiotest/biff8_writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "radiotest/biff8_records.h"
#include "radiotest/compound_file.h"
#include "radiotest/little_endian.h"
#include "radiotest/utf16_text.h"

namespace txfile {
namespace {

using namespace biff8;

// Build and year fields of BOF; readers check only that the year is one of two values.
constexpr uint16_t kBofBuild = 0x0DBB;
constexpr uint16_t kBofYear = 0x07CC;
constexpr uint32_t kLowestReaderVersion = 0x06;

// The default font of Chinese spreadsheets: 宋体, 12 points (in twentieths), GB2312.
constexpr std::u16string_view kFontName = u"宋体";
constexpr uint16_t kFontHeight = 240;
constexpr uint8_t kGb2312Charset = 0x86;
// Readers expect fonts 0 to 3 to exist.
constexpr int kFontCount = 4;

constexpr int kStyleXfCount = 15;
constexpr uint16_t kCellXf = kStyleXfCount;  // the one cell format, right after the styles

// Readers of the cell table expect rows in blocks of at most 32, each block's ROW records
// before its cells.
constexpr size_t kRowsPerBlock = 32;

constexpr size_t kLabelSstRecordSize = kRecordHeaderSize + 10;
constexpr size_t kRowRecordSize = kRecordHeaderSize + 16;

void record(std::string& stream, uint16_t type, std::string_view data) {
  le::append16(stream, type);
  le::append16(stream, static_cast<uint16_t>(data.size()));
  stream.append(data);
}

void bof(std::string& stream, uint16_t substream) {
  std::string d;
  le::append16(d, kBiff8Version);
  le::append16(d, substream);
  le::append16(d, kBofBuild);
  le::append16(d, kBofYear);
  le::append32(d, 0);
  le::append32(d, kLowestReaderVersion);
  record(stream, kBof, d);
}

void appendUtf16(std::string& d, std::u16string_view s) {
  for (char16_t u : s) le::append16(d, u);
}

void font(std::string& stream) {
  std::string d;
  le::append16(d, kFontHeight);
  le::append16(d, 0);       // not italic, not struck out
  le::append16(d, 0x7FFF);  // the window text colour
  le::append16(d, 400);     // normal weight
  le::append16(d, 0);       // no super- or subscript
  le::append8(d, 0);        // not underlined
  le::append8(d, 0);        // family
  le::append8(d, kGb2312Charset);
  le::append8(d, 0);
  le::append8(d, static_cast<uint8_t>(kFontName.size()));
  le::append8(d, kHighByte);
  appendUtf16(d, kFontName);
  record(stream, kFont, d);
}

void xf(std::string& stream, bool style) {
  std::string d;
  le::append16(d, 0);                        // font 0
  le::append16(d, 0);                        // number format "General"
  le::append16(d, style ? 0xFFF5 : 0x0001);  // locked; a style has no parent (0xFFF)
  le::append8(d, 0x20);                      // bottom-aligned
  le::append8(d, 0);
  le::append8(d, 0);
  le::append8(d, style ? 0xF4 : 0x00);  // a cell takes every attribute from style 0
  le::append32(d, 0);                   // no borders
  le::append32(d, 0);
  le::append16(d, 0x20C0);  // pattern colours: window text on window background
  record(stream, kXf, d);
}

// The shared string table, split into CONTINUE records at the record limit. A string's
// 3-byte head stays in one record with at least its first character (room for two units,
// as that may be a surrogate pair); characters that go on in a CONTINUE record are preceded
// by the option byte again. A surrogate pair is never split between records: readers
// decode each record's part of a string on its own.
class SstWriter {
 public:
  SstWriter(std::string& stream, uint32_t totalCells, size_t uniqueCount)
      : stream_(stream),
        perBucket_(std::max<size_t>(8, (uniqueCount + kMaxBuckets - 1) / kMaxBuckets)) {
    le::append32(data_, totalCells);
    le::append32(data_, static_cast<uint32_t>(uniqueCount));
  }

  void add(std::u16string_view s) {
    const size_t n = s.size();
    if (data_.size() + 3 + 2 * std::min<size_t>(n, 2) > kMaxRecordData) flush();
    if (index_++ % perBucket_ == 0) {
      const size_t offset = kRecordHeaderSize + data_.size();
      bucket_.push_back(
          {static_cast<uint32_t>(stream_.size() + offset), static_cast<uint16_t>(offset)});
    }
    le::append16(data_, static_cast<uint16_t>(n));
    le::append8(data_, kHighByte);
    for (size_t pos = 0; pos < n;) {
      size_t take = std::min((kMaxRecordData - data_.size()) / 2, n - pos);
      if (take > 0 && take < n - pos && isHighSurrogate(s[pos + take - 1])) --take;
      if (take == 0) {
        flush();
        le::append8(data_, kHighByte);
        continue;
      }
      appendUtf16(data_, s.substr(pos, take));
      pos += take;
    }
  }

  // Writes the last record and EXTSST, which tells where every perBucket_-th string begins.
  void finish() {
    flush();
    std::string d;
    le::append16(d, static_cast<uint16_t>(perBucket_));
    for (const Bucket& b : bucket_) {
      le::append32(d, b.streamPosition);
      le::append16(d, b.recordOffset);
      le::append16(d, 0);
    }
    record(stream_, kExtSst, d);
  }

 private:
  static constexpr size_t kMaxBuckets = 128;
  struct Bucket {
    uint32_t streamPosition;
    uint16_t recordOffset;  // from the start of the record's header
  };

  static bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

  void flush() {
    record(stream_, first_ ? kSst : kContinue, data_);
    first_ = false;
    data_.clear();
  }

  std::string& stream_;
  const size_t perBucket_;
  std::string data_;
  bool first_ = true;
  size_t index_ = 0;
  std::vector<Bucket> bucket_;
};

struct SharedStrings {
  std::vector<std::u16string> unique;
  std::vector<uint32_t> cellIndex;  // row by row, header first
};

SharedStrings shareStrings(const TestRecord& r) {
  SharedStrings s;
  std::unordered_map<std::u16string, uint32_t> seen;
  auto add = [&](const std::string& text) {
    auto [it, fresh] = seen.try_emplace(utf8ToUtf16(text), static_cast<uint32_t>(s.unique.size()));
    if (fresh) s.unique.push_back(it->first);
    s.cellIndex.push_back(it->second);
  };
  for (const auto& text : r.header) add(text);
  for (const auto& row : r.rows)
    for (const auto& text : row) add(text);
  return s;
}

void sheet(std::string& stream, const SharedStrings& strings, size_t rows, size_t columns) {
  bof(stream, kWorksheetSubstream);

  std::string d;
  le::append32(d, 0);
  le::append32(d, static_cast<uint32_t>(rows));  // one past the last row
  le::append16(d, 0);
  le::append16(d, static_cast<uint16_t>(columns));
  le::append16(d, 0);
  record(stream, kDimensions, d);

  for (size_t first = 0; first < rows; first += kRowsPerBlock) {
    const size_t last = std::min(rows, first + kRowsPerBlock);
    for (size_t r = first; r < last; ++r) {
      d.clear();
      le::append16(d, static_cast<uint16_t>(r));
      le::append16(d, 0);
      le::append16(d, static_cast<uint16_t>(columns));
      le::append16(d, 0x00FF);  // default height
      le::append32(d, 0);
      le::append16(d, 0x0100);  // no outline; the reserved bit that must be 1
      le::append16(d, kCellXf);
      record(stream, kRow, d);
    }
    for (size_t r = first; r < last; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        d.clear();
        le::append16(d, static_cast<uint16_t>(r));
        le::append16(d, static_cast<uint16_t>(c));
        le::append16(d, kCellXf);
        le::append32(d, strings.cellIndex[r * columns + c]);
        record(stream, kLabelSst, d);
      }
    }
  }

  d.clear();
  le::append16(d, 0x06B6);  // grid, headings, zeros, outline symbols; selected and shown
  le::append16(d, 0);       // top row
  le::append16(d, 0);       // left column
  le::append16(d, 0x40);    // heading colour: the default
  le::append16(d, 0);
  le::append16(d, 0);
  le::append16(d, 0);
  le::append32(d, 0);
  record(stream, kWindow2, d);
  record(stream, kEof, {});
}

}  // namespace

RecordError writeBiff8Workbook(const TestRecord& r, std::string& file) {
  file.clear();
  if (RecordError e = checkRecord(r, kBiff8Limits); e != RecordError::kNone) return e;
  const size_t rows = r.rows.size() + 1;
  const size_t columns = r.header.size();
  // The cell table alone may already be too large; say so before building it.
  if (rows * (kRowRecordSize + columns * kLabelSstRecordSize) > kMaxCompoundStreamSize)
    return RecordError::kTooLarge;

  const SharedStrings strings = shareStrings(r);
  size_t textBytes = 0;
  for (const auto& s : strings.unique) textBytes += 3 + 2 * s.size();
  if (textBytes > kMaxCompoundStreamSize) return RecordError::kTooLarge;

  std::string stream;
  bof(stream, kGlobalsSubstream);

  std::string d;
  le::append16(d, kUtf16CodePage);
  record(stream, kCodePage, d);

  d.clear();
  for (uint16_t v : {0x0168, 0x001E, 0x3A5C, 0x2328,  // position and size in twips
                     0x0038,                          // scroll bars and sheet tabs shown
                     0, 0, 1,                         // sheet 0 shown, first, one selected
                     0x0258})                         // tab bar width in thousandths
    le::append16(d, v);
  record(stream, kWindow1, d);

  for (int i = 0; i < kFontCount; ++i) font(stream);
  for (int i = 0; i < kStyleXfCount; ++i) xf(stream, true);
  xf(stream, false);

  d.clear();
  le::append16(d, 0x8000);  // built-in style of XF 0
  le::append8(d, 0);        // "Normal"
  le::append8(d, 0xFF);
  record(stream, kStyle, d);

  const std::u16string sheetName = utf8ToUtf16(r.sheetName);
  d.clear();
  le::append32(d, 0);  // the sheet's BOF position, stored below once known
  le::append8(d, 0);   // visible
  le::append8(d, 0);   // worksheet
  le::append8(d, static_cast<uint8_t>(sheetName.size()));
  le::append8(d, kHighByte);
  appendUtf16(d, sheetName);
  const size_t sheetPositionAt = stream.size() + kRecordHeaderSize;
  record(stream, kBoundSheet8, d);

  SstWriter sst(stream, static_cast<uint32_t>(strings.cellIndex.size()), strings.unique.size());
  for (const auto& s : strings.unique) sst.add(s);
  sst.finish();
  record(stream, kEof, {});

  le::store32(stream, sheetPositionAt, static_cast<uint32_t>(stream.size()));
  sheet(stream, strings, rows, columns);

  // Short streams would belong in the mini stream; padding keeps them in regular sectors.
  if (stream.size() < kMiniStreamCutoff) stream.resize(kMiniStreamCutoff, '\0');
  if (!buildCompoundFile(kStreamName, stream, file)) return RecordError::kTooLarge;
  return RecordError::kNone;
}

}  // namespace txfile

#pragma once
// The compound file that holds a workbook: a 512-byte header, a sector allocation table
// (FAT), a directory and the stream's sectors, all in 512-byte sectors. Only what a record
// needs: one stream under the root storage, large enough to live in regular sectors (so no
// mini stream), at most 109 FAT sectors (all listed in the header, no DIFAT sectors).

#include <cstddef>
#include <string>
#include <string_view>

namespace txfile {

inline constexpr size_t kCompoundSectorSize = 512;
// Streams shorter than this would belong in the mini stream, which is never written.
inline constexpr size_t kMiniStreamCutoff = 4096;
// 109 FAT sectors of 128 entries map the FAT itself, one directory sector and the stream.
inline constexpr size_t kMaxCompoundStreamSize = (109 * 128 - 109 - 1) * kCompoundSectorSize;

// Builds the file with `stream` under `streamName` (at most 31 UTF-16 units). False when
// the stream is shorter than kMiniStreamCutoff or longer than kMaxCompoundStreamSize.
bool buildCompoundFile(std::u16string_view streamName, std::string_view stream, std::string& file);

// Copies the stream named `streamName` out of `file`. Every sector number, chain and size is
// checked against the file's length, so arbitrary bytes give an error, never a crash, and
// nothing larger than the file is allocated. False with a reason in `error` otherwise.
bool readCompoundStream(std::string_view file, std::u16string_view streamName, std::string& stream,
                        std::string& error);

}  // namespace txfile

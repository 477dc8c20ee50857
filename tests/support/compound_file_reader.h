#pragma once
// Reads a stream back out of a compound file (radiotest/compound_file.h), for the tests of the
// .xls writer and for the workbook reader beside this file.

#include <string>
#include <string_view>

namespace txfile::testing {

// Copies the stream named `streamName` out of `file`. Every sector number, chain and size is
// checked against the file's length, so arbitrary bytes give an error, never a crash, and
// nothing larger than the file is allocated. False with a reason in `error` otherwise.
bool readCompoundStream(std::string_view file, std::u16string_view streamName, std::string& stream,
                        std::string& error);

}  // namespace txfile::testing

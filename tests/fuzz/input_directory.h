#pragma once
// A program directory for a whole fuzzing run in which chosen exchange files are links to one
// input file: each input is written once and every reader finds it under its own name.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/wall_clock.h"
#include "fuzz/fuzz_check.h"
#include "host/exchange_files.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile::fuzzing {

class InputDirectory {
 public:
  // `linked` names the files (full paths) that are to read as the input.
  explicit InputDirectory(
      const std::function<std::vector<std::string>(const ExchangeFiles&)>& linked) {
    std::filesystem::create_directory(dir_.path() + "TXT");
    testing::RecordingBoxes boxes;
    testing::FixedWallClock wall(std::tm{});
    const ExchangeFiles files(dir_.path(), boxes, wall);
    input_ = dir_.path() + "TXT/input";
    for (const std::string& path : linked(files)) std::filesystem::create_symlink(input_, path);
  }
  const std::string& path() const { return dir_.path(); }
  void write(const uint8_t* data, size_t size) const {
    std::FILE* f = std::fopen(input_.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
  }

 private:
  testing::TempDir dir_;
  std::string input_;
};

}  // namespace txfile::fuzzing

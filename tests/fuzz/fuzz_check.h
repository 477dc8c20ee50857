#pragma once
// What the fuzz targets share: a check that stops the run loudly (libFuzzer and the replay
// program both take an abort as a finding, and print what was being checked), and a cursor
// over the input for the targets that read it as a script of steps.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace txfile::fuzzing {

// Reads the input front to back; past its end every byte reads as 0 and every span is empty.
class InputCursor {
 public:
  InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return done() ? 0 : data_[pos_++]; }
  // Up to n bytes, fewer at the end of the input.
  std::span<const uint8_t> bytes(size_t n) {
    const size_t left = size_ - pos_;
    if (n > left) n = left;
    std::span<const uint8_t> out(data_ + pos_, n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace txfile::fuzzing

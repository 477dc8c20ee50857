/*
 * Implements the helpers declared in test_support.h. The message-box sink stores each request
 * under a mutex, and the scratch directory is made with mkdtemp and removed recursively when the
 * object goes. The file size limit lowers the RLIMIT_FSIZE soft limit for the object's lifetime
 * and ignores SIGXFSZ; both are restored on destruction. eventsDuring brackets a callback with
 * stderr capture and keeps only the event-log text of each captured line.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/event_log.h"
#include "common/hex_text.h"

namespace txfile::testing {

void RecordingBoxes::show(const BoxRequest& box) {
  std::lock_guard lock(m_);
  boxes_.push_back(box);
}

std::vector<std::string> RecordingBoxes::texts() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& b : boxes_) out.push_back(b.text);
  return out;
}

void RecordingBoxes::clear() {
  std::lock_guard lock(m_);
  boxes_.clear();
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
  // afterwards tmpl holds the name of the directory it created.
  std::string tmpl = (std::filesystem::temp_directory_path() / "txfile-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // A missing folder sets ec and the loop runs zero times, so the result is an empty set.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.insert(e.path().filename().string());
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) throw std::runtime_error("getrlimit failed");
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process;
  // the previous handler is kept for the destructor.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit: it may be raised again, up to the hard one, without root.
  const rlimit limit{bytes, old_.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, oldHandler_);
}

std::vector<uint8_t> bytesOf(std::string_view spacedHex) {
  // The text's length is an upper bound on the byte count, since each byte takes two characters;
  // parseHex's count then trims it, e.g. "fd 0D01" (7 characters) gives 3 bytes.
  std::vector<uint8_t> out(spacedHex.size());
  long n = parseHex(spacedHex, out);
  if (n < 0) throw std::invalid_argument("bad hex");
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string> eventsDuring(const std::function<void()>& act) {
  // Standard error is written by a thread of its own: what was written before is out first.
  EXPECT_TRUE(drainStderr(Millis(5000)));
  ::testing::internal::CaptureStderr();
  act();
  EXPECT_TRUE(drainStderr(Millis(5000)));
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> events;
  constexpr std::string_view kProgram = " txfile: ";
  // Splits on '\n', taking a final line without one too. From each line it keeps what follows the
  // first " txfile: ", e.g. "12:00:01 txfile: info: x" gives "info: x"; lines without the marker
  // are dropped.
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (const size_t p = line.find(kProgram); p != std::string::npos)
      events.push_back(line.substr(p + kProgram.size()));
  }
  return events;
}

}  // namespace txfile::testing

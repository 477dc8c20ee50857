#include "watch/capture_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "watch/capture_records.h"

namespace txfile::watch {
namespace {

// Blocks gathered before a write: few system calls under load, little held back when idle
// (what is there is written as soon as the ring is empty).
constexpr size_t kWriteBytes = 256 * 1024;

// The writer thread's nice value.
constexpr int kNiceness = 10;

constexpr std::string_view kSiteFileComment =
    "as last read before this file began; repeated at the start of every capture file";

}  // namespace

CaptureWriter::CaptureWriter(Settings settings)
    : settings_(std::move(settings)),
      ring_(settings_.ringBytes),
      files_(settings_.path, settings_.sizeLimit, settings_.keep) {}

CaptureWriter::~CaptureWriter() {
  stop();
}

int CaptureWriter::start() {
  if (thread_.joinable()) return 0;
  if (const int error = files_.open()) return error;
  if (const int error = writeHead()) {
    files_.close();
    return error;
  }
  thread_ = std::thread([this] { run(); });
  return 0;
}

void CaptureWriter::stop() {
  ring_.stop();
  if (thread_.joinable()) thread_.join();
  files_.close();
}

void CaptureWriter::run() {
  // Below the ports' monitors: when the PC has no time to spare, the capture falls behind
  // (and its ring counts what it loses), never the radio.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
  while (ring_.take([this](const CaptureRecord& r) { put(r); })) flush();
  flush();
  files_.close();
}

int CaptureWriter::writeHead() {
  std::string head;
  appendSectionHeader(head, settings_.application);
  for (const Interface& i : settings_.interfaces)
    appendInterfaceDescription(head, {i.linkType, i.name, i.description});
  for (const SiteFile& f : siteFiles_) {
    EnhancedPacket p;
    p.interfaceId = f.interfaceId;
    p.timestampNs = f.timestampNs;
    p.direction = f.direction;
    p.data = f.data;
    p.comment = kSiteFileComment;
    appendEnhancedPacket(head, p);
  }
  headSize_ = head.size();
  return files_.write(head);
}

void CaptureWriter::keepSiteFile(const CaptureRecord& r) {
  const auto record = decodeHostRecord(r.data);
  const std::string name = record ? record->name : std::string();
  auto same = std::find_if(siteFiles_.begin(), siteFiles_.end(),
                           [&](const SiteFile& f) { return f.name == name; });
  if (same == siteFiles_.end()) {
    same = siteFiles_.emplace(siteFiles_.end());
    same->name = name;
  }
  same->interfaceId = r.interfaceId;
  same->timestampNs = r.timestampNs;
  same->direction = r.direction;
  same->data.assign(r.data);
}

void CaptureWriter::put(const CaptureRecord& r) {
  if (failed_) return;
  const size_t start = out_.size();
  appendEnhancedPacket(out_, {r.interfaceId, r.timestampNs, r.direction, r.data, r.comment,
                              r.dropCount, r.originalLength});
  const uint64_t size = files_.size() + start;
  if (files_.sizeLimit() != 0 && size > headSize_ &&
      size + (out_.size() - start) > files_.sizeLimit()) {
    // This block begins the next file.
    block_.assign(out_, start);
    out_.resize(start);
    flush();
    if (failed_) return;
    if (int error = files_.open(); error != 0 || (error = writeHead()) != 0) return fail(error);
    out_.swap(block_);
  }
  if (r.siteFile) keepSiteFile(r);
  if (out_.size() >= kWriteBytes) flush();
}

void CaptureWriter::flush() {
  if (failed_ || out_.empty()) return;
  const int error = files_.write(out_);
  out_.clear();
  if (error != 0) fail(error);
}

void CaptureWriter::fail(int error) {
  failed_ = true;
  out_.clear();
  files_.close();
  ring_.stop();
  if (settings_.failed) settings_.failed(settings_.path, error);
}

}  // namespace txfile::watch

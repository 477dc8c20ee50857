/*
 * Builds the station link with a factory that makes FakePorts and keeps a pointer to each in
 * ports_, so port(slot) finds the port the link made for that slot. received and feed drive a
 * slot's framer as its monitor would.
 */
#include "support/fake_port_link.h"

#include <memory>
#include <string>
#include <utility>

namespace txfile::testing {

FakePortLink::FakePortLink(MessageBoxes& boxes, const Clock& clock, std::function<void()> wakeUi)
    : link(std::string(kProgramDir), boxes, clock, std::move(wakeUi), [this] {
        auto port = std::make_unique<FakePort>();
        ports_.push_back(port.get());
        return port;
      }) {}

void FakePortLink::add(std::initializer_list<BaseStationLine> stations) {
  for (const BaseStationLine& line : stations) link.addStation(line);
}

void FakePortLink::received(int slot, std::span<const uint8_t> bytes) {
  link.framer(slot)->received(bytes.data(), bytes.size(), port(slot));
}

void FakePortLink::feed(int slot, std::span<const uint8_t> bytes) {
  received(slot, bytes);
  link.deliverFrames();
}

}  // namespace txfile::testing

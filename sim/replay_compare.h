#pragma once
// How a replay tells a message the gateway sends to a handset from the one the capture holds in
// its place: which captured message it stands for (the same type, and the same page, frame or
// test number), and where it differs, field by field, in words a support engineer reads. Not
// compared: the counter byte (the gateway numbers its messages from one counter of its own),
// the power-on reply's clock, and a version stamp the gateway has renewed (any 14 digits).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace txfile::sim {

// "power-on reply", "reply (AppID 8, page 1 of 2)", "download frame (table 2, frame 5 of 40)",
// "test frame 7", ...
std::string gatewayMessageTitle(std::span<const uint8_t> message);

// Whether the replay's message `sent` may stand for the captured `captured` at all (the same
// type), and whether it stands in the same place (the same page, table frame, test number).
bool sameType(std::span<const uint8_t> captured, std::span<const uint8_t> sent);
bool samePlace(std::span<const uint8_t> captured, std::span<const uint8_t> sent);

// Whether two messages are the same but for the gateway's counter byte.
bool sameMessage(std::span<const uint8_t> a, std::span<const uint8_t> b);
// A download's search, frame or end, which the download sends again on a timer while no
// confirmation has come: how often depends on timing, which a replay does not compare.
bool isSentAgainOnATimer(std::span<const uint8_t> message);

struct FieldDifference {
  std::string field;     // "text", "hotel name", "tables", ...
  std::string captured;  // the field as the capture holds it
  std::string sent;      // as the gateway sent it in the replay
};

std::vector<FieldDifference> compareGatewayMessages(std::span<const uint8_t> captured,
                                                    std::span<const uint8_t> sent);

}  // namespace txfile::sim

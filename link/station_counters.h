#pragma once
// What the link has counted for one station, for an operator whose radio misbehaves: the
// tooltip of the station's item in the station combo box, and one line on standard error per
// station when the program ends. Every counter of a station is here; those two show the first
// nine. They are gathered from the station's framer, sender and port (StationLink::counters).

#include <cstdint>
#include <string>

namespace txfile {

struct StationCounters {
  int stationNumber = 0;        // the station's number, from its line
  int portNumber = 0;           // its port number, from its line
  uint64_t framesReceived = 0;  // complete frames with a right checksum, any kind
  uint64_t checksumErrors = 0;  // complete frames with a wrong checksum
  uint64_t duplicates = 0;      // data frames received again (acknowledged, not handled again)
  uint64_t framesSent = 0;      // queued frames written: first transmissions and resends
  uint64_t resends = 0;         // the resends among them
  uint64_t giveUps = 0;         // frames abandoned after 11 transmissions without an answer
  uint64_t bytesDropped = 0;    // received bytes in no frame that could be taken: noise,
                                // broken-off or expired partial frames, wrong checksums
  uint64_t bytesUnsent = 0;     // bytes that were to be written but never reached the device
  uint64_t queueFull = 0;       // frames refused because a queue was full (received frames
                                // are then not acknowledged, so the handset repeats them)
  // Not in the line or the tooltip:
  uint64_t otherDestination = 0;  // data frames addressed to someone else
  uint64_t acksSent = 0;          // acknowledgements written to the port
  uint64_t partialsExpired = 0;   // partial frames dropped after their second of silence
};

// "station 1 (slot 0, port 11): frames received 120, checksum errors 0, duplicates 3, frames
// sent 130, resends 14, give-ups 0, bytes dropped 0, bytes unsent 0, queue full 0"
std::string counterLine(int slot, const StationCounters& c);
// The same, one figure a line, in the window's language.
std::string counterTip(const StationCounters& c);

}  // namespace txfile

#pragma once
// Standard error of the programs: the event log, the trace and the boxes' lines, all through
// one LineWriter, so that they keep their order and a reader that does not read costs lines,
// never a thread of the radio.
//
// The event log is one line per event that matters to whoever looks after the restaurant (a
// station lost and back, the host not answering, a download finished, the program ending and
// why), written with or without the trace:
//   2026-12-17T14:31:05.123+01:00 txfile: warning: station 2 (COM4) lost: ...
// When standard error is the journal (systemd names its device and inode in JOURNAL_STREAM),
// the journal's priority prefix comes first instead of the level's word, so that journalctl
// shows errors in red and `journalctl -p warning` finds them:
//   <4>2026-12-17T14:31:05.123+01:00 txfile: station 2 (COM4) lost: ...
// Nothing secret is ever written to it: no password, no waiter's login text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/local_time.h"

namespace txfile {

// The journal's priorities (sd-daemon(3)).
enum class EventLevel : uint8_t { kError = 3, kWarning = 4, kInfo = 6, kDebug = 7 };

// Whether standard error is the journal's stream: JOURNAL_STREAM "<device>:<inode>" names the
// file standard error is. Read once.
bool stderrIsJournal();
// "<4>" for a warning when standard error is the journal; "" otherwise.
std::string_view journalPrefix(EventLevel level);
// "error", "warning", "info", "debug".
std::string_view levelWord(EventLevel level);

// The event's line, without its line break, for the moment `at`.
std::string eventLine(EventLevel level, std::string_view text, WallTime at, bool journal);

// Writes the event's line for now.
void logEvent(EventLevel level, std::string_view text);

// Queues a line that is already formatted (a box's, the trace's), with the journal's prefix
// for `level` when standard error is the journal. Any thread; never waits for the reader.
void writeStderrLine(EventLevel level, std::string_view line);
// At the end of a program: waits until what is queued has been written, at most `within`.
bool drainStderr(Millis within);

}  // namespace txfile

#pragma once
// txfile-host-check as a program: binds its window under its process id (its handle, as the
// gateway's), drives a HostCheck over poll() on the window socket with the timers' deadlines,
// and writes the report.

#include <cstdint>
#include <string>

#include "host/window_socket.h"
#include "hostcheck/deadline_timers.h"
#include "hostcheck/host_check.h"

namespace txfile {

// Runs `check` from start() to its end: the datagrams as they arrive on `socket`, the
// timers when their deadlines come, and SIGINT, SIGTERM or SIGHUP, which end the run with what
// is under way reported unfinished. No busy loop: poll() sleeps until the next of them. False,
// with *error, when the loop itself failed (signalfd, poll).
bool runCheck(HostCheck& check, WindowSocket& socket, DeadlineTimers& timers, std::string* error);

// main() of txfile-host-check.
int hostCheckMain(int argc, char** argv);

}  // namespace txfile

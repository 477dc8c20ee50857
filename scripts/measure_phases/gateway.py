"""The gateway: started with its own environment, and seen from /proc."""

import os
import subprocess
import time

from .common import Failed, say
from .installation import PtyStations


def gateway_env(session, home, extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TXFILE_TRACE", "TXFILE_OPERATOR", "TXFILE_BIN_DIR", "TXFILE_BUILD_DIR",
                        "TXFILE_CAPTURE", "TXFILE_CAPTURE_SIZE", "TXFILE_CAPTURE_FILES")}
    env.update(TXFILE_HOME=home, TXFILE_MESSAGE_BOXES="stderr", QT_QPA_PLATFORM="offscreen")
    if not env.get("XDG_RUNTIME_DIR"):
        env["XDG_RUNTIME_DIR"] = session.runtime  # Qt wants one; a fresh private one will do
    env.update(extra or {})
    return env


def task_values(pid, read):
    """{thread id: read(thread id)} over the process's live threads."""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        raise Failed("the gateway has ended")
    for tid in tids:
        try:
            out[tid] = read(pid, tid)
        except (OSError, ValueError, IndexError):
            pass
    return out


def _cpu_ns(pid, tid):
    with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
        return int(f.read().split()[0])


def _switches(pid, tid):
    n = 0
    with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(line.split()[1])
    return n


class Sample:
    """CPU time (ns, per thread, from schedstat) and context switches of a process at a moment."""

    def __init__(self, pid):
        self.t = time.monotonic()
        self.cpu = task_values(pid, _cpu_ns)
        self.switches = task_values(pid, _switches)

    @staticmethod
    def _delta(a, b):
        # Threads that came or went between the two samples count from what both saw.
        return sum(b[t] - a[t] for t in b if t in a)

    def cpu_percent_until(self, later):
        return 100.0 * self._delta(self.cpu, later.cpu) / 1e9 / (later.t - self.t)

    def wakeups_until(self, later):
        return self._delta(self.switches, later.switches) / (later.t - self.t)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise Failed("no VmRSS for the gateway")


class Gateway:
    def __init__(self, session, bin_dir, home, host, extra_env=None):
        self.session = session
        self.log = os.path.join(session.tmp, "gateway-%d.err" % time.monotonic_ns())
        self.err = open(self.log, "wb")
        self.mark = host.mark()
        self.started = time.monotonic()
        self.proc = session.spawn([os.path.join(bin_dir, "txfile"), str(host.handle)],
                                  env=gateway_env(session, home, extra_env), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=self.err)
        self.pid = self.proc.pid

    def announced(self, host, timeout=20.0):
        """Seconds from exec to the announcement, or raises Failed."""
        t = host.wait(self.pid, timeout, self.mark)
        if t is None:
            raise Failed("no start-up announcement within %.0f s%s" % (timeout, self.stderr_tail()))
        return t - self.started

    def alive(self):
        return self.proc.poll() is None

    def holds(self, path, timeout):
        """Waits until the gateway has `path` open."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.alive():
            try:
                fds = os.listdir("/proc/%d/fd" % self.pid)
            except OSError:
                fds = []
            for fd in fds:
                try:
                    if os.readlink("/proc/%d/fd/%s" % (self.pid, fd)) == path:
                        return True
                except OSError:
                    pass
            time.sleep(0.02)
        return False

    def stderr_lines(self):
        try:
            with open(self.log, "rb") as f:
                return [l.decode("utf-8", "replace") for l in f.read().splitlines()]
        except OSError:
            return []

    def stderr_tail(self):
        lines = self.stderr_lines()[-5:]
        return ("; the gateway said: " + " | ".join(lines)) if lines else ""

    def stop(self):
        self.session.end(self.proc)
        self.err.close()


def start_main_gateway(ctx, extra_env=None):
    stations = PtyStations(ctx.home, ctx.ports)
    g = Gateway(ctx.session, ctx.bin, ctx.home, ctx.host, extra_env)
    try:
        g.announced(ctx.host)
        if not stations.wait_opened(15):
            raise Failed("the gateway did not open its 8 stations%s" % g.stderr_tail())
        time.sleep(ctx.plan.settle)
        boxes = [l for l in g.stderr_lines() if l.startswith("txfile:")]
        if boxes:
            say("measure: the gateway showed boxes at start-up (figures may be off): " + " | ".join(boxes[:3]))
        if not g.alive():
            raise Failed("the gateway ended after start-up%s" % g.stderr_tail())
    except BaseException:
        g.stop()
        stations.close()
        raise
    return g, stations

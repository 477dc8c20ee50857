"""The processes, descriptors and directories the measuring makes, ended and removed however
it ends; and the programs it measures, built first when need be."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from .common import ROOT, say


WATCHDOG = r"""
import os, signal, sys, time, shutil
# Ends what the measuring script started when the script itself ends, however it ends:
# its end closes our standard input. A Ctrl-C meant for the script must not end us first.
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGHUP, signal.SIG_IGN)
procs, dirs = {}, []
def start_time(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except OSError:
        return None
for line in sys.stdin:
    kind, _, what = line.rstrip("\n").partition(" ")
    if kind == "+":
        pid, started = what.split(" ", 1)
        procs[int(pid)] = started
    elif kind == "-":
        procs.pop(int(what), None)
    elif kind == "dir":
        dirs.append(what)
for sig in (signal.SIGTERM, signal.SIGKILL):
    alive = [p for p, s in procs.items() if start_time(p) == s]
    for p in alive:
        try:
            os.kill(p, sig)
        except OSError:
            pass
    if alive and sig == signal.SIGTERM:
        time.sleep(2)
for d in dirs:
    shutil.rmtree(d, ignore_errors=True)
"""


def proc_start_time(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except OSError:
        return None


class Session:
    """Every process, descriptor and directory the script makes, ended and removed on any exit."""

    def __init__(self):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="txfile-measure-")
        self.runtime = os.path.join(self.tmp, "runtime")  # XDG_RUNTIME_DIR when the caller has none
        os.mkdir(self.runtime, 0o700)
        self.watchdog = subprocess.Popen([sys.executable, "-c", WATCHDOG], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, text=True)
        self._tell("dir " + self.tmp)

    def _tell(self, line):
        try:
            self.watchdog.stdin.write(line + "\n")
            self.watchdog.stdin.flush()
        except OSError:
            pass

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        started = proc_start_time(p.pid)
        if started:
            self._tell("+ %d %s" % (p.pid, started))
        return p

    def end(self, p, timeout=10.0):
        """SIGTERM, then SIGKILL after `timeout`; returns the exit status."""
        if p.poll() is None:
            try:
                p.send_signal(signal.SIGTERM)
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(5)
        if p in self.procs:
            self.procs.remove(p)
            self._tell("- %d" % p.pid)
        for stream in (p.stdin, p.stdout, p.stderr):
            if stream:
                try:
                    stream.close()
                except OSError:
                    pass
        return p.returncode

    def close(self):
        for p in list(self.procs):
            try:
                self.end(p, 3.0)
            except Exception:  # noqa: BLE001 - clean-up goes on whatever one process does
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)
        try:
            self.watchdog.stdin.close()
            self.watchdog.wait(10)
        except Exception:  # noqa: BLE001
            self.watchdog.kill()


def binaries(need):
    """The directory holding the programs in `need`, built first when TXFILE_BIN_DIR is unset."""
    given = os.environ.get("TXFILE_BIN_DIR")
    if given:
        missing = [n for n in need if not os.access(os.path.join(given, n), os.X_OK)]
        if missing:
            raise SystemExit("measure: TXFILE_BIN_DIR=%s has no %s; build the targets %s there"
                             % (given, ", ".join(missing), " ".join(need)))
        return os.path.abspath(given)
    build = os.path.abspath(os.environ.get("TXFILE_BUILD_DIR") or os.path.join(ROOT, "build/release"))
    log = os.path.join(tempfile.gettempdir(), "txfile-measure-build-%d.log" % os.getpid())
    # The demo's packages include the Chinese font the window draws with, which counts in rss.
    steps = [[os.path.join(ROOT, "scripts/install-deps"), "demo"]]
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        steps.append(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"])
    steps.append(["nice", "cmake", "--build", build, "-j%d" % (os.cpu_count() or 2), "--target", *need])
    say("measure: building %s in %s" % (" ".join(need), build))
    with open(log, "w") as out:
        for step in steps:
            if subprocess.run(step, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                with open(log) as f:
                    tail = f.read()[-4000:]
                os.unlink(log)
                raise SystemExit("measure: %s failed:\n%s" % (" ".join(step), tail))
    os.unlink(log)
    return os.path.join(build, "bin")

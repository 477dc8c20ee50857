"""Runs the real programs for end-to-end tests: the gateway, the simulated stations and
handsets, and either the simulated host or a scripted stand-in for it."""

import errno
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from host_window import HOST_MESSAGE, HostWindow  # the tests take HOST_MESSAGE from here too

BIN_DIR = os.environ.get("TXFILE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
_handles = itertools.count(1)


def binary(name):
    return os.path.join(BIN_DIR, name)


def gbk(text):
    return text.encode("gbk")


class Home:
    """A program directory with its exchange directory TXT/."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="txfile-e2e-")
        self.txt = os.path.join(self.path, "TXT")
        os.mkdir(self.txt)

    def write(self, name, data):
        if isinstance(data, str):
            data = gbk(data)
        with open(os.path.join(self.txt, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.txt, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.txt, name))

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class FakeHost(HostWindow):
    """The host's window under a handle of its own (host_window.HostWindow)."""

    def __init__(self):
        super().__init__(3_000_000_000 + os.getpid() * 1000 + next(_handles))

    def expect(self, lparam, timeout=10.0):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            got = self.receive(deadline - time.monotonic())
            if got is None:
                break
            if got == lparam:
                return
            seen.append(got)
        raise AssertionError("no 0x500 with lParam %d (saw %r)" % (lparam, seen))


class LineReader:
    """Collects a process's output lines in a thread so tests can wait for one."""

    def __init__(self, stream):
        self.lines = []
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self._thread.start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.lines.append(None)  # end of stream
            self._cond.notify_all()

    def wait_for(self, predicate, timeout=10.0, start=0):
        """The first line from index `start` on for which predicate is true, else None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            i = start
            while True:
                while i < len(self.lines):
                    line = self.lines[i]
                    if line is not None and predicate(line):
                        return line
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return None
                self._cond.wait(left)

    def join(self, timeout=5.0):
        self._thread.join(timeout)

    def text(self):
        with self._cond:
            return "\n".join(l for l in self.lines if l is not None)


class JsonReader(LineReader):
    def mark(self):
        """Where the lines read so far end: a start for waiting only for what comes after."""
        with self._cond:
            return len(self.lines)

    def wait_json(self, predicate, timeout=10.0, start=0):
        def match(line):
            try:
                obj = json.loads(line)
            except ValueError:
                return False
            return predicate(obj)

        line = self.wait_for(match, timeout, start)
        return None if line is None else json.loads(line)

    def objects(self):
        out = []
        for line in list(self.lines):
            if line is None:
                continue
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
        return out


def gateway_env(home, **extra):
    env = dict(os.environ)
    env.update({"TXFILE_HOME": home.path, "TXFILE_MESSAGE_BOXES": "stderr", "QT_QPA_PLATFORM": "offscreen"})
    env.update(extra)
    return env


class Process:
    def __init__(self, args, env, json_stdout=False, stdin=False, new_session=False, journal=False):
        """new_session: the process leads a process group of its own, which its children join.
        journal: its standard error is a pipe that JOURNAL_STREAM names, as systemd names the
        journal's stream to a service (and its children, who inherit both)."""
        stderr = subprocess.PIPE
        if journal:
            read_end, stderr = os.pipe()
            st = os.fstat(stderr)
            env = dict(env, JOURNAL_STREAM="%d:%d" % (st.st_dev, st.st_ino))
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=stderr,
                                     stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                     start_new_session=new_session)
        if journal:
            os.close(stderr)
            self.proc.stderr = os.fdopen(read_end, "rb")
        self.stdout = (JsonReader if json_stdout else LineReader)(self.proc.stdout)
        self.stderr = LineReader(self.proc.stderr)

    @property
    def pid(self):
        return self.proc.pid

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def wait(self, timeout=10.0):
        code = self.proc.wait(timeout)
        self.close()
        return code

    def running(self):
        return self.proc.poll() is None

    def stop(self, timeout=10.0):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.close()
        return self.proc.returncode

    def close(self):
        """Closes the pipes once the process has ended and its output has been read."""
        for reader in (self.stdout, self.stderr):
            reader.join()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream and not stream.closed:
                try:
                    stream.close()
                except OSError:
                    pass


def start_gateway(home, host_handle, **env):
    return Process([binary("txfile"), str(host_handle)], gateway_env(home, **env))


class GatewayCase(unittest.TestCase):
    """A test with its own program directory and a fake host; a gateway the test starts as
    self.gateway is stopped after it."""

    def setUp(self):
        self.home = Home()
        self.host = FakeHost()
        self.gateway = None

    def tearDown(self):
        if self.gateway:
            self.gateway.stop()
        self.host.close()
        self.home.cleanup()


def is_event(name, **fields):
    """A predicate on a simulator's JSON events: the event's name and some of its fields."""
    return lambda o: o.get("event") == name and all(o.get(k) == v for k, v in fields.items())


class Tmpfs:
    """A small tmpfs mounted on a directory, to make it full or read-only on purpose. Needs
    the right to mount (root); the test that asks for one is skipped otherwise."""

    def __init__(self, path, size):
        self.path = path
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs", path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise unittest.SkipTest("cannot mount a tmpfs on %s (%s): needs root"
                                    % (path, done.stderr.decode(errors="replace").strip()))

    def read_only(self, on):
        subprocess.run(["mount", "-o", "remount," + ("ro" if on else "rw"), self.path], check=True)

    def fill(self):
        """Takes every free byte with a file; returns its path (remove it to free them)."""
        filler = os.path.join(self.path, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
        finally:
            os.close(fd)
        return filler

    def unmount(self):
        subprocess.run(["umount", "-l", self.path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def thread_states(pid):
    """The state letter of each of a process's threads (R running, S asleep, ...)."""
    states = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return states


def falls_asleep(pid, timeout=10.0):
    """Whether every thread of the process is seen asleep at once within the timeout. A thread
    that spins is running or waiting to run whenever it is looked at, so a process that spins
    never passes, however loaded the machine; an idle one passes at the first look or soon
    after."""
    deadline = time.monotonic() + timeout
    while True:
        if all(state == "S" for state in thread_states(pid)):
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def comes_to_hold(pid, path, timeout=10.0):
    """Whether the process has `path` (links followed) open within the timeout."""
    wanted = os.path.realpath(path)
    fds = "/proc/%d/fd" % pid
    deadline = time.monotonic() + timeout
    while True:
        try:
            if any(os.path.realpath(os.path.join(fds, fd)) == wanted for fd in os.listdir(fds)):
                return True
        except FileNotFoundError:
            return False  # the process is gone
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def open_for_writing(fifo, timeout):
    """The FIFO opened for writing once the gateway reads it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise AssertionError("the gateway did not open its operator script %s" % fifo)
            time.sleep(0.05)
            continue
        os.set_blocking(fd, True)
        return os.fdopen(fd, "w")


def box_line(text):
    """A box of the gateway's own as its standard-error line shows it."""
    return "txfile: " + text.replace("\n", "\\n")


class Installation:
    """A demo installation: simulated stations and handsets on pseudo-terminals, and the
    simulated host, which starts the real gateway. The gateway's standard error (boxes and,
    with TXFILE_TRACE=1, frames and device-list changes) arrives on the host's.

    env: more of the gateway's environment (the simulators see it too).
    journal: the gateway's standard error is the journal's stream (Process).
    host_args with "--commands": the test changes the host's answers (host_command).
    txt_size: TXT/ is a tmpfs of that size (the test is skipped where none can be mounted).
    before_start(home): runs once the demo files are laid out, before anything starts.
    fake_host: no simulated host; the gateway is started with a FakeHost's handle, and the
    test answers for the host (self.fake_host)."""

    def __init__(self, host_args=(), stations_args=(), trace=True, env=None, txt_size=None,
                 before_start=None, fake_host=False, journal=False):
        self.home = Home()
        self.tmpfs = None
        self.host = None
        self.fake_host = None
        self.gateway = None
        self.gateway_pid = None
        self.stations = None
        try:
            self._start(host_args, stations_args, trace, env, txt_size, before_start, fake_host, journal)
        except BaseException:
            self.close()
            raise

    def _start(self, host_args, stations_args, trace, env, txt_size, before_start, fake_host, journal):
        if txt_size:
            self.tmpfs = Tmpfs(self.home.txt, txt_size)
        subprocess.run([binary("txfile-host"), "--init-home", self.home.path], check=True,
                       stdout=subprocess.DEVNULL)
        if before_start:
            before_start(self.home)
        env = gateway_env(self.home, TXFILE_TRACE="1" if trace else "0", **(env or {}))
        self.stations = Process([binary("txfile-stations"), "--home", self.home.path, *stations_args], env,
                                json_stdout=True, stdin=True)
        if not self.stations.stdout.wait_json(lambda o: o.get("event") == "ready", 15):
            raise AssertionError("stations not ready: " + self.stations.stderr.text())
        if fake_host:
            self.fake_host = FakeHost()
            self.gateway = Process([binary("txfile"), str(self.fake_host.handle)], env, journal=journal)
            self.gateway_pid = self.gateway.pid
            if self.fake_host.receive(30) != self.gateway_pid:
                raise AssertionError("gateway did not announce itself: " + self.gateway.stderr.text())
        else:
            self.host = Process([binary("txfile-host"), "--home", self.home.path, "--gateway", binary("txfile"),
                                 *host_args], env, json_stdout=True, stdin="--commands" in host_args,
                                journal=journal)
            if not self.host.stdout.wait_json(lambda o: o.get("event") == "gateway_handle", 30):
                raise AssertionError("gateway did not announce itself: " + self.host.stderr.text())
            started = self.host_event(lambda o: o.get("event") == "gateway_started", 1)
            self.gateway_pid = started["pid"]
            self.host_handle = started["host_handle"]
        # The handset list is loaded once the ports are open; a device row is the last sign.
        if trace and not self.gateway_stderr.wait_for(lambda l: "trace: device row" in l, 15):
            raise AssertionError("gateway did not load its handsets: " + self.gateway_stderr.text())

    @property
    def gateway_stderr(self):
        """The gateway's standard error, wherever it arrives."""
        return self.gateway.stderr if self.gateway else self.host.stderr

    def gateway_line(self, predicate, timeout=10.0):
        return self.gateway_stderr.wait_for(predicate, timeout)

    def lines_of_gateway(self, predicate):
        return [l for l in self.gateway_stderr.text().split("\n") if predicate(l)]

    def command(self, line):
        self.stations.send(line)

    def host_command(self, line):
        """A command of txfile-host --commands: silent on|off, delay MS."""
        self.host.send(line)

    def station_event(self, predicate, timeout=10.0, start=0):
        """The first of the stations' events from `start` on (see station_mark) that matches."""
        return self.stations.stdout.wait_json(predicate, timeout, start)

    def station_mark(self):
        return self.stations.stdout.mark()

    def host_event(self, predicate, timeout=10.0):
        return self.host.stdout.wait_json(predicate, timeout)

    def close(self):
        # A gateway that outlived its host holds the host's pipes: it goes first.
        if self.host and self.host.proc.poll() is not None and self.gateway_pid and alive(self.gateway_pid):
            os.kill(self.gateway_pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while alive(self.gateway_pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if alive(self.gateway_pid):
                os.kill(self.gateway_pid, signal.SIGKILL)
        if self.host:
            self.host.stop()
        if self.gateway:
            self.gateway.stop()
        if self.fake_host:
            self.fake_host.close()
        if self.stations:
            try:
                self.command("quit")
            except (BrokenPipeError, OSError):
                pass
            self.stations.stop()
        if self.tmpfs:
            self.tmpfs.unmount()
        self.home.cleanup()


# Downloads: what a handset should hold after receiving a table. txfile-stations prints a
# "table" event per table received whole and, with --save-tables DIR, writes the records
# as they came to DIR/HHH/CODE.bin.

# Table code -> (file in TXT/, records per frame, record width in bytes).
DOWNLOAD_TABLES = {
    1: ("退菜理由表.txt", 4, 22),
    2: ("菜品表.txt", 1, 100),
    3: ("菜品类别表.txt", 6, 12),
    4: ("菜品套餐表.txt", 4, 22),
    5: ("菜品套餐内容表.txt", 3, 29),
    6: ("短信息表.txt", 4, 22),
    7: ("客户要求表.txt", 4, 23),
    8: ("推荐菜品表.txt", 4, 22),
    9: ("推荐菜品内容表.txt", 3, 29),
    10: ("版本信息.txt", 1, 14),
}


def table_lines(data):
    """A table file's lines: a line ends at LF, a CR right before it belongs to the line
    end, and the last line needs none."""
    if not data:
        return []
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def table_record(line, width):
    """One record: the line's own bytes cut or padded with spaces to the width; an empty
    line gives no bytes. A cut that would leave the first byte of a double-byte GBK
    character without its second puts a space in its place."""
    if not line:
        return b""
    if len(line) <= width:
        return line + b" " * (width - len(line))
    at = 0
    while at < width:
        at += 2 if 0x81 <= line[at] <= 0xFE and at + 1 < len(line) else 1
    cut = line[:width]
    return cut[:-1] + b" " if at > width else cut


def expected_table(data, code):
    """(records concatenated, frames, records) for a table file's bytes, or None when the
    file holds no line (such a table is not sent)."""
    _name, per_frame, width = DOWNLOAD_TABLES[code]
    lines = table_lines(data)
    if not lines:
        return None
    return (b"".join(table_record(l, width) for l in lines), -(-len(lines) // per_frame), len(lines))


def saved_table(directory, handset, code):
    """The records a handset received for a table, as txfile-stations --save-tables DIR
    saved them, or None when it received none."""
    path = os.path.join(directory, "%03d" % handset, "%d.bin" % code)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()

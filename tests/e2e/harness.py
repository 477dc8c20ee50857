"""Runs the real programs for end-to-end tests: the gateway, the simulated stations and
handsets, and either the simulated host or a scripted stand-in for it."""

import itertools
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

BIN_DIR = os.environ.get("TXFILE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
HOST_MESSAGE = 0x500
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


class FakeHost:
    """The host's window: an abstract datagram socket named txfile/window/<handle>."""

    def __init__(self):
        self.handle = 3_000_000_000 + os.getpid() * 1000 + next(_handles)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.bind(b"\0txfile/window/%d" % self.handle)

    def receive(self, timeout=10.0):
        """The next 0x500 lParam, or None after the timeout."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                return None
            data = self.sock.recv(64)
            if len(data) != 24:
                continue
            message, _zero, _wparam, lparam = struct.unpack("=IIQq", data)
            if message == HOST_MESSAGE:
                return lparam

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

    @staticmethod
    def post(handle, lparam):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            s.sendto(struct.pack("=IIQq", HOST_MESSAGE, 0, 0, lparam), b"\0txfile/window/%d" % handle)
        finally:
            s.close()

    def close(self):
        self.sock.close()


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
    def wait_json(self, predicate, timeout=10.0):
        def match(line):
            try:
                obj = json.loads(line)
            except ValueError:
                return False
            return predicate(obj)

        line = self.wait_for(match, timeout)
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
    def __init__(self, args, env, json_stdout=False, stdin=False, new_session=False):
        """new_session: the process leads a process group of its own, which its children join."""
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                     start_new_session=new_session)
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


class Installation:
    """A demo installation: simulated stations and handsets on pseudo-terminals, and the
    simulated host, which starts the real gateway. The gateway's standard error (boxes and,
    with TXFILE_TRACE=1, frames and device-list changes) arrives on the host's."""

    def __init__(self, host_args=(), stations_args=(), trace=True, env=None):
        """env: more of the gateway's environment (the simulators see it too)."""
        self.home = Home()
        os.rmdir(self.home.txt)
        subprocess.run([binary("txfile-host"), "--init-home", self.home.path], check=True,
                       stdout=subprocess.DEVNULL)
        env = gateway_env(self.home, TXFILE_TRACE="1" if trace else "0", **(env or {}))
        self.stations = Process([binary("txfile-stations"), "--home", self.home.path, *stations_args], env,
                                json_stdout=True, stdin=True)
        if not self.stations.stdout.wait_json(lambda o: o.get("event") == "ready", 15):
            raise AssertionError("stations not ready: " + self.stations.stderr.text())
        self.host = Process([binary("txfile-host"), "--home", self.home.path, "--gateway", binary("txfile"),
                             *host_args], env, json_stdout=True)
        if not self.host.stdout.wait_json(lambda o: o.get("event") == "gateway_handle", 30):
            raise AssertionError("gateway did not announce itself: " + self.host.stderr.text())
        # The handset list is loaded once the ports are open; a device row is the last sign.
        if trace and not self.host.stderr.wait_for(lambda l: "trace: device row" in l, 15):
            raise AssertionError("gateway did not load its handsets: " + self.host.stderr.text())

    def command(self, line):
        self.stations.send(line)

    def station_event(self, predicate, timeout=10.0):
        return self.stations.stdout.wait_json(predicate, timeout)

    def host_event(self, predicate, timeout=10.0):
        return self.host.stdout.wait_json(predicate, timeout)

    def close(self):
        self.host.stop()
        try:
            self.command("quit")
        except (BrokenPipeError, OSError):
            pass
        self.stations.stop()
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

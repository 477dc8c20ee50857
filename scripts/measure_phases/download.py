"""download: a 100-line dish table to one handset through txfile-stations at 9600 baud,
against its line-rate bound."""

import errno
import json
import os
import shutil
import subprocess
import threading
import time

from .common import DOWNLOAD_BOUND_S, LINE_BYTES_PER_S, PROGRESS_S, REFRESH, Failed, say
from .gateway import Gateway, Sample, gateway_env
from .installation import lay_out_home, write_file


class StationsSim:
    """txfile-stations with its JSON events collected, each with the time it was read."""

    def __init__(self, session, bin_dir, home, args):
        self.session = session
        self.events = []
        self._cond = threading.Condition()
        self.err = open(os.path.join(session.tmp, "stations.err"), "wb")
        self.proc = session.spawn([os.path.join(bin_dir, "txfile-stations"), "--home", home, *args],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                  env=gateway_env(session, home))
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        for raw in iter(self.proc.stdout.readline, b""):
            try:
                obj = json.loads(raw)
            except ValueError:
                continue
            with self._cond:
                self.events.append(obj)
                self._cond.notify_all()

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def wait(self, predicate, timeout, since=0):
        """(index, event) of the first event from `since` on that matches, or (None, None)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            i = since
            while True:
                while i < len(self.events):
                    if predicate(self.events[i]):
                        return i, self.events[i]
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None, None
                self._cond.wait(min(left, 0.5))

    def stop(self):
        try:
            self.command("quit")
        except OSError:
            pass
        self.session.end(self.proc)
        self.err.close()


def message_is(event, name, **fields):
    m = event.get("message") or {}
    return m.get("name") == name and all(m.get(k) == v for k, v in fields.items())


def dish_table():
    """100 dish lines as a host writes them: code, name, unit, price, padded to different widths."""
    names = ["宫保鸡丁", "鱼香肉丝", "麻婆豆腐", "回锅肉", "水煮鱼", "东坡肘子", "清蒸鲈鱼", "干煸四季豆",
             "酸辣土豆丝", "西红柿炒鸡蛋"]
    lines = []
    for i in range(100):
        name = names[i % len(names)] + ("" if i < len(names) else str(i // len(names)))
        lines.append("%05d %-20s 份 %8.2f %s" % (10001 + i, name, 18 + (i * 7) % 60, "热菜" * (1 + i % 5)))
    return "\r\n".join(lines) + "\r\n"


def open_fifo_for_writing(path, timeout):
    """The FIFO opened for writing once its reader has opened it, or None after the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                return None
            time.sleep(0.05)
            continue
        os.set_blocking(fd, True)
        return os.fdopen(fd, "w")


def wire_seconds(event):
    return len(event.get("bytes", "").split()) / LINE_BYTES_PER_S


def line_time(events, i_first, i_done):
    """The download's time as on a 9600-baud line: (seconds seen, seconds to add).

    txfile-stations paces what it sends; whether it also paces what it receives is read from
    the events. The gateway acknowledges a confirmation and then sends the next frame, so on a
    paced line the next frame arrives at least its own wire time after that acknowledgement;
    unpaced it follows within the gateway's own reaction time. When unpaced, the wire time of
    every byte the gateway sent in the window is added."""
    first, done = events[i_first], events[i_done]
    # By position, not time: events of the same millisecond keep their order there.
    window = [e for e in events[i_first:i_done + 1] if e.get("event") == "frame" and e.get("dir") == "in"]
    gaps = []
    for prev, cur in zip(window, window[1:]):
        if prev.get("kind") == "ack" and message_is(cur, "DCB_AP_FILETRANSFER_REQ"):
            gaps.append((cur["time"] - prev["time"], wire_seconds(cur)))
    paced = bool(gaps) and all(gap >= 0.9 * wire for gap, wire in gaps)
    if paced:
        # The first frame was on the line for its wire time before it was seen.
        return done["time"] - first["time"] + wire_seconds(first), 0.0
    return done["time"] - first["time"], sum(wire_seconds(e) for e in window)


def measure_download(ctx):
    """A 100-line TXT/菜品表.txt to handset 001 through txfile-stations at 9600 baud, started
    on the download page by the operator script (see docs/performance.md). A gateway that
    does not start the download gives None: "not available"."""
    home = os.path.join(ctx.session.tmp, "download-%d" % time.monotonic_ns())
    lay_out_home(home, 1, 1, 21)
    write_file(home, "菜品表.txt", dish_table())
    for name in ("菜品类别表", "菜品套餐表", "菜品套餐内容表", "推荐菜品表", "推荐菜品内容表",
                 "退菜理由表", "客户要求表", "短信息表"):
        write_file(home, name + ".txt", b"")
    operator = os.path.join(home, "operator")
    os.mkfifo(operator)
    sim = StationsSim(ctx.session, ctx.bin, home, ["--baud", "9600"])
    g = None
    script = None
    try:
        _, ready = sim.wait(lambda e: e.get("event") == "ready", 15)
        if ready is None:
            raise Failed("txfile-stations did not get ready")
        g = Gateway(ctx.session, ctx.bin, home, ctx.host, {"TXFILE_OPERATOR": operator})
        ctx.host.answer_refresh_to = g.pid
        ctx.host.accept_logins_of = (g.pid, home)
        g.announced(ctx.host)
        if not g.holds(ready["stations"][0]["pty"], 15):
            raise Failed("the gateway did not open the station's line%s" % g.stderr_tail())
        mark = len(sim.events)
        sim.command("poweron 1")
        if sim.wait(lambda e: e.get("event") == "frame" and e.get("dir") == "in"
                    and message_is(e, "POWERON_REPLY"), 10, mark)[1] is None:
            raise Failed("handset 001 got no power-on reply%s" % g.stderr_tail())
        # The handset is heard: the manager ticks it and the dish table alone.
        script = open_fifo_for_writing(operator, 10)
        if script is None:
            return None
        script.write("login admin 8888\npage 下载\ntick 下载 001\n"
                     + "".join("table %s off\n" % t for t in ("菜品类别", "菜品套餐", "推荐菜品",
                                                              "退菜理由", "客户要求", "短信息编码"))
                     + "click 开始下载\n")
        script.flush()
        started = ctx.host.wait(REFRESH, 10, g.mark) is not None
        if not started:
            started = sim.wait(lambda e: e.get("dir") == "in" and message_is(e, "DCB_AP_FILESTART_REQ"),
                               1, mark)[1] is not None
        if not started:
            return None
        # The host refresh (answered at once), the search, then the frames.
        i_first, first = sim.wait(lambda e: e.get("dir") == "in" and message_is(
            e, "DCB_AP_FILETRANSFER_REQ", table=2, number=1), 90, mark)
        i = i_first
        if first is None:
            raise Failed("the download started but sent no frame of TXT/菜品表.txt%s" % g.stderr_tail())
        cpu_from = Sample(g.pid)
        total = first["message"].get("total")
        if total != 100:
            raise Failed("TXT/菜品表.txt went out in %s frames, not 100" % total)
        # The last frame's confirmation, and the gateway's acknowledgement of it (delivered).
        last = None
        while last is None:
            i, e = sim.wait(lambda e: e.get("event") == "frame" and (
                message_is(e, "DCB_AP_FILETRANSFER_CNF", table=2, number=100)
                or message_is(e, "DCB_AP_FILETRANSFER_REQ") or message_is(e, "DCB_AP_FILEEND_REQ")),
                PROGRESS_S, i + 1)
            if e is None:
                raise Failed("the download stopped moving: nothing for %d s" % PROGRESS_S)
            if message_is(e, "DCB_AP_FILEEND_REQ"):
                raise Failed("the download ended before frame 100 of TXT/菜品表.txt was confirmed")
            if message_is(e, "DCB_AP_FILETRANSFER_CNF"):
                last = e
        i_done, done = sim.wait(lambda e: e.get("event") == "delivered" and e.get("handset") == 1
                                and e.get("seq") == last.get("seq"), 10, i)
        if done is None:
            raise Failed("the gateway never acknowledged the last confirmation")
        cpu_to = Sample(g.pid)
        on_pty, unpaced = line_time(sim.events, i_first, i_done)
        took = on_pty + unpaced
        say("  download: %.2f s through the pseudo-terminal%s" % (
            on_pty, " + %.2f s for the gateway's bytes, which txfile-stations did not pace" % unpaced
            if unpaced else ""))
        return {"download": took, "download_line_rate": 100.0 * DOWNLOAD_BOUND_S / took,
                "download_cpu": cpu_from.cpu_percent_until(cpu_to)}
    finally:
        ctx.host.answer_refresh_to = None
        ctx.host.accept_logins_of = None
        if script:
            try:
                script.close()
            except OSError:
                pass
        if g:
            g.stop()
        sim.stop()
        shutil.rmtree(home, ignore_errors=True)

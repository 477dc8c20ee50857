"""Watching the gateway from afar, with the real programs: the metrics file (--metrics, here
through TXFILE_METRICS as a host that passes only the handle sets it) and the event log on
standard error.

A day in short: the operator logs in, a waiter logs in and orders (the host answers the order
after a known delay), a request goes unanswered, a station's adapter is pulled out and plugged
back in; the gateway ends on SIGTERM. Its metrics file then passes promtool, reads back with the
Prometheus client's own parser with the numbers that happened, and names exactly the families
docs/monitoring.md lists; its event log has the day's events with their priorities, as the
journal takes them (JOURNAL_STREAM names the gateway's standard error) and as a terminal shows
them (the level a word). An unwritable metrics path is one box, and the gateway runs on."""

import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import GatewayCase, Installation, binary, box_line, is_event, start_gateway

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "..", "..", "docs", "monitoring.md")
SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-prometheus-client belongs to
READ_METRICS = os.path.join(HERE, "..", "tools", "read_metrics.py")

TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"
PRIORITY = {"error": 3, "warning": 4, "info": 6}
HOST_DELAY = 3.0  # seconds: the order's answer falls in the histogram's bucket of 2.5 to 5 s
COUNTER_LINE = re.compile(r"txfile: station (\d+) \(slot (\d+), port (\d+)\): (.*)$")
# The exit line's words and the metric of each.
EXIT_COUNTERS = {
    "frames received": "txfile_station_frames_received_total",
    "checksum errors": "txfile_station_checksum_errors_total",
    "duplicates": "txfile_station_duplicate_frames_total",
    "frames sent": "txfile_station_frames_sent_total",
    "resends": "txfile_station_resends_total",
    "give-ups": "txfile_station_give_ups_total",
    "bytes dropped": "txfile_station_dropped_bytes_total",
    "bytes unsent": "txfile_station_unsent_bytes_total",
    "queue full": "txfile_station_queue_full_total",
}


def documented_families():
    """{name: type} of the table of metrics in docs/monitoring.md."""
    with open(DOCS, encoding="utf-8") as f:
        rows = re.findall(r"^\| `(txfile_[a-z_]+)` \| (counter|gauge|histogram) \|", f.read(), re.M)
    return dict(rows)


def read_metrics(path):
    """The samples of a metrics file, [(name, labels, value)], as the client library reads them."""
    done = subprocess.run([SYSTEM_PYTHON, READ_METRICS, path], capture_output=True, text=True)
    if done.returncode == 77:
        raise unittest.SkipTest(done.stdout.strip())
    if done.returncode != 0:
        raise AssertionError("the client library did not read %s: %s" % (path, done.stdout + done.stderr))
    return [(name, labels, value) for name, labels, value in json.loads(done.stdout)]


def promtool_check(test, path):
    if not shutil.which("promtool"):
        raise unittest.SkipTest("promtool (Debian's prometheus) is not installed")
    with open(path, "rb") as f:
        done = subprocess.run(["promtool", "check", "metrics"], stdin=f, capture_output=True, text=True)
    test.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


def value(samples, name, **labels):
    found = [v for n, l, v in samples if n == name and all(l.get(k) == str(x) for k, x in labels.items())]
    return found[0] if len(found) == 1 else None


class WatchedDay(unittest.TestCase):
    """The day, with the event log in the journal's form or a terminal's (JOURNAL)."""

    JOURNAL = True

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="txfile-watch-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        fifo = os.path.join(self.scratch, "operator")
        os.mkfifo(fifo)
        self.metrics = os.path.join(self.scratch, "txfile.prom")
        runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(runtime, 0o700)
        self.started = time.time()
        self.site = Installation(host_args=["--commands"], trace=False, journal=self.JOURNAL,
                                 env={"TXFILE_OPERATOR": fifo, "TXFILE_METRICS": self.metrics,
                                      "XDG_RUNTIME_DIR": runtime})
        self.addCleanup(self.site.close)
        self.operator_fd = os.open(fifo, os.O_RDWR)  # opening never waits; the pipe stays open
        self.addCleanup(os.close, self.operator_fd)

    def event(self, level, text, timeout=10.0):
        """The event log's line of `text` at `level`, waited for."""
        if self.JOURNAL:
            form = re.compile(r"<%d>%s txfile: %s" % (PRIORITY[level], TIME, re.escape(text)))
        else:
            form = re.compile(r"%s txfile: %s: %s" % (TIME, level, re.escape(text)))
        line = self.site.gateway_line(lambda l: form.match(l) is not None, timeout)
        self.assertIsNotNone(line, "no %s event %r in:\n%s" % (level, text, self.site.gateway_stderr.text()))
        return line

    def operate(self, command):
        os.write(self.operator_fd, (command + "\n").encode())
        words = command.split()
        shown = " ".join(words[:2] + ["***"]) if words[0] == "login" else command
        line = self.site.gateway_line(lambda l: ("txfile: operator: %s: " % shown) in l, 30)
        self.assertTrue(line and line.endswith(": ok"), line or self.site.gateway_stderr.text())

    def page(self, handset, app, timeout=15.0):
        got = self.site.station_event(is_event("page", handset=handset, app=app), timeout)
        self.assertIsNotNone(got, "handset %03d got no answer of app %d" % (handset, app))

    def test_the_metrics_and_the_event_log_tell_the_day(self):
        site = self.site
        # Written as soon as the ports are held, readable by the collector's user.
        deadline = time.monotonic() + 10
        while not os.path.exists(self.metrics) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(stat.S_IMODE(os.stat(self.metrics).st_mode), 0o644)

        self.operate("login admin 8888")
        self.event("info", 'operator login of "admin" accepted')
        site.command("login 1 001 1234")
        self.page(1, 1)

        site.host_command("delay %d" % (HOST_DELAY * 1000))
        site.command("order 1 U0000001 10001:2 20001:1")
        self.page(1, 8)

        site.host_command("silent on")
        site.command("request 1 5 1")
        self.event("warning", "request of handset 001 through station 1 (slot 0, COM3) unanswered after 20 s", 30)
        site.host_command("silent off")
        # More than 15 s have passed since the order's answer: the file has been written again.
        during = read_metrics(self.metrics)
        self.assertEqual(value(during, "txfile_host_replies_taken_total"), 2)

        site.command("unplug 1")
        self.event("warning", "station 1 (slot 0, COM3) lost: ")
        site.command("plug 1")
        self.event("info", "station 1 (slot 0, COM3) back: served again after ", 20)

        self.assertEqual(site.host.stop(30), 0)
        stderr = site.gateway_stderr.text()

        promtool_check(self, self.metrics)
        samples = read_metrics(self.metrics)
        station1 = {"slot": 0, "station": 1, "port": "COM3"}
        station2 = {"slot": 1, "station": 2, "port": "COM4"}
        expected = [
            ("txfile_station_served", station1, 1), ("txfile_station_served", station2, 1),
            ("txfile_station_losses_total", station1, 1), ("txfile_station_losses_total", station2, 0),
            ("txfile_handsets_on", {}, 1), ("txfile_waiters_logged_in", {}, 1),
            ("txfile_host_requests_handed_total", {}, 3), ("txfile_host_replies_taken_total", {}, 2),
            ("txfile_host_replies_dropped_total", {}, 0), ("txfile_host_requests_unanswered_total", {}, 1),
            # The login's answer at once, the order's after the delay.
            ("txfile_host_answer_duration_seconds_bucket", {"le": "2.5"}, 1),
            ("txfile_host_answer_duration_seconds_bucket", {"le": "5"}, 2),
            ("txfile_host_answer_duration_seconds_bucket", {"le": "+Inf"}, 2),
            ("txfile_host_answer_duration_seconds_count", {}, 2),
            ("txfile_downloads_started_total", {}, 0), ("txfile_link_tests_started_total", {}, 0),
        ]
        for name, labels, number in expected:
            self.assertEqual(value(samples, name, **labels), number, (name, labels))
        answered = value(samples, "txfile_host_answer_duration_seconds_sum")
        self.assertTrue(HOST_DELAY < answered < HOST_DELAY + 2.5, answered)

        # Station 1 heard the waiter, station 2 nothing: its last frame is left out, not 0.
        heard = value(samples, "txfile_station_last_frame_timestamp_seconds", **station1)
        self.assertTrue(self.started <= heard <= time.time(), heard)
        self.assertIsNone(value(samples, "txfile_station_last_frame_timestamp_seconds", **station2))
        back = value(samples, "txfile_station_served_since_timestamp_seconds", **station1)
        self.assertTrue(heard - 60 < back <= time.time(), back)
        start = value(samples, "txfile_start_time_seconds")
        self.assertTrue(self.started - 1 <= start < back, start)
        version = subprocess.run([binary("txfile"), "--version"], capture_output=True, text=True).stdout.split()[1]
        self.assertEqual(value(samples, "txfile_build_info", version=version), 1)

        # The station counters are those of the lines at exit, all twelve there.
        exits = [COUNTER_LINE.search(l) for l in stderr.split("\n")]
        exits = [m for m in exits if m]
        self.assertEqual(len(exits), 2, stderr)
        for m in exits:
            labels = {"slot": m.group(2), "station": m.group(1), "port": "COM" + m.group(3)}
            for part in m.group(4).split(", "):
                words, number = part.rsplit(" ", 1)
                self.assertEqual(value(samples, EXIT_COUNTERS[words], **labels), int(number), (labels, words))
        self.assertGreater(value(samples, "txfile_station_acknowledgements_sent_total", **station1), 0)
        for name in ("other_destination_frames", "expired_partial_frames"):
            self.assertIsNotNone(value(samples, "txfile_station_%s_total" % name, **station1), name)

        # Every family is in the documented table, with its type, and the table has no other.
        with open(self.metrics, encoding="utf-8") as f:
            written = dict(re.findall(r"^# TYPE (\S+) (\S+)$", f.read(), re.M))
        self.assertEqual(written, documented_families())

        # Neither the operator's password nor the waiter's login text is ever written.
        self.assertNotIn("8888", stderr)
        self.assertNotIn("1234", stderr)
        if self.JOURNAL:
            stray = [l for l in stderr.split("\n") if l and not re.match(r"<[346]>", l)]
            self.assertEqual(stray, [], "lines without the journal's priority")
        self.event("info", "ending: signal SIGTERM")


class WatchedDayOnATerminal(WatchedDay):
    JOURNAL = False


class UnwritableMetricsPath(GatewayCase):
    def test_one_box_and_the_gateway_runs_on_without_metrics(self):
        self.home.write("基站.txt", "")
        self.home.write("点菜机.txt", "001 1\n")
        path = os.path.join(self.home.path, "no such folder", "txfile.prom")
        self.gateway = start_gateway(self.home, self.host.handle, TXFILE_METRICS=path)
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        box = box_line("监控指标文件无法写入：%s\nNo such file or directory\n程序继续运行，但不写监控指标。" % path)
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l == box, 10), self.gateway.stderr.text())
        self.assertTrue(self.gateway.running())
        self.assertEqual(self.gateway.stop(), 0)
        self.assertEqual(self.gateway.stderr.text().count("监控指标文件"), 1)
        self.assertFalse(os.path.exists(os.path.dirname(path)))


if __name__ == "__main__":
    unittest.main()

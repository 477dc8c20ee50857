"""A gateway whose host has gone holds the serial ports: the gateway the restarted host starts
ends it and serves the stations. Every other holder of a port is left alone, and the new
gateway's box names it as it always has."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (FakeHost, Home, Process, alive, binary, comes_to_hold, gateway_env, is_event,
                     start_gateway)


DOCS = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", name)
        for name in ("host-integration.md", "installation.md")]


def shape(text):
    """An event's words without its numbers, commands and paths, to compare a real line with the
    example lines of the documentation."""
    for pattern, placeholder in ((r"process \d+ \([^()]*\)", "process P (C)"), (r"process \d+", "process P"),
                                 (r"txfile/window/\d+", "txfile/window/H"), (r"is /[^\s,)`]+", "is E"),
                                 (r", not /[^\s`]+", ", not E"), (r"user \d+", "user U"),
                                 (r"after \d+ ms", "after T ms"), (r"\s+", " ")):
        text = re.sub(pattern, placeholder, text)
    return text


def documented(test, line, docs=DOCS):
    """Whether the event `line` is told in the documentation in its own words."""
    said = line.split(": ", 1)[1].split(": ", 1)[1]  # after the time, "txfile" and the level
    for doc in docs:
        with open(doc, encoding="utf-8") as f:
            test.assertTrue(shape(said) in shape(f.read()), "%s does not say %r" % (os.path.basename(doc), said))


def event_line(lines, text):
    """The event log's line that ends with `text`, or None."""
    return next((l for l in lines if l.endswith("txfile: warning: " + text) or l.endswith("txfile: info: " + text)),
                None)


def resume(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


class RestartedHost(unittest.TestCase):
    """The simulated host killed with SIGKILL and started again over its stations."""

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        subprocess.run([binary("txfile-host"), "--init-home", self.home.path], check=True, stdout=subprocess.DEVNULL)
        self.env = gateway_env(self.home, TXFILE_TRACE="1")
        self.stations = Process([binary("txfile-stations"), "--home", self.home.path], self.env, json_stdout=True,
                                stdin=True)
        self.addCleanup(self.stations.stop)
        self.assertTrue(self.stations.stdout.wait_json(lambda o: o.get("event") == "ready", 15))
        self.gateways = []
        self.addCleanup(self.end_gateways)

    def end_gateways(self):
        for pid in self.gateways:
            if alive(pid):
                os.kill(pid, signal.SIGTERM)

    def start_host(self):
        host = Process([binary("txfile-host"), "--home", self.home.path, "--gateway", binary("txfile")], self.env,
                       json_stdout=True)
        self.addCleanup(host.stop)
        started = host.stdout.wait_json(lambda o: o.get("event") == "gateway_started", 30)
        self.assertIsNotNone(started, host.stderr.text())
        self.gateways.append(started["pid"])
        return host, started["pid"]

    def test_the_new_gateway_ends_the_orphan_and_serves_the_stations(self):
        host, orphan = self.start_host()
        self.assertIsNotNone(host.stderr.wait_for(lambda l: "trace: device row" in l, 15), host.stderr.text())
        os.kill(host.pid, signal.SIGKILL)
        host.proc.wait(10)
        self.assertTrue(alive(orphan), "the gateway ends when its host is killed: nothing to take over")

        host, gateway = self.start_host()
        # Served within a few seconds of the restart: the orphan let go of the ports.
        self.assertIsNotNone(host.stderr.wait_for(lambda l: "trace: device row" in l, 15), host.stderr.text())
        self.assertFalse(alive(orphan), "the orphan still runs")
        mark = self.stations.stdout.mark()
        self.stations.send("login 1 001 1234")
        page = self.stations.stdout.wait_json(is_event("page", handset=1, app=1), 15, mark)
        self.assertIsNotNone(page, host.stderr.text())
        self.assertEqual(page["lines"][0], "1 张三")

        lines = host.stderr.text().splitlines()
        taken = [l for l in lines if "holds a port: a gateway left running; " in l]
        self.assertEqual(len(taken), 1, lines)
        self.assertIn("process %d (" % orphan, taken[0])
        self.assertTrue(taken[0].endswith("no longer exists: ending it with SIGTERM"), taken[0])
        ended = [l for l in lines if "process %d has ended and let go of the ports after " % orphan in l]
        self.assertEqual(len(ended), 1, lines)
        # The docs' restart sections tell it in these words.
        documented(self, taken[0])
        documented(self, ended[0])
        self.assertFalse(any("打开端口失败！" in l for l in lines), lines)


class PortHolders(unittest.TestCase):
    """One station on a pseudo-terminal, held by something else when a gateway starts."""

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.device = os.ttyname(slave)
        os.close(slave)
        os.symlink(self.device, os.path.join(self.home.txt, "COM3"))
        self.home.write("基站.txt", "1abc 3\n")
        self.home.write("点菜机.txt", "001 1\n")
        self.held_by = []  # what holds the port, ended after each case
        self.addCleanup(self.release)

    def release(self):
        for holder in self.held_by:
            if isinstance(holder, Process):
                holder.stop()
            else:  # flock(1) and the command it started
                os.killpg(holder.pid, signal.SIGKILL)
                holder.wait()
        self.held_by = []

    def host(self):
        window = FakeHost()
        self.addCleanup(window.close)
        return window

    def gateway(self, handle):
        gateway = start_gateway(self.home, handle)
        self.addCleanup(gateway.stop)
        return gateway

    def holding_gateway(self, window):
        """A gateway started by `window`, holding the port."""
        gateway = self.gateway(window.handle)
        self.held_by.append(gateway)
        self.assertEqual(window.receive(15), gateway.pid)
        if not comes_to_hold(gateway.pid, self.device):
            # Gone or stuck: what it said, whole, with how it ended.
            code = gateway.stop()
            self.fail("the gateway did not come to hold %s (exit status %s):\n%s"
                      % (self.device, code, gateway.stderr.text()))
        return gateway

    def flock(self, *command):
        """flock(1) holding the port's lock for `command`, which keeps it open too."""
        holder = subprocess.Popen(["flock", self.device] + list(command), stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        self.held_by.append(holder)
        self.assertTrue(comes_to_hold(holder.pid, self.device))
        return holder

    def child_of(self, parent):
        """The process flock(1) started, once it holds the port."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/%d/task/%d/children" % (parent.pid, parent.pid)) as f:
                children = [int(c) for c in f.read().split()]
            if children and comes_to_hold(children[0], self.device, 0):
                return children[0]
            time.sleep(0.05)
        self.fail("the command of flock(1) never held " + self.device)

    def refused(self):
        """A new gateway started by a host of its own: it ends after its box. Its standard
        error's lines."""
        gateway = self.gateway(self.host().handle)
        self.assertEqual(gateway.wait(30), 1, gateway.stderr.text())
        return gateway.stderr.text().splitlines()

    def test_holders_left_alone_are_named_in_the_box(self):
        txfile = binary("txfile")

        def a_gateway_whose_host_is_alive():
            window = self.host()
            gateway = self.holding_gateway(window)
            return gateway.pid, "%s %d" % (txfile, window.handle), \
                "left alone: its host's window txfile/window/%d is there" % window.handle

        def a_process_that_is_not_txfile():
            holder = self.flock("sleep", "60")
            return holder.pid, "flock %s sleep 60" % self.device, \
                "left alone: it is not txfile (its executable is %s)" % os.path.realpath(shutil.which("flock"))

        def a_process_named_txfile_with_another_executable():
            # sleep under the name txfile, its command line that of a gateway whose host's
            # window nobody has.
            directory = tempfile.mkdtemp(prefix="txfile-e2e-named-")
            self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
            named = os.path.join(directory, "txfile")
            shutil.copy(os.path.realpath(shutil.which("sleep")), named)
            pid = self.child_of(self.flock(named, "4100"))
            return pid, "%s 4100" % named, "left alone: it is named txfile, but its executable is %s, not %s" % (
                named, os.path.realpath(txfile))

        def a_stopped_orphan():
            window = self.host()
            gateway = self.holding_gateway(window)
            window.close()  # its host has gone: it is ended, but does not let go
            os.kill(gateway.pid, signal.SIGSTOP)
            self.addCleanup(resume, gateway.pid)
            return gateway.pid, "%s %d" % (txfile, window.handle), \
                "a gateway left running; its host's window txfile/window/%d no longer exists: ending it with " \
                "SIGTERM" % window.handle

        for case in (a_gateway_whose_host_is_alive, a_process_that_is_not_txfile,
                     a_process_named_txfile_with_another_executable, a_stopped_orphan):
            with self.subTest(case.__name__):
                try:
                    pid, command, why = case()
                    lines = self.refused()
                    boxes = [l for l in lines if l.startswith("txfile: 打开端口失败！")]
                    self.assertEqual(len(boxes), 1, lines)
                    self.assertIn("process %d: %s" % (pid, command), boxes[0])
                    said = "process %d (%s) holds a port" % (pid, command) + ("," if why.startswith("left") else ":")
                    event = event_line(lines, "%s %s" % (said, why))
                    self.assertIsNotNone(event, "\n".join(lines))
                    documented(self, event, DOCS[:1])
                    self.assertTrue(alive(pid))
                    if case is a_stopped_orphan:
                        event = event_line(lines, "process %d has not ended within 5.0 s of SIGTERM (is it stopped?): "
                                                  "left alone" % pid)
                        self.assertIsNotNone(event, lines)
                        documented(self, event, DOCS[:1])
                        # It was asked as the operator's Esc asks, and ends once it runs again.
                        os.kill(pid, signal.SIGCONT)
                        self.assertEqual(self.held_by[0].wait(15), 0)
                finally:
                    self.release()

    def test_a_host_restarted_under_its_handle_takes_over(self):
        window = self.host()
        orphan = self.holding_gateway(window)
        gateway = self.gateway(window.handle)  # the host started again, its window bound again
        self.assertEqual(window.receive(15), gateway.pid)
        self.assertEqual(orphan.wait(15), 0, orphan.stderr.text())
        self.assertTrue(comes_to_hold(gateway.pid, self.device), gateway.stderr.text())
        ending = "process %d (%s %d) holds a port: a gateway left running; its host's window txfile/window/%d is " \
                 "the one that started this gateway: ending it with SIGTERM" % (
                     orphan.pid, binary("txfile"), window.handle, window.handle)
        self.assertIsNotNone(gateway.stderr.wait_for(lambda l: l.endswith(ending), 10), gateway.stderr.text())
        self.assertTrue(gateway.running())


if __name__ == "__main__":
    unittest.main()

"""A base station's adapter pulled out in the middle of an order and plugged in again: the
other stations carry on undisturbed, and the order completes once the station is back; with
the boxes on screen, the station is served again while nobody has closed the box about it."""

import json
import os
import shutil
import tempfile
import time
import unittest

from harness import Installation, alive, comes_to_hold, falls_asleep, is_event, open_for_writing


class StationUnplugged(unittest.TestCase):
    def setUp(self):
        # The host answers after 1.5 s: the reply meets the station unplugged.
        self.site = Installation(host_args=["--delay", "1500"])

    def tearDown(self):
        self.site.close()

    def test_station_vanishes_during_an_order_and_comes_back(self):
        site = self.site
        site.command("order 1 U0000001 10001:2 20001:1")
        self.assertIsNotNone(site.host_event(lambda o: o.get("event") == "request" and o.get("kind") == "order"))
        site.command("unplug 1")
        self.assertIsNotNone(site.station_event(is_event("line", station=1, state="unplugged")))
        self.assertIsNotNone(site.gateway_line(lambda l: "read() Failed" in l and "Port: 3" in l, 5),
                             site.gateway_stderr.text()[-2000:])

        # Station 2 is not disturbed: a login through it is answered meanwhile.
        site.command("login 3 003 3456")
        page = site.station_event(is_event("page", handset=3, app=1), timeout=5)
        self.assertIsNotNone(page, "station 2 stopped while station 1 was away")
        self.assertTrue(page["lines"][0].startswith("1 "), page)
        self.assertTrue(falls_asleep(site.gateway_pid), "the gateway spins on the vanished port")

        site.command("plug 1")
        # The waiter sends the order again until the handset shows its answer, as a waiter would.
        answered = None
        deadline = time.monotonic() + 15
        while answered is None and time.monotonic() < deadline:
            answered = site.station_event(is_event("page", handset=1, app=8), timeout=3)
            if answered is None:
                site.command("order 1 U0000001 10001:2 20001:1")
        self.assertIsNotNone(answered, "the order never completed after the station came back")
        self.assertIn(answered["lines"][0], ("1 点菜成功", "点菜成功"))

        with open(os.path.join(site.home.path, "orders.jsonl"), encoding="utf-8") as f:
            orders = [json.loads(line)["order_id"] for line in f]
        self.assertEqual(orders, ["U0000001"], "the order must reach the host exactly once")
        boxes = site.lines_of_gateway(lambda l: "read() Failed" in l)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertTrue(alive(site.gateway_pid))


class StationUnpluggedWhileNobodyIsAtThePC(unittest.TestCase):
    """Boxes as the program shows them on screen, not written to standard error only."""

    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="txfile-unattended-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        fifo = os.path.join(scratch, "operator")
        os.mkfifo(fifo)
        self.site = Installation(env={"TXFILE_MESSAGE_BOXES": "windows", "TXFILE_OPERATOR": fifo})
        self.addCleanup(self.site.close)
        self.operator = open_for_writing(fifo, 15)
        self.addCleanup(self.operator.close)
        self.reports = 0

    def still_open(self):
        """Whether the box about port 3 is on screen, as the scripted operator finds it."""
        command = "box WARNING:  read() Failed"
        self.operator.write(command + "\n")
        self.operator.flush()
        self.reports += 1
        seen = []

        def report(line):
            if line.startswith("txfile: operator: " + command + ":"):
                seen.append(line)
            return len(seen) == self.reports

        line = self.site.gateway_line(report, 10)
        self.assertIsNotNone(line, self.site.gateway_stderr.text()[-2000:])
        return line.endswith(": ok")

    def powered_on(self, handset, timeout):
        mark = self.site.station_mark()
        self.site.command("poweron %d" % handset)
        return self.site.station_event(
            lambda o: o.get("event") == "frame" and o.get("dir") == "in" and o.get("handset") == handset
            and (o.get("message") or {}).get("name") == "POWERON_REPLY", timeout, mark)

    def test_station_is_served_again_while_its_box_waits_for_a_click(self):
        site = self.site
        self.assertIsNotNone(self.powered_on(1, 5), "handset 001 not answered before the test")
        site.command("unplug 1")
        self.assertIsNotNone(site.gateway_line(lambda l: "read() Failed" in l and "Port: 3" in l, 5),
                             site.gateway_stderr.text()[-2000:])
        self.assertTrue(self.still_open())

        # Station 2 is served meanwhile.
        site.command("login 3 003 3456")
        self.assertIsNotNone(site.station_event(is_event("page", handset=3, app=1), timeout=5),
                             "station 2 stopped while station 1 was away")

        # The adapter is back as another device node behind TXT/COM3; nobody touches the box.
        site.command("plug 1")
        plugged = site.station_event(is_event("line", station=1, state="plugged"), timeout=5)
        self.assertIsNotNone(plugged, "the stations never plugged station 1 in again")
        unplugged = site.station_event(is_event("line", station=1, state="unplugged"), timeout=1)
        self.assertIsNotNone(unplugged, "the stations never reported station 1 unplugged")
        self.assertNotEqual(plugged["target"], unplugged["target"])
        # The port reopens by itself while the box waits: the gateway takes the new device, and
        # the handset is answered through it before anyone has clicked. (How soon it reopens is
        # the serial port's unit test, on the manual clock.)
        self.assertTrue(comes_to_hold(site.gateway_pid, plugged["target"], 20),
                        "the gateway never opened the new device " + plugged["target"])
        for _ in range(5):  # a request sent while the port was still being set up may be lost
            answered = self.powered_on(1, 2)
            if answered is not None:
                break
        self.assertIsNotNone(answered, "handset 001 not answered after the station came back:\n"
                             + site.gateway_stderr.text()[-2000:])
        self.assertTrue(self.still_open(), "the box must still be waiting for its click")
        self.assertEqual(len(site.lines_of_gateway(lambda l: "Application Error: WARNING:" in l)), 1)


if __name__ == "__main__":
    unittest.main()

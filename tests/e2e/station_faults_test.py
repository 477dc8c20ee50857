"""A base station's adapter pulled out in the middle of an order and plugged in again: the
other stations carry on undisturbed, and the order completes once the station is back."""

import json
import os
import time
import unittest

from harness import Installation, alive, cpu_seconds, is_event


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
        cpu = cpu_seconds(site.gateway_pid)
        time.sleep(2)  # the host's reply is given up on meanwhile
        self.assertLess(cpu_seconds(site.gateway_pid) - cpu, 0.5, "the gateway spins on the vanished port")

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


if __name__ == "__main__":
    unittest.main()

"""Handsets, gateway and host together: power-on, logins, orders and pages travel from a
simulated handset through a simulated base station and the real gateway to the simulated
host and back."""

import time
import unittest

from harness import Installation, is_event


def host_request(kind, **fields):
    return lambda o: (o.get("event") == "request" and o.get("kind") == kind
                      and all(o.get(k) == v for k, v in fields.items()))


class HandsetProtocol(unittest.TestCase):
    def setUp(self):
        self.site = Installation()

    def tearDown(self):
        self.site.close()

    def test_power_on_is_acknowledged_answered_and_noticed(self):
        self.site.command("poweron 1")
        self.assertIsNotNone(self.site.station_event(is_event("delivered", handset=1)), "no acknowledgement")
        reply = self.site.station_event(
            lambda o: o.get("event") == "frame" and o.get("dir") == "in"
            and (o.get("message") or {}).get("name") == "POWERON_REPLY")
        self.assertIsNotNone(reply)
        message = reply["message"]
        self.assertEqual(message["length"], 48)
        self.assertEqual(message["hotel"], "     龙门大酒店     ")
        self.assertEqual(message["version"], self.site.home.read("版本信息.txt").decode())
        self.assertIsNotNone(self.site.host_event(host_request("poweron", n=1, handset=1)))
        self.assertEqual(self.site.home.read("T1.txt"), b"KJ    001")

    def test_three_frame_business_request_reaches_the_host_byte_for_byte(self):
        data = bytes((i * 7 + 3) & 0xFF for i in range(250))  # 100 + 100 + 50 bytes
        self.site.command("request 3 5 1 " + data.hex().upper())
        request = self.site.host_event(host_request("business", n=2))
        self.assertIsNotNone(request, self.site.host.stderr.text())
        self.assertEqual(request["bytes"], 250)
        self.assertEqual(self.site.home.read("T2.txt"), data)
        self.assertIsNotNone(self.site.station_event(is_event("page", handset=3, app=5, page=1)))

    def test_login_shows_the_waiter_on_the_device_state_page(self):
        self.site.command("login 2 002 2345")
        page = self.site.station_event(is_event("page", handset=2, app=1))
        self.assertIsNotNone(page)
        self.assertTrue(page["lines"][0].startswith("1 李四"), page)
        self.assertIsNotNone(self.site.host.stderr.wait_for(lambda l: l.endswith("device 002 李四 开机"), 5),
                             self.site.host.stderr.text())

    def test_order_round_trip_then_resent_order_is_answered_without_the_host(self):
        self.site.command("order 1 B0000001 10001:2 20001:1 20002:1 10002:3")
        first = self.site.station_event(is_event("page", handset=1, app=8, page=1))
        self.assertIsNotNone(first)
        self.assertEqual(first["pages"], 2)
        self.assertEqual(first["lines"][0], "1 点菜成功")
        # The second page comes from the gateway's reply cache.
        self.site.command("page 1 8 2")
        second = self.site.station_event(is_event("page", handset=1, app=8, page=2))
        self.assertIsNotNone(second)
        self.assertTrue(second["lines"])
        # The same order again: answered directly, never seen by the host a second time.
        self.site.command("order 1 B0000001 10001:2 20001:1 20002:1 10002:3")
        direct = self.site.station_event(lambda o: o.get("event") == "page" and o.get("lines") == ["点菜成功"])
        self.assertIsNotNone(direct)
        time.sleep(0.5)
        orders = [o for o in self.site.host.stdout.objects() if o.get("event") == "request" and o.get("kind") == "order"]
        self.assertEqual(len(orders), 1)


class SilentHost(unittest.TestCase):
    def setUp(self):
        self.site = Installation(host_args=["--silent"])

    def tearDown(self):
        self.site.close()

    def test_unanswered_request_times_out_and_the_next_handset_is_served(self):
        self.site.command("login 1 001 1234")
        first = self.site.host_event(host_request("login", n=1, handset=1))
        self.assertIsNotNone(first)
        self.site.command("login 3 003 3456")  # station 2: waits while the host is busy
        self.assertIsNotNone(self.site.station_event(is_event("delivered", handset=3)))
        second = self.site.host_event(host_request("login", n=2, handset=3), timeout=40)
        self.assertIsNotNone(second, "the next request never reached the host")
        self.assertGreaterEqual(second["time"] - first["time"], 19.0)



class BadRadio(unittest.TestCase):
    """Lost, corrupted and doubled frames at the line's own pace: the retries and the
    duplicate filter still carry exactly one order to the host and its reply back."""

    def setUp(self):
        self.site = Installation(stations_args=["--loss", "0.1", "--corrupt", "0.05", "--duplicate", "0.3",
                                                "--seed", "7", "--baud", "9600"])

    def tearDown(self):
        self.site.close()

    def test_order_goes_through_once(self):
        self.site.command("order 2 E0000001 10001:1 20002:2")
        page = self.site.station_event(is_event("page", handset=2, app=8, page=1), timeout=30)
        self.assertIsNotNone(page, self.site.host.stderr.text()[-2000:])
        self.assertEqual(page["lines"][0], "1 点菜成功")
        time.sleep(1)
        orders = [o for o in self.site.host.stdout.objects() if o.get("event") == "request" and o.get("kind") == "order"]
        self.assertEqual(len(orders), 1)


if __name__ == "__main__":
    unittest.main()

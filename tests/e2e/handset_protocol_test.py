"""Handsets, gateway and host together: power-on, logins, orders and pages travel from a
simulated handset through a simulated base station and the real gateway to the simulated
host and back."""

import unittest

from harness import Installation, is_event


def host_request(kind, **fields):
    return lambda o: (o.get("event") == "request" and o.get("kind") == kind
                      and all(o.get(k) == v for k, v in fields.items()))


def order_request(order_id):
    return lambda o: host_request("order")(o) and (o.get("details") or {}).get("order_id") == order_id


def orders_at_host(site):
    """The order numbers of the orders the host has received, in the order they came."""
    return [(o.get("details") or {}).get("order_id") for o in site.host.stdout.objects() if host_request("order")(o)]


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
        # A new order after it: a repeat handed to the host would have reached it first.
        self.site.command("order 1 B0000002 10001:1")
        self.assertIsNotNone(self.site.host_event(order_request("B0000002")), self.site.host.stderr.text())
        self.assertEqual(orders_at_host(self.site), ["B0000001", "B0000002"])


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
        # The handset's next order: the radio's copies and resends of the first come before it
        # on the line, so one that reached the host would have reached it first.
        self.site.command("order 2 E0000002 10001:1")
        self.assertIsNotNone(self.site.host_event(order_request("E0000002"), timeout=30),
                             self.site.host.stderr.text()[-2000:])
        self.assertEqual(orders_at_host(self.site), ["E0000001", "E0000002"])


if __name__ == "__main__":
    unittest.main()

"""Requests that cannot reach the host: TXT/ read-only or full, the host gone or killed.

A request is with the host only once its file is written whole and 0x500 has gone out. One
that could not be handed over shows one box naming the file and the system's reason, leaves
nothing waiting for the host (the next request goes at once), and is not remembered: the
handset's resend goes to the host again. The gateway keeps running and carries on as soon as
the cause is gone."""

import json
import os
import re
import signal
import time
import unittest

from harness import FakeHost, Installation, alive, box_line, falls_asleep, is_event
from host_window import HostWindow  # a host window bound under the handle the gateway posts to

ORDER = "order 1 %s 10001:2 20001:1"


def order_request(identifier):
    return lambda o: (o.get("event") == "request" and o.get("kind") == "order"
                      and (o.get("details") or {}).get("order_id") == identifier)


def host_request(kind, **fields):
    return lambda o: (o.get("event") == "request" and o.get("kind") == kind
                      and all(o.get(k) == v for k, v in fields.items()))


class UnwritableExchangeDirectory(unittest.TestCase):
    def tearDown(self):
        self.site.close()

    def orders_at_host(self, identifier):
        path = os.path.join(self.site.home.path, "orders.jsonl")
        if not os.path.exists(path):
            return 0
        with open(path, encoding="utf-8") as f:
            return sum(1 for line in f if json.loads(line).get("order_id") == identifier)

    def check_failed_order_then_recovery(self, identifier, reason, repair, while_broken=lambda: None):
        """An order while TXT/ cannot take it, then the repair, another station's request, and
        the handset's resend of the order."""
        site = self.site
        site.command(ORDER % identifier)
        box = box_line("创建出错文件出错！\n%s: %s" % (os.path.join(site.home.txt, "T1.txt"), reason))
        self.assertIsNotNone(site.gateway_line(lambda l: l == box), site.gateway_stderr.text()[-3000:])
        hidden = [n for n in os.listdir(site.home.txt) if n.startswith(".")]
        self.assertEqual(hidden, [], "nothing may be left beside the request file")
        while_broken()

        repair()
        # Nothing waits for the failed request: another station's request goes at once.
        site.command("login 3 003 3456")
        self.assertIsNotNone(site.host_event(host_request("login", n=2, handset=3), timeout=5),
                             "the host was left busy by a request it never got")
        # Had the order gone to the host, it would have got there before the login.
        self.assertEqual([o for o in site.host.stdout.objects() if order_request(identifier)(o)], [],
                         "a request the host cannot read")
        self.assertIsNotNone(site.station_event(is_event("page", handset=3, app=1)))
        # The resend is an order the host has not seen: it goes there, not answered by the gateway.
        site.command(ORDER % identifier)
        self.assertIsNotNone(site.host_event(order_request(identifier), timeout=5),
                             "the resent order did not reach the host")
        page = site.station_event(lambda o: is_event("page", handset=1, app=8)(o) and identifier in str(o))
        self.assertIsNotNone(page)
        self.assertEqual(page["lines"][0], "1 点菜成功")
        self.assertEqual(self.orders_at_host(identifier), 1)
        boxes = site.lines_of_gateway(lambda l: l.startswith("txfile: 创建出错文件出错！"))
        self.assertEqual(len(boxes), 1, boxes)
        self.assertTrue(alive(site.gateway_pid))

    def test_read_only_exchange_directory(self):
        if os.geteuid() == 0:  # root writes into a directory of mode 0555: make it a read-only mount
            self.site = Installation(txt_size="1m")
            self.site.tmpfs.read_only(True)
            reason = "Read-only file system"
            repair = lambda: self.site.tmpfs.read_only(False)
        else:
            self.site = Installation()
            os.chmod(self.site.home.txt, 0o555)
            reason = "Permission denied"
            repair = lambda: os.chmod(self.site.home.txt, 0o755)
        self.check_failed_order_then_recovery("R0000001", reason, repair)

    def test_full_disk_keeps_the_last_request_whole(self):
        self.site = Installation(txt_size="256k")
        self.site.command(ORDER % "F0000001")
        self.assertIsNotNone(self.site.station_event(is_event("page", handset=1, app=8)))
        before = self.site.home.read("T1.txt")
        self.assertTrue(before.startswith(b"DC   001\r\n"), before)

        filler = self.site.tmpfs.fill()

        def last_request_whole():  # the host never sees a part of a request
            self.assertEqual(self.site.home.read("T1.txt"), before)

        self.check_failed_order_then_recovery("F0000002", "No space left on device", lambda: os.remove(filler),
                                              last_request_whole)


class HostGone(unittest.TestCase):
    def setUp(self):
        self.site = Installation(host_args=["--silent"])
        self.window = None

    def tearDown(self):
        if self.window:
            self.window.close()
        self.site.close()

    def kill_host(self):
        os.kill(self.site.host.pid, signal.SIGKILL)
        self.site.host.proc.wait(10)

    def test_order_refused_by_a_dead_host_goes_to_the_host_when_it_is_back(self):
        self.kill_host()
        self.site.command(ORDER % "D0000001")
        box = box_line("通知主机程序出错！\n%s: 0x500 to txfile/window/%d: Connection refused"
                       % (os.path.join(self.site.home.txt, "T1.txt"), self.site.host_handle))
        self.assertIsNotNone(self.site.gateway_line(lambda l: l == box), self.site.gateway_stderr.text()[-3000:])

        self.window = HostWindow(self.site.host_handle)
        self.site.command(ORDER % "D0000001")  # the waiter's resend
        self.assertEqual(self.window.receive(5), 1, "the resent order did not reach the host")
        form = self.site.home.read("T1.txt")
        self.assertTrue(form.startswith(b"DC   001\r\n") and b"D0000001" in form, form)
        # The trace tells the story, each line with its wall-clock time; the post is its
        # last line, read from the gateway's standard error, which may come after the datagram.
        self.assertIsNotNone(self.site.gateway_line(lambda l: l.endswith("trace: host: posted 0x500 lParam 1")))
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d txfile: trace: "
        trace = [re.sub("^" + stamp, "", l) for l in self.site.lines_of_gateway(
            lambda l: re.match(stamp + "host: ", l))]
        self.assertEqual(trace[-4:], ["host: T1.txt written, 151 bytes",
                                      "host: 0x500 lParam 1 not posted: Connection refused",
                                      "host: T1.txt written, 151 bytes",
                                      "host: posted 0x500 lParam 1"])
        # The host's answer reaches the handset; a confirmation of the gateway's own would have
        # been sent before it.
        self.site.home.write("R1.txt", "DC   001\r\n1 点菜成功\r\n单号：D0000001\r\n")
        FakeHost.post(self.site.gateway_pid, 1)
        answered = self.site.station_event(is_event("page", handset=1, app=8))
        self.assertIsNotNone(answered, self.site.gateway_stderr.text()[-3000:])
        self.assertEqual(answered["lines"][:2], ["1 点菜成功", "单号：D0000001"])
        direct = [o for o in self.site.stations.stdout.objects() if o.get("event") == "page" and o.get("lines") == ["点菜成功"]]
        self.assertEqual(direct, [], "the gateway confirmed an order the host never had")
        self.assertTrue(alive(self.site.gateway_pid))

    def test_host_killed_with_a_request_the_next_is_served_twenty_seconds_later(self):
        self.site.command("login 1 001 1234")
        self.assertIsNotNone(self.site.host_event(host_request("login", n=1, handset=1)))
        handed = time.monotonic()
        self.kill_host()
        self.window = HostWindow(self.site.host_handle)  # a host under the same handle
        self.site.command("login 3 003 3456")  # waits for the request the dead host had
        self.assertIsNotNone(self.site.station_event(is_event("delivered", handset=3)))
        self.assertTrue(falls_asleep(self.site.gateway_pid), "the gateway spins while the host is gone")

        self.assertEqual(self.window.receive(30), 2, "the next request was never served")
        waited = time.monotonic() - handed
        self.assertGreaterEqual(waited, 19.0)
        self.assertLess(waited, 23.0)
        self.assertEqual(self.site.home.read("T2.txt"), b"DL 003 003 3456")
        self.assertIsNotNone(self.site.gateway_line(lambda l: l.endswith("host: no reply to T1.txt within 20 s"), 1))
        self.assertTrue(falls_asleep(self.site.gateway_pid), "the gateway spins after the wait")


if __name__ == "__main__":
    unittest.main()

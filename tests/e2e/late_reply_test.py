"""A late answer from the host: the reply to handset 001's order, written after its 20
seconds while handset 002's order on the same base station is with the host. It reaches
neither handset; 002 gets its own answer when the host writes it. The test answers for the
host, so no 20 seconds pass: to the gateway a late answer and one naming the wrong handset
are the same thing."""

import unittest

from harness import FakeHost, Installation, is_event

LATE_TRACE = "host: R1.txt dropped: its head line names handset 001, not 002 whose request is with the host"


class LateReply(unittest.TestCase):
    def setUp(self):
        self.site = Installation(fake_host=True)

    def tearDown(self):
        self.site.close()

    def answer(self, reply):
        self.site.home.write("R1.txt", reply)
        FakeHost.post(self.site.gateway_pid, 1)

    def test_a_late_answer_reaches_no_other_handset(self):
        site = self.site
        site.command("order 2 D0000002 10001:1")
        self.assertEqual(site.fake_host.receive(10), 1)
        self.assertTrue(site.home.read("T1.txt").startswith(b"DC   002\r\n"))

        self.answer("DC   001\r\n1 点菜成功\r\n单号：D0000001\r\n")
        self.assertIsNotNone(site.gateway_line(lambda l: l.endswith(LATE_TRACE)), site.gateway_stderr.text()[-2000:])
        self.answer("DC   002\r\n1 点菜成功\r\n单号：D0000002\r\n")
        page = site.station_event(is_event("page", app=8))
        self.assertIsNotNone(page, site.gateway_stderr.text()[-2000:])
        self.assertEqual((page["handset"], page["lines"][:2]), (2, ["1 点菜成功", "单号：D0000002"]))

        site.gateway.stop()
        self.assertIn("txfile: host: replies taken 1, replies dropped 1, requests unanswered 0",
                      site.gateway_stderr.text().split("\n"))
        pages = [o for o in site.stations.stdout.objects() if o.get("event") == "page"]
        self.assertEqual([p["handset"] for p in pages], [2])


if __name__ == "__main__":
    unittest.main()

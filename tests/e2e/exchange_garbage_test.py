"""Exchange files that are not what they should be: garbage in the host's reply files and
in the files the gateway reads at start-up and at a handset's power-on. Nothing crashes or
hangs, every handset is still answered, and what cannot be used is named."""

import os
import random
import time
import unittest

from harness import GatewayCase, Installation, alive, box_line, is_event, start_gateway

MARK = "a UTF-8 byte-order mark at the start is skipped; the file should be GBK"


class StartUpFiles(GatewayCase):
    def test_unusable_lines_are_named_and_the_usable_ones_taken(self):
        self.home.write("基站.txt", b"\xef\xbb\xbfab\r\n\x00\x01\x02\r\n  \r\n")
        handsets = (b"001 1\r\n"
                    b"abc 1\r\n"               # 2: would be handset 000
                    b"002 x\r\n"               # 3: no station digit
                    b"\xff\xfe\x00\x01\x02\x03\r\n"  # 4
                    b"0033\r\n"                # 5: too short
                    b"\r\n"                    # 6: blank, nothing to say
                    + b"".join(b"%03d 1\r\n" % n for n in range(10, 86))  # 7-82: the 80th counted line is 82
                    + b"099 1\r\n")            # 83: beyond
        self.home.write("点菜机.txt", handsets)
        self.gateway = start_gateway(self.home, self.host.handle, TXFILE_TRACE="1")
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        stations = os.path.join(self.home.txt, "基站.txt")
        listed = os.path.join(self.home.txt, "点菜机.txt")
        expected = [
            "txfile: %s: %s" % (stations, MARK),
            "txfile: %s:1: skipped: a station line has at least 4 bytes" % stations,
            "txfile: %s:2: skipped: a station line has at least 4 bytes" % stations,
            "txfile: %s: no base station line: nothing is received or sent" % stations,
            "txfile: %s:2: skipped: no handset number in bytes 1-3" % listed,
            "txfile: %s:3: skipped: no station digit in byte 5" % listed,
            "txfile: %s:4: skipped: no handset number in bytes 1-3" % listed,
            "txfile: %s:5: skipped: a handset line has at least 5 bytes" % listed,
            "txfile: %s:83: not read: the list names 80 handsets at most" % listed,
        ]
        # The list's lines are named once it has been read, after its rows were filled.
        for last in ("device row 76 ", ":83: not read"):
            seen = self.gateway.stderr.wait_for(lambda l: last in l, 10)
            self.assertIsNotNone(seen, self.gateway.stderr.text()[-3000:])
        lines = self.gateway.stderr.text().split("\n")
        self.assertEqual([l for l in lines if l.startswith("txfile: /")], expected)
        numbers = [l.split()[-2] for l in lines if "trace: device row" in l]
        self.assertEqual(numbers, ["001"] + ["%03d" % n for n in range(10, 86)])
        self.assertTrue(self.gateway.running())


class PowerOnFiles(unittest.TestCase):
    def test_garbage_version_stamp_and_hotel_name(self):
        rng = random.Random(11)

        def garbage(home):
            home.write("版本信息.txt", bytes(rng.randrange(11, 256) for _ in range(30)) + b"\n20240101120000")
            home.write("酒店名称.txt", bytes(rng.randrange(256) for _ in range(100_000)))

        site = Installation(before_start=garbage)
        box = box_line("数据库版本信息长度不为14个字节：\n%s: the first line has 30 bytes, not 14"
                       % os.path.join(site.home.txt, "版本信息.txt"))
        try:
            for handset in (1, 2):
                site.command("poweron %d" % handset)
                reply = site.station_event(lambda o: o.get("event") == "frame" and o.get("dir") == "in"
                                           and o.get("handset") == handset
                                           and (o.get("message") or {}).get("name") == "POWERON_REPLY")
                self.assertIsNotNone(reply, site.gateway_stderr.text()[-2000:])
                self.assertEqual(reply["message"]["version"], "20100211130300")
            # The box's line for each power-on (on screen it would be one box while it is up).
            deadline = time.monotonic() + 5
            while len(site.lines_of_gateway(lambda l: l == box)) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(len(site.lines_of_gateway(lambda l: l == box)), 2)
            self.assertTrue(alive(site.gateway_pid))
        finally:
            site.close()


class ReplyFiles(unittest.TestCase):
    def setUp(self):
        self.site = Installation(fake_host=True)
        self.host = self.site.fake_host

    def tearDown(self):
        self.site.close()

    def answer(self, n, reply):
        self.assertEqual(self.host.receive(10), n)
        self.site.home.write("R%d.txt" % n, reply)
        self.host.post(self.site.gateway_pid, n)

    def test_garbage_replies_still_answer_the_handset(self):
        rng = random.Random(5)
        garbage = [
            b"",
            bytes(range(256)) * 4096,            # 1 MiB, NULs and every byte
            b"\r\n" * 10000,
            b"head\r\n\xb5",                      # a lead byte with nothing after it
            b"DC   99999999999999999001\r\n1\r\n",  # names handset 001 after 17 more digits
            b"\x00" * 5000,
            b"x" * 100_000,                       # one line of 5000 display lines
            bytes(rng.randrange(256) for _ in range(50_000)),
        ]
        for reply in garbage:
            with self.subTest(reply=reply[:24]):
                self.site.command("request 1 5 1 41")
                self.answer(1, reply)
                self.assertIsNotNone(self.site.station_event(is_event("page", handset=1, app=5), timeout=5),
                                     self.site.gateway_stderr.text()[-2000:])
                self.site.stations.stdout.lines.clear()

        # A login reply behind a byte-order mark is read as the host meant it.
        self.site.command("login 1 001 1234")
        self.answer(1, b"\xef\xbb\xbfDL   001\r\n1 \xd5\xc5\xc8\xfd\r\n")
        self.assertIsNotNone(self.site.gateway_line(lambda l: l.endswith("device 001 张三 开机"), 5))
        # A login answer of garbage changes nothing and breaks nothing.
        self.site.home.write("DL.txt", bytes(range(256)) * 1000)
        self.host.post(self.site.gateway_pid, 10)
        self.site.command("request 1 5 1 41")
        self.answer(1, b"DX   001\r\nstill here\r\n")
        page = self.site.station_event(is_event("page", handset=1, app=5), timeout=5)
        self.assertEqual(page["lines"], ["still here"])
        self.assertTrue(alive(self.site.gateway_pid))


if __name__ == "__main__":
    unittest.main()

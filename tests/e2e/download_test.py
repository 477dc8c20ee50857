"""The menu download with the real programs: an operator ticks handsets on the download page
and presses 开始下载 (through the operator script); the simulated handsets confirm every
frame and keep the tables they received, which must be the table files byte for byte."""

import os
import shutil
import tempfile
import time
import unittest

from harness import DOWNLOAD_TABLES, Installation, expected_table, open_for_writing, saved_table

ALL_CODES = [2, 3, 4, 5, 8, 9, 1, 7, 6, 10]


class Download(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="txfile-download-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.tables = os.path.join(self.scratch, "tables")
        self.fifo = os.path.join(self.scratch, "operator")
        os.mkfifo(self.fifo)
        self.site = Installation(stations_args=["--save-tables", self.tables],
                                 env={"TXFILE_OPERATOR": self.fifo})
        self.addCleanup(self.site.close)
        self.operator = open_for_writing(self.fifo, 15)
        self.addCleanup(self.operator.close)

    def act(self, *lines):
        self.operator.write("".join(line + "\n" for line in lines))
        self.operator.flush()

    def operator_done(self, command, timeout):
        """The gateway's report on an operator command: 'ok' or the failure."""
        line = self.site.host.stderr.wait_for(lambda l: l.startswith("txfile: operator: " + command + ":"),
                                              timeout)
        self.assertIsNotNone(line, "no report on %r:\n%s" % (command, self.site.host.stderr.text()))
        return line.rsplit(": ", 1)[-1] if line.endswith(": ok") else line

    def power_on(self, *handsets):
        # A handset is found at the address it was last heard from.
        for h in handsets:
            self.site.command("poweron %d" % h)
            reply = self.site.station_event(
                lambda o: o.get("event") == "frame" and o.get("dir") == "in" and o.get("handset") == h
                and (o.get("message") or {}).get("name") == "POWERON_REPLY")
            self.assertIsNotNone(reply, "handset %03d got no power-on reply" % h)

    def assert_received(self, handset, codes):
        for code in codes:
            expected = expected_table(self.site.home.read(DOWNLOAD_TABLES[code][0]), code)
            self.assertIsNotNone(expected, "table %d of the demo is empty" % code)
            self.assertEqual(saved_table(self.tables, handset, code), expected[0],
                             "handset %03d, table %d" % (handset, code))

    def test_one_handset_receives_every_chosen_table_byte_for_byte(self):
        self.power_on(1)
        self.act("login admin 8888", "page 下载", "tick 下载 001", "click 开始下载",
                 "wait 下载 001 下载成功！ 60")
        self.assertEqual(self.operator_done("wait 下载 001 下载成功！ 60", 90), "ok")
        self.assert_received(1, ALL_CODES)
        # The search announced the tables in job order, and the host was asked to refresh first.
        search = self.site.station_event(lambda o: (o.get("message") or {}).get("name") == "DCB_AP_FILESTART_REQ")
        self.assertEqual(search["message"]["tables"], ALL_CODES)
        self.assertIsNotNone(self.site.host_event(lambda o: o.get("event") == "tables_answer"))

    def test_refusing_handset_fails_while_the_next_is_served(self):
        self.power_on(1, 2)
        self.site.command("refuse 1 on")
        self.assertIsNotNone(self.site.station_event(
            lambda o: o.get("event") == "command" and o.get("text") == "refuse 1 on"))
        self.act("login admin 8888", "page 下载", "table 菜品类别 off", "table 菜品套餐 off",
                 "tick 下载 001 002", "click 开始下载",
                 "wait 下载 001 下载失败！ 60", "wait 下载 002 下载成功！ 60")
        self.assertEqual(self.operator_done("wait 下载 002 下载成功！ 60", 120), "ok")
        self.assertEqual(self.operator_done("wait 下载 001 下载失败！ 60", 1), "ok")
        self.assert_received(2, [2, 8, 9, 1, 7, 6, 10])
        for code in ALL_CODES:
            self.assertIsNone(saved_table(self.tables, 1, code), "refusing handset kept table %d" % code)
            if code in (3, 4, 5):
                self.assertIsNone(saved_table(self.tables, 2, code), "table %d was not chosen" % code)


if __name__ == "__main__":
    unittest.main()

"""The radio tools with the real programs: an operator (the gateway's operator script) runs a
link test on simulated handsets and saves its record, in the format of the name typed, a
handset's own test request is answered, and a base station's channel is set while its switch
is on and fails while it is off."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import Installation

SYSTEM_PYTHON = "/usr/bin/python3"
READ_RECORD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "read_record.py")
TITLES = ["点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数", "丢包率"]


def frame_in(name, **fields):
    """A message from the gateway, as a simulated station heard it."""
    def match(o):
        m = o.get("message") or {}
        return (o.get("event") == "frame" and o.get("dir") == "in" and m.get("name") == name
                and all(m.get(k) == v for k, v in fields.items()))
    return match


def read_xls(path):
    """(sheet name, rows) of a saved .xls, read by Debian's python3-xlrd."""
    code = ("import json, sys, xlrd\n"
            "b = xlrd.open_workbook(sys.argv[1])\n"
            "s = b.sheet_by_index(0)\n"
            "print(json.dumps([b.nsheets, s.name, [[s.cell(r, c).ctype for c in range(s.ncols)]"
            " for r in range(s.nrows)], [s.row_values(r) for r in range(s.nrows)]]))\n")
    out = subprocess.run([SYSTEM_PYTHON, "-c", code, path], check=True, capture_output=True, text=True)
    sheets, name, types, rows = json.loads(out.stdout)
    return sheets, name, types, rows


class RadioTools(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="txfile-radio-")
        self.fifo = os.path.join(self.scratch, "operator")
        os.mkfifo(self.fifo)
        self.site = Installation(env={"TXFILE_OPERATOR": self.fifo})
        # Read-write: opening never waits for the gateway, and the pipe stays open.
        self.operator_fd = os.open(self.fifo, os.O_RDWR)
        self.operate("login admin 8888")

    def tearDown(self):
        os.close(self.operator_fd)
        self.site.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def gateway_line(self, predicate, timeout=10.0):
        return self.site.host.stderr.wait_for(predicate, timeout)

    def operate(self, command, timeout=30.0):
        """Gives the operator one command and waits until it has been carried out."""
        start = len(self.site.host.stderr.lines)
        os.write(self.operator_fd, (command + "\n").encode())
        words = command.split()
        shown = " ".join(words[:2] + ["***"]) if words[0] == "login" and len(words) > 2 else command
        prefix = "txfile: operator: " + shown + ": "
        line = self.site.host.stderr.wait_for(lambda l: l.startswith(prefix), timeout, start)
        self.assertIsNotNone(line, "operator command %r not carried out:\n%s" % (command, self.site.host.stderr.text()))
        self.assertEqual(line, prefix + "ok")

    def box(self, text, timeout=10.0, start=0):
        return self.site.host.stderr.wait_for(lambda l: l.startswith("txfile: ") and l.endswith(": " + text),
                                              timeout, start)

    def test_link_test_fills_the_list_and_its_record_reads_back(self):
        for h in (1, 2):
            self.site.command("poweron %d" % h)
            self.assertIsNotNone(self.site.station_event(frame_in("POWERON_REPLY", handset=h)))
        self.operate("page 测试")
        self.operate("tick 测试 001 002")
        self.operate("click 开始测试")
        # One frame at a time, in turn, each confirmed by the simulated handset at once.
        for handset, seq in ((1, 1), (2, 1), (1, 2), (2, 2)):
            self.assertIsNotNone(self.site.station_event(frame_in("TEST_FRAME", handset=handset, seq=seq)),
                                 "no test frame %d for %03d" % (seq, handset))
        self.operate("wait 测试 002 0.00 20")
        self.operate("click 停止测试")

        # Into a folder that does not exist yet.
        path = os.path.join(self.scratch, "记录", "链路测试.xls")
        self.operate("save-as " + path)
        mark = len(self.site.host.stderr.lines)
        self.operate("click 保存记录")
        self.assertIsNotNone(self.box("导出文件保存于%s!" % path, start=mark), self.site.host.stderr.text())

        sheets, name, types, rows = read_xls(path)
        self.assertEqual((sheets, name), (1, "点菜机测试结果"))
        self.assertEqual(rows[0], TITLES)
        self.assertEqual([r[0] for r in rows[1:]], ["001", "002", "003"])
        self.assertTrue(all(t == 1 for row in types for t in row), types)  # every cell is text
        for row in rows[1:3]:
            sent, received = int(row[2]), int(row[4])
            self.assertGreaterEqual(sent, 2, row)
            self.assertIn(sent - received, (0, 1), row)  # the last frame may still be on its way
            self.assertEqual(row[5:], ["0", "0.00"], row)
        self.assertEqual(rows[3], ["003", "0", "0", "0", "0", "0", "0"])

    def test_record_takes_the_format_of_the_name_typed(self):
        # The dialog's file type stays "Excel文件(*.xls)"; other programs go by the extension.
        expected = os.path.join(self.scratch, "expected.json")
        with open(expected, "w", encoding="utf-8") as f:
            json.dump({"sheet": "点菜机测试结果",
                       "rows": [TITLES] + [["%03d" % h] + ["0"] * 6 for h in (1, 2, 3)]}, f)
        self.operate("page 测试")
        for name, reader in (("记录.csv", "csv"), ("记录.xlsx", "openpyxl")):
            path = os.path.join(self.scratch, name)
            self.operate("save-as " + path)
            mark = len(self.site.host.stderr.lines)
            self.operate("click 保存记录")
            self.assertIsNotNone(self.box("导出文件保存于%s!" % path, start=mark), self.site.host.stderr.text())
            read = subprocess.run([SYSTEM_PYTHON, READ_RECORD, reader, path, expected], capture_output=True,
                                  text=True)
            if read.returncode == 77:
                self.skipTest(read.stdout.strip())
            self.assertEqual(read.returncode, 0, "%s read by %s:\n%s%s" % (name, reader, read.stdout, read.stderr))

    def test_handsets_test_request_is_answered(self):
        self.site.command("testreq 3 12 41")  # 12 bytes, the body filled with 0x41
        answer = self.site.station_event(frame_in("TEST_ANSWER", handset=3))
        self.assertIsNotNone(answer)
        message = answer["message"]
        self.assertEqual((message["length"], message["body_length"], message["fill"]), (12, 5, 0x41))
        self.assertEqual(answer["dst"], "A0000003")

    def switch(self, state):
        """Sets station 2's channel switch and waits until the simulator has taken it."""
        line = "switch 2 " + state
        self.site.command(line)
        self.assertIsNotNone(self.site.station_event(
            lambda o: o.get("event") == "command" and o.get("text") == line))

    def test_channel_is_echoed_with_the_switch_on_and_fails_with_it_off(self):
        self.switch("on")
        self.operate("station 1")  # the second line of the base-station file: station 2
        self.operate("channel 5")
        mark = len(self.site.host.stderr.lines)
        self.operate("click 设置")
        self.assertIsNotNone(self.box("设置基站频道之前，请打开基站的频道设置开关！", start=mark))
        echo = self.site.station_event(lambda o: o.get("event") == "channel")
        self.assertIsNotNone(echo)
        self.assertEqual((echo["station"], echo["value"], echo["echoed"]), (2, 45, True))
        self.assertIsNotNone(self.box("设置基站频道成功！！！请将基站频道设置开关关闭！", start=mark),
                             self.site.host.stderr.text())

        self.switch("off")
        mark = len(self.site.host.stderr.lines)
        self.operate("click 设置")
        self.assertIsNotNone(self.box("设置基站频道失败，请检查基站频道设置开关是否已经打开！", 20, mark),
                             self.site.host.stderr.text())
        # The button is back for the next attempt.
        self.switch("on")
        self.operate("click 设置")


if __name__ == "__main__":
    unittest.main()

"""The gateway's capture file, read by Debian's tshark with the shipped dissector
(tools/wireshark/txfile.lua): a run of the simulators under a noisy radio, whose resends,
duplicates and checksum errors the dissector counts as the gateway's own counters do; a gateway
killed with SIGKILL, whose capture decodes up to its last whole block; rotated files that each
read alone, with a datagram the gateway's window did not take; and a path that cannot be
written, which costs a box and nothing else."""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from harness import HostWindow, Installation, box_line, is_event
from host_window import window_address

DISSECTOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "wireshark",
                         "txfile.lua")
TSHARK = shutil.which("tshark")
NOISE = ["--loss", "0.15", "--corrupt", "0.1", "--duplicate", "0.3", "--seed", "5"]
COUNTER_LINE = re.compile(r"txfile: station \d+ \(slot (\d+), port \d+\): frames received \d+, checksum errors "
                          r"(\d+), duplicates (\d+), frames sent \d+, resends (\d+),")


def tshark(capture, *args):
    """(standard output, standard error, exit status) of tshark reading the capture in two passes
    with the dissector, so that a frame also names what comes after it."""
    done = subprocess.run([TSHARK, "-X", "lua_script:" + DISSECTOR, "-2", "-R", "frame", "-r", capture, *args],
                          capture_output=True, timeout=240)
    return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), done.returncode


def fields(capture, names, *args):
    out, err, code = tshark(capture, "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,",
                            *[a for n in names for a in ("-e", n)], *args)
    assert code == 0 and "Lua Error" not in err, err
    return [dict(zip(names, line.split("\t"))) for line in out.splitlines()]


def whole_packets(path):
    """The enhanced packet blocks that are whole in the file, and whether it ends on a whole
    block (its blocks read without tshark: type, total length, ..., total length)."""
    with open(path, "rb") as f:
        data = f.read()
    at = packets = 0
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        if length < 12 or at + length > len(data) or struct.unpack_from("<I", data, at + length - 4)[0] != length:
            break
        packets += kind == 6
        at += length
    return packets, at == len(data)


def checked_decode(test, capture, stations, more=()):
    """tshark's details of the whole capture and the rows of the fields `more`, checked: no Lua
    error, no malformed packet, and every packet of a station's interface carries the txfile
    layer, every one of the host link's the txfile.host layer (a dissector that did not load
    fails here)."""
    text, err, code = tshark(capture, "-V")
    test.assertEqual(code, 0, err)
    for bad in ("Lua Error", "[Malformed Packet", "txfile.lua:"):
        test.assertNotIn(bad, text + err)
    rows = fields(capture, ["frame.interface_id", "txfile.direction", "txfile.host.kind", *more])
    test.assertTrue(rows)
    for row in rows:
        station = int(row["frame.interface_id"]) < stations
        test.assertEqual((row["txfile.direction"] != "", row["txfile.host.kind"] != ""), (station, not station), row)
    return text, rows


@unittest.skipUnless(TSHARK, "tshark is not installed (scripts/install-deps installs it)")
class CaptureFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="txfile-capture-")
        self.capture = os.path.join(self.dir, "day.pcapng")
        self.site = None

    def tearDown(self):
        if self.site:
            self.site.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def order(self, handset, order_id):
        """An order of two frames and its reply of two pages, both read."""
        mark = self.site.station_mark()
        self.site.command("order %d %s 10001:2 20001:1 20002:1 10002:3 10003:1" % (handset, order_id))
        first = self.site.station_event(is_event("page", handset=handset, app=8, page=1), 30, mark)
        self.assertIsNotNone(first, self.site.host.stderr.text()[-3000:])
        self.assertEqual(first["pages"], 2)
        mark = self.site.station_mark()
        self.site.command("page %d 8 2" % handset)
        self.assertIsNotNone(self.site.station_event(is_event("page", handset=handset, app=8, page=2), 30, mark))

    def not_yet_noisy(self):
        """The gateway's counters that the radio's impairments so far have not yet surely moved:
        a handset's data frame damaged (a checksum error) or sent twice (a duplicate), a data frame
        to a handset lost or damaged (a resend). The seed fixes the dice, not the order they are
        thrown in, which the processes' timing decides."""
        seen = set()
        for o in self.site.stations.stdout.objects():
            if o.get("event") != "frame" or o.get("kind") != "data" or "handset" not in o:
                continue
            impair, out = o.get("impair"), o.get("dir") == "out"
            if out and impair == "corrupt":
                seen.add("txfile.checksum.bad")
            elif out and impair == "duplicate":
                seen.add("txfile.duplicate")
            elif not out and impair in ("loss", "corrupt") and "heard_by" not in o:
                seen.add("txfile.resend")
        return {"txfile.checksum.bad", "txfile.duplicate", "txfile.resend"} - seen

    def test_a_noisy_radio_day_decodes_and_its_counts_are_the_gateways(self):
        self.site = Installation(stations_args=NOISE, env={"TXFILE_CAPTURE": self.capture})
        self.order(1, "C0000001")
        self.order(3, "C0000002")
        self.order(1, "C0000003")
        for n in range(4, 12):  # a few more orders, should the dice have fallen kindly
            if not self.not_yet_noisy():
                break
            self.order(1 if n % 2 else 3, "C%07d" % n)
        self.site.host.stop()  # the gateway ends with it and says its counters
        self.assertEqual(os.stat(self.capture).st_mode & 0o777, 0o600)  # waiters' passwords

        counted = {}
        for slot, checksum, duplicates, resends in COUNTER_LINE.findall(self.site.host.stderr.text()):
            counted[int(slot)] = {"txfile.checksum.bad": int(checksum), "txfile.duplicate": int(duplicates),
                                  "txfile.resend": int(resends)}
        self.assertEqual(sorted(counted), [0, 1], self.site.host.stderr.text()[-3000:])

        text, rows = checked_decode(self, self.capture, 2, ["txfile.checksum.bad", "txfile.duplicate", "txfile.resend",
                                                            "txfile.req.order_id", "txfile.request.complete",
                                                            "txfile.reply.line"])
        decoded = {slot: {name: 0 for name in counted[slot]} for slot in counted}
        for row in rows:
            slot = int(row["frame.interface_id"])
            for name in decoded.get(slot, {}):
                decoded[slot][name] += row[name] not in ("", "0", "False")
        self.assertEqual(decoded, counted)
        for name in ("txfile.checksum.bad", "txfile.duplicate", "txfile.resend"):
            self.assertGreater(sum(c[name] for c in counted.values()), 0, "the radio was not noisy enough: " + name)

        # The orders' frames are tied together as requests, and the replies read as text.
        orders = {r["txfile.req.order_id"] for r in rows if r["txfile.request.complete"] == "1"}
        self.assertLessEqual({"C0000001", "C0000002", "C0000003"}, orders)
        self.assertTrue(any(r["txfile.reply.line"].startswith("1 点菜成功") for r in rows))
        for shown in ("Order identifier: C0000002", "Display line: 1 点菜成功", "File name: T2.txt",
                      "File name: R2.txt"):
            self.assertTrue(shown in text, "not shown: " + shown)

    def test_a_capture_cut_short_by_sigkill_decodes_up_to_its_last_whole_block(self):
        self.site = Installation(env={"TXFILE_CAPTURE": self.capture})
        self.order(1, "K0000001")
        self.site.command("order 2 K0000002 10001:1")
        self.site.command("order 3 K0000003 10001:1")
        time.sleep(0.05)
        os.kill(self.site.gateway_pid, signal.SIGKILL)
        packets, whole = whole_packets(self.capture)
        self.assertGreater(packets, 20)
        out, err, code = tshark(self.capture, "-T", "fields", "-e", "frame.number")
        self.assertEqual(len(out.split()), packets, err)
        if whole:
            self.assertEqual(code, 0, err)
            checked_decode(self, self.capture, 2)
        # However it was cut, the whole blocks before the cut are read.
        cut = os.path.join(self.dir, "cut.pcapng")
        with open(self.capture, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:-7])
        out, err, _code = tshark(cut, "-T", "fields", "-e", "frame.number")
        self.assertEqual(len(out.split()), whole_packets(cut)[0], err)
        self.assertIn("cut short", err)

    def test_rotated_files_each_read_alone_and_only_the_newest_are_kept(self):
        # Few long lines: the dissector shows each line of a file as an item of its own.
        table = ("".join("%05d %s\r\n" % (i, "菜" * 500) for i in range(300))).encode("gbk")

        def big_tables(home):
            home.write("菜品表.txt", table)  # longer than a packet may be: cut in the capture
            for name in ("菜品类别表.txt", "短信息表.txt"):
                home.write(name, table[:len(table) // 3])

        self.site = Installation(fake_host=True, before_start=big_tables,
                                 env={"TXFILE_CAPTURE": self.capture, "TXFILE_CAPTURE_SIZE": "1",
                                      "TXFILE_CAPTURE_FILES": "3"})
        received = lambda l: l.endswith("host: 0x500 lParam 11 received")  # noqa: E731
        for n in range(1, 7):  # the host says its tables are rewritten: the capture reads them again
            HostWindow.post(self.site.gateway_pid, 11)
            deadline = time.monotonic() + 10
            while len(self.site.lines_of_gateway(received)) < n and time.monotonic() < deadline:
                time.sleep(0.05)
        # A datagram the gateway's window does not take is captured too, with why.
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
            s.sendto(bytes(16), window_address(self.site.gateway_pid))
        self.assertIsNotNone(self.site.gateway_line(lambda l: "datagram not taken" in l))
        self.site.gateway.stop()
        self.assertEqual(sorted(os.listdir(self.dir)), ["day.pcapng", "day.pcapng.1", "day.pcapng.2"])
        refused = [r for r in fields(self.capture, ["txfile.host.kind", "txfile.host.reason"])
                   if r["txfile.host.kind"] == "9"]
        self.assertEqual(refused, [{"txfile.host.kind": "9", "txfile.host.reason": "1"}])
        for name in sorted(os.listdir(self.dir)):
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                self.assertLessEqual(os.path.getsize(path), 1_000_000)
                _text, rows = checked_decode(self, path, 2, ["txfile.host.name"])
                names = [r["txfile.host.name"] for r in rows if r["txfile.host.name"]]
                # It says what the site had before anything else.
                self.assertEqual(names[:4], ["基站.txt", "点菜机.txt", "酒店名称.txt", "版本信息.txt"])
                self.assertIn("菜品表.txt", names)

    def test_a_path_that_cannot_be_written_costs_a_box_and_the_radio_nothing(self):
        path = os.path.join(self.dir, "no", "such", "folder", "day.pcapng")
        self.site = Installation(env={"TXFILE_CAPTURE": path})
        box = box_line("无法写入抓包文件：%s\nNo such file or directory\n" % path)
        self.assertIsNotNone(self.site.gateway_line(lambda l: l.startswith(box)), self.site.gateway_stderr.text())
        self.site.command("poweron 1")
        self.assertIsNotNone(self.site.station_event(is_event("delivered", handset=1)))
        self.assertIsNotNone(self.site.host_event(lambda o: o.get("event") == "request" and o.get("kind") == "poweron"))


if __name__ == "__main__":
    unittest.main()

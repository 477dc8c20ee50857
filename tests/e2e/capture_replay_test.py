"""A restaurant's day played again in the lab: a run of the simulators under a noisy radio (an
operator's login, a waiter's login and order, a download to two handsets, a short radio test
and a station's link test), captured by the gateway, is replayed with txfile-stations --replay
and txfile-host --replay against a fresh gateway of the same version. Nothing differs; with
the replayed host giving one reply text differently, or one frame of the capture altered, that
difference is named and the replay ends with exit status 1. Captures from outside (cut short,
another tool's, empty, not pcapng at all) are refused with the offset at fault."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from harness import Installation, Process, binary, is_event, open_for_writing

NOISE = ["--loss", "0.1", "--corrupt", "0.05", "--duplicate", "0.05", "--seed", "11"]
SPEED = "4"
STATION_LINK, HOST_LINK = 147, 148
REPLY_READ = 4


def blocks(data):
    """(offset, type, length) of each whole block of a little-endian pcapng file."""
    at = 0
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        if length < 12 or at + length > len(data):
            return
        yield at, kind, length
        at += length


def packets(data):
    """(offset of the packet's bytes, its bytes, its interface's link type) of every enhanced
    packet block."""
    link_types = []
    for at, kind, _length in blocks(data):
        if kind == 0x0A0D0D0A:
            link_types = []
        elif kind == 1:
            link_types.append(struct.unpack_from("<H", data, at + 8)[0])
        elif kind == 6:
            interface, _high, _low, captured = struct.unpack_from("<IIII", data, at + 8)
            yield at + 28, bytes(data[at + 28:at + 28 + captured]), link_types[interface]


def lab_env(**extra):
    """The environment of the lab's programs: boxes on standard error, no display."""
    env = dict(os.environ, TXFILE_MESSAGE_BOXES="stderr", QT_QPA_PLATFORM="offscreen", **extra)
    env.pop("TXFILE_HOME", None)
    env.pop("TXFILE_OPERATOR", None)
    return env


def frame_checksum(frame):
    return struct.pack(">H", sum(frame[:-3]) & 0xFFFF)


class CaptureReplay(unittest.TestCase):
    """One day recorded once; each test replays it."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="txfile-replay-")
        cls.capture = os.path.join(cls.dir, "day.pcapng")
        fifo = os.path.join(cls.dir, "operator")
        os.mkfifo(fifo)
        site = Installation(stations_args=NOISE, env={"TXFILE_CAPTURE": cls.capture, "TXFILE_OPERATOR": fifo})
        try:
            with open_for_writing(fifo, 15) as operator:
                cls.record(site, operator)
        finally:
            site.close()
        if not os.path.exists(cls.capture):
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise unittest.SkipTest("this gateway writes no capture file")
        with open(cls.capture, "rb") as f:
            cls.day = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def record(cls, site, operator):
        def act(*lines, timeout=60):
            operator.write("".join(line + "\n" for line in lines))
            operator.flush()
            last = "txfile: operator: " + lines[-1].replace(" 8888", " ***") + ":"
            line = site.gateway_line(lambda l: l.startswith(last), timeout)
            if line is None or not line.endswith(": ok"):
                raise AssertionError("operator: %r\n%s" % (line, site.gateway_stderr.text()[-3000:]))

        def radio(command, predicate, timeout=30):
            mark = site.station_mark()
            site.command(command)
            if site.station_event(predicate, timeout, mark) is None:
                raise AssertionError("no answer to " + command)

        def heard(handset, name):
            return lambda o: (o.get("event") == "frame" and o.get("dir") == "in" and o.get("handset") == handset
                              and (o.get("message") or {}).get("name") == name)

        act("login admin 8888")
        radio("poweron 1", heard(1, "POWERON_REPLY"))
        radio("poweron 3", heard(3, "POWERON_REPLY"))
        radio("login 1 001 1234", is_event("page", handset=1, app=1))
        radio("order 1 R0000001 10001:2 20001:1", is_event("page", handset=1, app=8))
        act("page 下载", "untick 下载 all", "tick 下载 001 003", "table 菜品 off", "table 菜品类别 on",
            "table 菜品套餐 off", "table 推荐菜品 off", "table 退菜理由 off", "table 客户要求 off",
            "table 短信息编码 off", "click 开始下载", "wait 下载 001 下载成功！ 60", "wait 下载 003 下载成功！ 60",
            timeout=130)
        act("page 测试", "untick 测试 all", "tick 测试 001 003", "click 开始测试", "sleep 800", "click 停止测试")
        radio("linktest 1", is_event("delivered", station=1))
        time.sleep(1.5)  # the last acknowledgements, in the capture too

    def replay(self, stations_capture, host_capture):
        """txfile-stations --replay's exit status and JSON lines, with txfile-host --replay
        starting the gateway; each reads its own copy of the capture."""
        home = tempfile.mkdtemp(prefix="lab-", dir=self.dir)
        os.rmdir(home)  # the replay lays it out
        paths = []
        for name, data in (("stations.pcapng", stations_capture), ("host.pcapng", host_capture)):
            paths.append(os.path.join(self.dir, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        env = lab_env(TXFILE_TRACE="1")
        stations = Process([binary("txfile-stations"), "--replay", paths[0], "--home", home, "--speed", SPEED,
                            "--json"], env, json_stdout=True)
        host = None
        try:
            self.assertIsNotNone(stations.stdout.wait_json(is_event("ready"), 15), stations.stderr.text())
            host = Process([binary("txfile-host"), "--replay", paths[1], "--home", home, "--gateway",
                            binary("txfile")], env, json_stdout=True)
            end = stations.stdout.wait_json(is_event("end"), 240)
            self.assertIsNotNone(end, stations.stdout.text()[-3000:] + stations.stderr.text())
            code = stations.wait(10)
        finally:
            stations.stop()
            if host:
                host.stop()
        self.host_output = host.stdout.objects() if host else []
        self.gateway_output = host.stderr.text() if host else ""
        return code, stations.stdout.objects()

    def differences(self, lines):
        return [o for o in lines if o.get("event") == "difference"]

    def explain(self, lines):
        return "\n".join(json.dumps(o, ensure_ascii=False) for o in lines)[-6000:] + "\n" + self.gateway_output[-4000:]

    def test_the_day_replayed_against_the_same_version_differs_in_nothing(self):
        code, lines = self.replay(self.day, self.day)
        end = lines[-1]
        self.assertEqual((code, end["differences"], end["status"]), (0, 0, 0), self.explain(lines))
        self.assertGreaterEqual(end["messages"], 10)
        self.assertGreaterEqual(end["acknowledgements"], 10)
        played = [o["command"] for o in lines if o.get("event") == "operator"]
        for wanted in ("login admin ****", "tick 下载 001 003", "click 开始下载", "tick 测试 001 003",
                       "click 开始测试", "click 停止测试"):
            self.assertIn(wanted, played)
        self.assertFalse([o for o in self.host_output if o.get("event") == "difference"], self.host_output)

    def test_a_reply_text_the_host_gives_differently_is_named(self):
        altered = bytearray(self.day)
        old, new = "点菜成功".encode("gbk"), "暂停点菜".encode("gbk")
        for at, data, link_type in packets(self.day):
            if link_type == HOST_LINK and data[0] == REPLY_READ and old in data:
                where = at + data.index(old)
                altered[where:where + len(new)] = new
                break
        else:
            self.fail("the capture holds no reply read for the order")
        code, lines = self.replay(self.day, bytes(altered))
        found = self.differences(lines)
        self.assertEqual(code, 1, self.explain(lines))
        self.assertTrue(found, self.explain(lines))
        for d in found:
            self.assertTrue(d["message"].startswith("reply (AppID 8"), self.explain(lines))
            self.assertEqual([f["field"] for f in d["fields"]], ["text"])
        self.assertIn("暂停点菜", found[0]["fields"][0]["gateway"])
        self.assertIn("点菜成功", found[0]["fields"][0]["capture"])
        self.assertEqual((found[0]["station"], found[0]["handset"]), (1, 1))

    def test_an_altered_frame_of_the_capture_is_named(self):
        # Handset 003's power-on reply, every transmission of it, with another hotel name.
        altered = bytearray(self.day)
        target = None
        for at, data, link_type in packets(self.day):
            if link_type != STATION_LINK or len(data) < 15 + 48 or data[2] != 0 or data[12] != 0x51:
                continue
            if data[4:8] != bytes.fromhex("A0000003") or (target and data != target):
                continue
            target = data
            frame = bytearray(data)
            frame[12 + 20] ^= 0x01
            frame[-3:-1] = frame_checksum(frame)
            altered[at:at + len(frame)] = frame
        self.assertIsNotNone(target, "the capture holds no power-on reply to handset 003")
        code, lines = self.replay(bytes(altered), self.day)
        found = self.differences(lines)
        self.assertEqual(code, 1, self.explain(lines))
        self.assertEqual([(d["message"], d["what"], d["station"], d["handset"]) for d in found],
                         [("power-on reply", "differs", 2, 3)], self.explain(lines))
        self.assertEqual(found[0]["fields"][0]["field"], "hotel name")
        self.assertTrue(found[0]["capture_time"] and found[0]["packet"] > 0)


def foreign_pcapng():
    """A pcapng file of another tool: one Ethernet interface, one packet."""
    def block(kind, body):
        return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)
    section = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    interface = block(1, struct.pack("<HHI", 1, 0, 0))
    packet = block(6, struct.pack("<IIIII", 0, 0, 1, 14, 14) + bytes(14) + bytes(2))
    return section + interface + packet


class CapturesFromOutside(unittest.TestCase):
    """What a site may send instead of its capture: refused before anything starts, with exit
    status 2 and a line that names the file and, for a file that is not a capture, the offset
    at fault; a capture cut short is played up to its cut, which it names."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="txfile-outside-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_what_is_not_a_capture_is_refused_by_both(self):
        cases = [
            ("empty.pcapng", b"", "empty.pcapng at byte 0: the file is empty"),
            ("text.pcapng", b"not a capture at all\n", "text.pcapng at byte 0: not a pcapng file"),
            ("classic.pcap", struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1),
             "classic.pcap at byte 0: a pcap file, not pcapng"),
            ("ethernet.pcapng", foreign_pcapng(), "ethernet.pcapng holds no interface of the gateway's capture"),
        ]
        for name, data, says in cases:
            path = self.write(name, data)
            for program in ("txfile-stations", "txfile-host"):
                with self.subTest(name, program=program):
                    done = subprocess.run([binary(program), "--replay", path, "--home", os.path.join(self.dir, name)],
                                          capture_output=True, timeout=30)
                    err = done.stderr.decode("utf-8", "replace")
                    self.assertEqual(done.returncode, 2, err)
                    self.assertIn(says, err)

    def test_a_capture_cut_short_is_played_up_to_its_cut(self):
        sample = os.path.join(self.dir, "sample.pcapng")
        subprocess.run([binary("txfile-capture-sample"), sample], check=True)
        with open(sample, "rb") as f:
            data = f.read()
        path = self.write("cut.pcapng", data[:len(data) - 7])
        home = os.path.join(self.dir, "lab")
        stations = Process([binary("txfile-stations"), "--replay", path, "--home", home, "--json"],
                           lab_env(), json_stdout=True)
        try:
            note = stations.stdout.wait_json(lambda o: "read up to there" in o.get("text", ""), 15)
            self.assertIsNotNone(note, stations.stderr.text())
            self.assertRegex(note["text"], r"^%s at byte \d+: the file ends " % path)
        finally:
            self.assertEqual(stations.stop(), 2)  # interrupted before any gateway held its lines


if __name__ == "__main__":
    unittest.main()

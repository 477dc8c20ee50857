"""The Wireshark dissector tools/wireshark/txfile.lua in Debian's tshark, on captures written
with the capture format's own encoder (txfile-capture-sample): every field of every kind of
packet, the links between frames counted by the gateway's rules, and no Lua error on cut or
random packets. It runs as the user the test runs as and, when that is root, also as an
unprivileged user; the script is loaded both with -X lua_script: and from the personal plugin
folder. A dissector that did not load fails: every packet must carry its layer."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import binary

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DISSECTOR = os.path.join(REPO, "tools", "wireshark", "txfile.lua")
TSHARK = shutil.which("tshark")
STATIONS, HOST = (0, 1), 2  # the sample's interfaces

FIELDS = ["frame.number", "frame.interface_id", "txfile.direction", "txfile.kind", "txfile.seq",
          "txfile.dst", "txfile.src", "txfile.msg.type", "txfile.msg.handset", "txfile.ack_to",
          "txfile.ack_in", "txfile.ack_time", "txfile.resend", "txfile.resend_of", "txfile.duplicate",
          "txfile.duplicate_of", "txfile.checksum.bad", "txfile.short_frame", "txfile.skipped",
          "txfile.port_event", "txfile.request.first", "txfile.request.frame", "txfile.request.complete",
          "txfile.host.kind", "txfile.host.name", "txfile.host.error", "txfile.host.lparam",
          "txfile.host.lparam_meaning", "txfile.host.text", "txfile.host.reason", "txfile.host.datagram.message"]


def version():
    with open(os.path.join(REPO, "packaging", "changelog"), encoding="utf-8") as f:
        return re.match(r"txfile \(([^)]+)\)", f.readline()).group(1)


@unittest.skipUnless(TSHARK, "tshark is not installed (scripts/install-deps installs it)")
class Dissector(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Readable by an unprivileged user too.
        cls.dir = tempfile.mkdtemp(prefix="txfile-dissector-")
        os.chmod(cls.dir, 0o755)
        cls.sample = os.path.join(cls.dir, "sample.pcapng")
        cls.garbage = os.path.join(cls.dir, "garbage.pcapng")
        subprocess.run([binary("txfile-capture-sample"), cls.sample], check=True)
        subprocess.run([binary("txfile-capture-sample"), "--garbage", cls.garbage], check=True)
        cls.script = os.path.join(cls.dir, "txfile.lua")
        shutil.copyfile(DISSECTOR, cls.script)
        # Two homes: one without plugins (for -X), one with the script in its plugin folder.
        cls.bare_home = os.path.join(cls.dir, "bare")
        cls.plugin_home = os.path.join(cls.dir, "plugin")
        plugins = os.path.join(cls.plugin_home, ".local", "lib", "wireshark", "plugins")
        os.makedirs(cls.bare_home)
        os.makedirs(plugins)
        shutil.copyfile(DISSECTOR, os.path.join(plugins, "txfile.lua"))
        for root, dirs, files in os.walk(cls.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        # (user, how the script is loaded): the user the test runs as loads it with -X, and
        # nobody from the plugin folder when the test runs as root.
        cls.runs = [(None, "-X"), (None, "plugin")]
        if os.geteuid() == 0:
            cls.runs = [(None, "-X"), ("nobody", "plugin"), ("nobody", "-X"), (None, "plugin")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tshark(self, capture, *args, user=None, load="-X"):
        """tshark's standard output; it reads the capture in two passes, so that a frame also
        names what comes after it (its acknowledgement)."""
        home = self.plugin_home if load == "plugin" else self.bare_home
        command = [TSHARK, "-2", "-R", "frame", "-r", capture, *args]
        if load == "-X":
            command[1:1] = ["-X", "lua_script:" + self.script]
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = home
        if user:
            command = ["runuser", "-u", user, "--", "env", "HOME=" + home, *command]
        done = subprocess.run(command, cwd=self.dir, env=env, capture_output=True, timeout=240)
        stderr = done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, stderr)
        self.assertNotIn("Lua Error", stderr)
        return done.stdout.decode("utf-8")

    def fields(self, capture, fields, *args, **kw):
        out = self.tshark(capture, "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,",
                          *[a for f in fields for a in ("-e", f)], *args, **kw)
        return [dict(zip(fields, line.split("\t"))) for line in out.splitlines()]

    def each_run(self):
        for user, load in self.runs:
            with self.subTest(user=user or "self", load=load):
                yield user, load

    def assert_every_packet_carries_its_layer(self, capture, user, load):
        every = self.fields(capture, ["frame.number", "frame.interface_id"], user=user, load=load)
        with_layer = {proto: {r["frame.number"] for r in self.fields(
            capture, ["frame.number"], "-Y", proto, user=user, load=load)} for proto in ("txfile", "txfile.host")}
        stations = {r["frame.number"] for r in every if int(r["frame.interface_id"]) in STATIONS}
        host = {r["frame.number"] for r in every if int(r["frame.interface_id"]) == HOST}
        self.assertTrue(stations and host)
        self.assertEqual(with_layer["txfile"], stations)
        self.assertEqual(with_layer["txfile.host"], host)

    def test_every_packet_of_an_interface_carries_its_layer(self):
        for user, load in self.each_run():
            self.assert_every_packet_carries_its_layer(self.sample, user, load)

    def test_station_frames_field_by_field(self):
        for user, load in [r for r in self.runs if r[1] == "-X"]:
            with self.subTest(user=user or "self"):
                rows = {int(r["frame.number"]): r for r in self.fields(self.sample, FIELDS, user=user)}
                self.check_station_frames(rows)
                self.check_host_records(rows)

    def check_station_frames(self, rows):
        def got(n, *names):
            return tuple(rows[n][f] for f in names)

        # The power-on request, its acknowledgement, the reply and its resend.
        self.assertEqual(got(1, "txfile.direction", "txfile.kind", "txfile.seq", "txfile.dst", "txfile.src",
                             "txfile.msg.type", "txfile.msg.handset", "txfile.ack_in"),
                         ("1", "0x00", "0x10", "0x00000000", "0x12345678", "0x50", "5", "2"))
        self.assertEqual(got(2, "txfile.direction", "txfile.kind", "txfile.ack_to", "txfile.ack_time"),
                         ("2", "0x01", "1", "0.010000000"))
        self.assertEqual(got(3, "txfile.msg.type", "txfile.resend", "txfile.ack_in"), ("0x51", "", "5"))
        self.assertEqual(got(4, "txfile.resend", "txfile.resend_of", "txfile.ack_in"), ("1", "3", "5"))
        self.assertEqual(got(5, "txfile.ack_to", "txfile.ack_time"), ("4", "0.010000000"))
        # The message types in the order the sample sends them.
        types = [rows[n]["txfile.msg.type"] for n in sorted(rows) if rows[n]["txfile.msg.type"]]
        self.assertEqual(types, ["0x50", "0x51", "0x51", "0x50", "0x54", "0x54", "0x55", "0x54", "0x53",
                                 "0x56", "0x57", "0x58", "0x59", "0x5a", "0x5b", "0x5c", "0x5d", "0x5e",
                                 "0x5f", "0xd6", "0xd2", "0x5b", "0x50", "0x50", "0x50", "0x50", "0xd2"])

        # Counted as the gateway counts: one resend, one duplicate (the repeat of frame 1); not
        # the frame the gateway left unacknowledged (58), nor its later copy (64), nor a repeat
        # after the filter forgot the handset (66).
        def where(field):
            return [n for n in sorted(rows) if rows[n][field] not in ("", "0")]

        self.assertEqual(where("txfile.resend"), [4])
        self.assertEqual(where("txfile.duplicate"), [8])
        self.assertEqual(rows[8]["txfile.duplicate_of"], "1")
        self.assertEqual(rows[8]["txfile.ack_in"], "9")  # a duplicate is acknowledged all the same
        self.assertEqual(rows[58]["txfile.ack_in"], "")
        self.assertEqual(rows[64]["txfile.ack_in"], "65")
        self.assertEqual(where("txfile.checksum.bad"), [55])
        self.assertEqual(where("txfile.short_frame"), [59])
        self.assertEqual(where("txfile.skipped"), [60, 61, 79])
        self.assertEqual(rows[60]["txfile.skipped"], "55aa0013")
        self.assertEqual(where("txfile.port_event"), [62, 63])
        self.assertEqual(rows[62]["txfile.port_event"], "port lost: read() failed: Input/output error")
        self.assertEqual(rows[63]["txfile.port_event"], "port back")
        # The two frames of the order are one request.
        for n in (10, 12):
            self.assertEqual(got(n, "txfile.request.first", "txfile.request.frame", "txfile.request.complete"),
                             ("10", "10,12", "1"))
        self.assertEqual(where("txfile.request.first"), [10, 12])

        # Addresses are filterable as numbers.
        src = self.fields(self.sample, ["frame.number"], "-Y", "txfile.src == 0xA0000007")
        self.assertEqual([r["frame.number"] for r in src], ["55", "56", "58", "64"])

    def check_host_records(self, rows):
        def host(n):
            r = rows[n]
            return (r["txfile.host.kind"], r["txfile.host.name"], r["txfile.host.error"], r["txfile.host.lparam"],
                    r["txfile.host.lparam_meaning"], r["txfile.host.text"], r["txfile.host.reason"])

        self.assertEqual(host(6), ("1", "T1.txt", "0", "", "", "KJ    005", ""))
        self.assertEqual(host(7), ("2", "", "0", "1", "exchange number 1 (station slot 0)", "", ""))
        self.assertEqual(host(16), ("3", "", "0", "1", "exchange number 1 (station slot 0)", "", ""))
        self.assertEqual(host(17), ("4", "R1.txt", "0", "", "", "DC   005\\r\\n1 点菜成功\\r\\n", ""))
        self.assertEqual(host(24)[3:5], ("11", "tables refresh"))
        self.assertEqual(host(26)[:2], ("8", "菜品类别表.txt"))
        self.assertEqual(host(68)[3:5], ("4242", "window handle announced"))
        self.assertEqual(host(69), ("7", "基站.txt", "0", "", "", "1 COM3\\r\\n2 COM4\\r\\n", ""))
        self.assertEqual(host(71), ("5", "DL.txt", "0", "", "", "张三 ****", ""))  # no password
        self.assertEqual(host(72)[3:5], ("10", "login"))
        self.assertEqual(host(74), ("6", "DL.txt", "0", "", "", "1\\r\\n", ""))
        self.assertEqual(host(75), ("1", "T2.txt", "28", "", "", "", ""))
        self.assertEqual(host(76)[2:4], ("111", "2"))
        self.assertEqual(host(77)[6], "2")
        self.assertEqual(rows[77]["txfile.host.datagram.message"], "0x00000401")
        self.assertEqual(host(78)[6], "1")

    def test_details_and_expert_infos(self):
        text = self.tshark(self.sample, "-V")
        for shown in ["Handset number: 005", "Handset characters: ISSIM-V1.0", "Hotel name:       测试酒店",
                      "Version stamp: 20240517123045", "Answer flag: 1", "Order identifier: D0000001",
                      "Display line: 1 点菜成功", "Table code: 菜品类别表 (3)", "Record: 01 凉菜",
                      "Record: 02 热菜", "Status (0 refused, else accepted): 1", "Test sequence number: 7", "Value A: 0x0102 (258)",
                      "Line: 1 点菜成功", "Reason: other message number (2)",
                      "[Expert Info (Error/Checksum): Checksum wrong]",
                      "[The capture lost 3 packets before this one]", "Error: ENOSPC (28)"]:
            if shown not in text:
                self.fail("not shown: " + shown)
        self.assertNotIn("secret", text)
        frames = re.split(r"\nFrame (\d+):", "\n" + text)[1:]
        malformed = [int(n) for n, body in zip(frames[::2], frames[1::2]) if "Malformed" in body]
        self.assertEqual(malformed, [59])  # the short frame, and nothing else
        self.assertNotIn("txfile.lua:", text)

    def test_cut_and_random_packets_never_fail_the_dissector(self):
        for user, load in self.runs[:2]:
            with self.subTest(user=user or "self", load=load):
                text = self.tshark(self.garbage, "-V", user=user, load=load)
                self.assertNotIn("Lua Error", text)
                self.assertNotIn("[Malformed Packet", text)
                self.assertNotIn("txfile.lua:", text)  # an error the dissector caught itself
                self.assertIn("Message shorter than its type's fields", text)
                self.assertIn("Record truncated", text)
                self.assert_every_packet_carries_its_layer(self.garbage, user, load)

    def test_interfaces_and_timestamps_of_the_file(self):
        info = subprocess.run(["capinfos", self.sample], capture_output=True, text=True, check=True).stdout
        self.assertIn("Capture application: txfile " + version(), info)
        self.assertEqual(info.count("Time precision = nanoseconds (9)"), 3)
        names = re.findall(r"Name = (.*)\n\s+Description = (.*)\n\s+Encapsulation = ([^\n]*)", info)
        self.assertEqual(names, [
            ("station 1 COM3 /dev/pts/5", "slot 0", "USER 0 (45 - user0)"),
            ("station 2 COM4 /dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "slot 1", "USER 0 (45 - user0)"),
            ("host link", "exchange directory /srv/restaurant/TXT/", "USER 1 (46 - user1)")])


if __name__ == "__main__":
    unittest.main()

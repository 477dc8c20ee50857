"""The gateway's start-up as the host sees it: the command line, the announcement,
and the boxes for missing files and ports."""

import os
import re
import shutil
import signal
import sys
import subprocess
import tempfile
import unittest

from harness import FakeHost, GatewayCase, Home, Process, binary, box_line, gateway_env, start_gateway


REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def changelog_version():
    with open(os.path.join(REPO, "packaging", "changelog"), encoding="utf-8") as f:
        return re.match(r"txfile \(([^)]+)\)", f.readline()).group(1)


class CommandLine(unittest.TestCase):
    def run_without_window(self, args):
        """(exit status, stdout, stderr) of a run that must end at once, leaving no TXT/."""
        home = Home()
        self.addCleanup(home.cleanup)
        os.rmdir(home.txt)
        p = subprocess.run([binary("txfile")] + args, env=gateway_env(home), capture_output=True,
                           text=True, timeout=10)
        self.assertFalse(os.path.exists(home.txt), "no exchange directory may be made")
        return p.returncode, p.stdout, p.stderr

    def test_no_usable_handle_ends_at_once_with_one_usage_line(self):
        for args in (["0"], [], ["abc"], ["-"], ["-5"], ["--metrics", "/tmp/m.prom"]):
            with self.subTest(args=args):
                status, out, err = self.run_without_window(args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("Usage: "), err)

    def test_a_bad_option_is_named_before_the_usage_line(self):
        for args, said in ((["--helpme"], "unknown option --helpme"),
                           (["--capture-size", "x", "7"], "--capture-size takes a whole number"),
                           (["--metrics"], "--metrics needs a value")):
            with self.subTest(args=args):
                status, out, err = self.run_without_window(args)
                self.assertEqual((status, out), (2, ""))
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertTrue(lines[0].startswith("txfile: " + said), err)
                self.assertTrue(lines[1].startswith("Usage: "), err)

    def test_help_and_version_print_to_standard_output(self):
        status, out, err = self.run_without_window(["--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("Usage: txfile "), out)
        self.assertIn("TXFILE_HOME", out)
        status, out, err = self.run_without_window(["--version"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "txfile %s\n" % changelog_version())


class ExitStatus(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.host = FakeHost()
        self.addCleanup(self.host.close)

    def test_signals_and_the_operators_esc_end_with_status_0(self):
        self.home.write("基站.txt", "")
        self.home.write("点菜机.txt", "001 1\n")
        for signum in (signal.SIGTERM, signal.SIGHUP):
            gateway = start_gateway(self.home, self.host.handle)
            self.assertEqual(self.host.receive(15), gateway.pid)
            gateway.proc.send_signal(signum)
            self.assertEqual(gateway.wait(15), 0, signum)

        script = os.path.join(self.home.path, "operator.txt")
        with open(script, "w") as f:
            f.write("quit\n")
        gateway = start_gateway(self.home, self.host.handle, TXFILE_OPERATOR=script)
        self.assertEqual(gateway.wait(15), 0)
        self.assertIn("txfile: operator: quit: ok", gateway.stderr.text())

    def test_a_port_that_cannot_be_opened_ends_with_status_1(self):
        # Port 200 has no TXT/COM200 and no /dev/ttyS199.
        self.home.write("基站.txt", "1 abc 200\n")
        gateway = start_gateway(self.home, self.host.handle)
        self.assertEqual(gateway.wait(15), 1)
        self.assertIn("打开端口失败！", gateway.stderr.text())
        self.assertIn("/dev/ttyS199 (", gateway.stderr.text())
        self.assertIn("/COM200 does not exist): open(): No such file or directory", gateway.stderr.text())

    def test_an_unwritable_program_directory_is_named_once_and_start_up_goes_on(self):
        # An installed txfile lives in /usr/bin/. Here TXT is a file, which makes the exchange
        # directory impossible also for root.
        bindir = tempfile.mkdtemp(prefix="txfile-e2e-bin-")
        self.addCleanup(shutil.rmtree, bindir, ignore_errors=True)
        program = os.path.join(bindir, "txfile")
        shutil.copy(binary("txfile"), program)
        open(os.path.join(bindir, "TXT"), "w").close()
        env = gateway_env(self.home)
        del env["TXFILE_HOME"]
        gateway = Process([program, str(self.host.handle)], env)
        self.addCleanup(gateway.stop)
        self.assertEqual(self.host.receive(15), gateway.pid)
        station_box = gateway.stderr.wait_for(lambda l: "读取文件出错：" + bindir + "/TXT/基站.txt" in l, 10)
        self.assertIsNotNone(station_box, gateway.stderr.text())
        named = [l for l in gateway.stderr.text().splitlines() if "TXFILE_HOME" in l]
        self.assertEqual(len(named), 1, gateway.stderr.text())
        self.assertIn(bindir + "/TXT/", named[0])
        self.assertEqual(gateway.stop(), 0)


class StartUpBoxes(GatewayCase):
    """Each box at start-up names what the installer set up: the station, its line, the port
    and what TXT/COM<n> leads to, and why it failed."""

    def port_box(self, stations, **env):
        """The 打开端口失败！ boxes of a start-up with these station lines, which must end it."""
        self.home.write("基站.txt", stations)
        self.home.write("点菜机.txt", "001 1\n")
        self.gateway = start_gateway(self.home, self.host.handle, **env)
        self.assertEqual(self.gateway.wait(15), 1, self.gateway.stderr.text())
        return [l for l in self.gateway.stderr.text().splitlines() if l.startswith("txfile: 打开端口失败！")]

    def pty(self):
        """A pseudo-terminal's device, as a base station's; the test holds its master end."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        path = os.ttyname(slave)
        os.close(slave)
        return path

    def test_a_missing_link_names_the_station_the_link_and_the_device_tried(self):
        station_file = os.path.join(self.home.txt, "基站.txt")
        boxes = self.port_box("1abcd200\n")
        self.assertEqual(boxes, [box_line(
            "打开端口失败！\nstation 1, port 200 (%s:1)\n/dev/ttyS199 (%s/COM200 does not exist): "
            "open(): No such file or directory" % (station_file, self.home.txt))])

    def test_a_device_that_is_no_serial_port_is_named_among_the_boxes(self):
        open(os.path.join(self.home.txt, "not-a-port"), "w").close()
        os.symlink(os.path.join(self.home.txt, "not-a-port"), os.path.join(self.home.txt, "COM7"))
        self.port_box("1abc 7\n2abc 200\n")
        lines = self.gateway.stderr.text().splitlines()
        setup = [l for l in lines if l.startswith("txfile: Application Error: WARNING:  tcgetattr() Failed")]
        self.assertEqual(len(setup), 1, lines)
        self.assertIn("\\nPort: 7\\nDevice: %s/COM7 -> %s/not-a-port\\nStation: 1 (%s/基站.txt:1)"
                      % (self.home.txt, self.home.txt, self.home.txt), setup[0])
        opened = [l for l in lines if l.startswith("txfile: 打开端口失败！")]
        self.assertEqual(len(opened), 1, lines)
        self.assertLess(lines.index(setup[0]), lines.index(opened[0]))

    def test_a_station_file_saved_as_utf8_says_why_in_its_box(self):
        boxes = self.port_box("1号站 3\n".encode("utf-8"))
        self.assertEqual(len(boxes), 1)
        self.assertIn("\\nport 0 has no device\\n", boxes[0])
        self.assertIn("基站.txt:1: no port number from byte 6 on", boxes[0])
        self.assertIn("save the file as GBK", boxes[0])

    def test_two_links_to_one_device_are_named_as_such(self):
        device = self.pty()
        for port in (3, 4):
            os.symlink(device, os.path.join(self.home.txt, "COM%d" % port))
        station_file = os.path.join(self.home.txt, "基站.txt")
        boxes = self.port_box("1abc 3\n2abc 4\n")
        self.assertEqual(boxes, [box_line(
            "打开端口失败！\nstation 2, port 4 (%s:2)\n%s/COM4 -> %s: the same device as station 1, "
            "port 3 (%s:1), which has it open" % (station_file, self.home.txt, device, station_file))])

    def test_a_port_held_by_another_process_names_that_process(self):
        device = self.pty()
        os.symlink(device, os.path.join(self.home.txt, "COM3"))
        holder = subprocess.Popen([sys.executable, "-c",
                                   "import fcntl, os, sys, time\n"
                                   "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                   "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                   "print('holding', flush=True)\n"
                                   "time.sleep(60)\n", device], stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.addCleanup(holder.stdout.close)
        self.assertEqual(holder.stdout.readline(), b"holding\n")
        boxes = self.port_box("1abc 3\n")
        self.assertEqual(len(boxes), 1)
        self.assertIn("\\n%s/COM3 -> %s: " % (self.home.txt, device), boxes[0])
        self.assertIn("; held by process %d: %s -c " % (holder.pid, sys.executable), boxes[0])

    def test_an_exchange_directory_that_cannot_be_used_is_named_first(self):
        for home, reason in ((os.path.join(self.home.path, "mistyped", "home"), "No such file or directory"),
                             (self.home.path, "Not a directory")):
            with self.subTest(reason=reason):
                if reason == "Not a directory":
                    shutil.rmtree(self.home.txt)
                    open(self.home.txt, "w").close()
                gateway = Process([binary("txfile"), str(self.host.handle)],
                                  gateway_env(self.home, TXFILE_HOME=home))
                self.addCleanup(gateway.stop)
                self.assertEqual(self.host.receive(15), gateway.pid)
                stations = gateway.stderr.wait_for(lambda l: "读取文件出错：" in l, 10)
                self.assertIsNotNone(stations, gateway.stderr.text())
                lines = gateway.stderr.text().splitlines()
                first = box_line("交换目录无法使用：%s/TXT/\n%s\nTXFILE_HOME=%s" % (home, reason, home))
                self.assertIn(first, lines)
                self.assertLess(lines.index(first), lines.index(stations))
                self.assertEqual(gateway.stop(), 0)


class Announcement(GatewayCase):
    def test_announces_its_process_id_and_runs_on_without_handset_list(self):
        self.home.write("基站.txt", "")
        self.gateway = start_gateway(self.home, "%dxyz" % self.host.handle)  # trailing letters are ignored
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        path = os.path.join(self.home.txt, "点菜机.txt")
        box = "txfile: 读取文件出错：%s\\nNo such file or directory" % path  # \n as written in the line
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l == box, 10), self.gateway.stderr.text())
        # Start-up is over and the gateway is still there: it takes the host's next message (a
        # login answer, whose TXT/DL.txt is missing too) and ends only when told to.
        FakeHost.post(self.gateway.pid, 10)
        answer = box_line("读取DL.txt文件出错！\n%s: No such file or directory" % os.path.join(self.home.txt, "DL.txt"))
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l == answer, 10), self.gateway.stderr.text())
        self.assertTrue(self.gateway.running())
        self.assertEqual(self.gateway.stop(), 0)

    def test_missing_exchange_directory_is_made(self):
        os.rmdir(self.home.txt)
        self.gateway = start_gateway(self.home, self.host.handle)
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        self.assertTrue(os.path.isdir(self.home.txt))


if __name__ == "__main__":
    unittest.main()

"""The gateway's start-up as the host sees it: the command line, the announcement,
and the boxes for missing files and ports."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import FakeHost, GatewayCase, Home, Process, binary, gateway_env, start_gateway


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
        for args in (["0"], [], ["abc"], ["-"], ["-5"], ["--helpme"]):
            with self.subTest(args=args):
                status, out, err = self.run_without_window(args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("Usage: "), err)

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
        self.assertIn("/dev/ttyS199: open(): No such file or directory", gateway.stderr.text())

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


class Announcement(GatewayCase):
    def test_announces_its_process_id_and_runs_on_without_handset_list(self):
        self.home.write("基站.txt", "")
        self.gateway = start_gateway(self.home, "%dxyz" % self.host.handle)  # trailing letters are ignored
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        path = os.path.join(self.home.txt, "点菜机.txt")
        box = "txfile: 读取文件出错：%s\\nNo such file or directory" % path  # \n as written in the line
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l == box, 10), self.gateway.stderr.text())
        time.sleep(0.5)
        self.assertTrue(self.gateway.running())

    def test_missing_exchange_directory_is_made(self):
        os.rmdir(self.home.txt)
        self.gateway = start_gateway(self.home, self.host.handle)
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        self.assertTrue(os.path.isdir(self.home.txt))


if __name__ == "__main__":
    unittest.main()

"""txfile-host-check against real hosts: the sample host txfile-host passes every check; a host
with the usual mistakes (wrong_host.py) has each one named, with its file and line where there
is one; and a host already running is checked through --host-handle."""

import json
import os
import re
import sys
import time
import unittest

from harness import FakeHost, Home, Process, binary, gateway_env

WRONG_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wrong_host.py")
DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "host-integration.md")


class HostCheck(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.report = os.path.join(self.home.path, "report")

    def tearDown(self):
        self.home.cleanup()

    def run_host(self, args, options, timeout):
        env = gateway_env(self.home, TXFILE_HOST_CHECK_OPTIONS=options + " --report " + self.report)
        started = time.monotonic()
        host = Process(args, env)
        code = host.wait(timeout)
        return code, time.monotonic() - started, host

    def test_the_sample_host_passes_every_check(self):
        Process([binary("txfile-host"), "--init-home", self.home.path], gateway_env(self.home)).wait(30)
        code, seconds, host = self.run_host(
            [binary("txfile-host"), "--home", self.home.path, "--gateway", binary("txfile-host-check")], "", 60)
        with open(self.report, encoding="utf-8") as f:
            report = f.read()
        self.assertEqual(code, 0, report + host.stderr.text())
        lines = report.splitlines()
        checks = [l for l in lines[1:-1] if not l.startswith(" ")]
        self.assertTrue(all(l.startswith("ok      ") for l in checks), report)
        self.assertEqual({l.split()[1].split("/")[0] for l in checks},
                         {"run", "operator", "login", "order", "request", "tables", "poweron"})
        self.assertRegex(lines[-1], r"^summary: (\d+) checks: \1 ok, 0 warning, 0 FAIL in \d+\.\d s$")
        # What the waiter's handset shows of the login reply.
        self.assertIn("         |1 张三              |", lines)
        # The run is the answers and the 3 s the power-on notice is watched.
        self.assertLess(seconds, 15, report)

    def test_a_wrong_host_has_each_fault_named(self):
        code, seconds, host = self.run_host(
            [sys.executable, WRONG_HOST, self.home.path, binary("txfile-host-check")], "--json", 90)
        with open(self.report, encoding="utf-8") as f:
            report = json.load(f)
        self.assertEqual(code, 1, json.dumps(report, ensure_ascii=False, indent=1) + host.stderr.text())
        self.assertFalse(report["passed"])
        failed = {}
        for c in report["checks"]:
            if c["verdict"] == "FAIL":
                failed.setdefault((c["exchange"], c["check"]), []).append(c)
        named = "\n".join("%s/%s: %s" % (k[0], k[1], json.dumps(v, ensure_ascii=False)) for k, v in failed.items())

        def fault(exchange, check, file=None, line=None):
            self.assertIn((exchange, check), failed, named)
            found = failed[(exchange, check)][0]
            if file:
                self.assertEqual((found["file"], found["line"]), (file, line), named)
            return found

        head = fault("login", "head line", "TXT/R1.txt", 1)
        self.assertIn("the head line is missing", head["came"])
        self.assertIn("the device list keeps 001 at 关机", head["seen"])
        cut = fault("order", "GBK", "TXT/R2.txt", 3)
        self.assertIn("cut inside one", cut["came"])
        self.assertRegex(fault("request", "answer")["came"], r"^3 after 2[01]\.\d{3} s$")
        self.assertIn("4 after", fault("poweron", "no answer")["came"])
        stamp = fault("tables", "version stamp", "TXT/版本信息.txt", 1)
        self.assertEqual(stamp["came"], '"2024010112000", 13 bytes')
        self.assertIn("20100211130300", stamp["seen"])
        width = fault("tables", "record width", "TXT/菜品类别表.txt", 2)
        self.assertEqual(width["seen"], 'the handset gets "02热菜和汤类" (cut after 12 bytes)')
        # Nothing else is wrong with it.
        self.assertEqual(len(failed), 6, named)
        self.assertLess(seconds, 40)

    def failed_checks(self, mistake):
        """The report's FAIL checks against wrong_host.py with `mistake`, and all its checks."""
        code, _, host = self.run_host(
            [sys.executable, WRONG_HOST, self.home.path, binary("txfile-host-check"), mistake], "--json", 90)
        with open(self.report, encoding="utf-8") as f:
            report = json.load(f)
        text = json.dumps(report, ensure_ascii=False, indent=1) + host.stderr.text()
        self.assertEqual(code, 1, text)
        return [c for c in report["checks"] if c["verdict"] == "FAIL"], report["checks"], text

    def test_a_host_posting_malformed_datagrams_fails_once_and_early_with_the_bytes(self):
        failed, checks, text = self.failed_checks("datagrams")
        self.assertEqual([(c["exchange"], c["check"]) for c in failed], [("run", "host's posts")], text)
        self.assertIn("only datagrams the gateway does not take: a datagram of 16 bytes, not 24: "
                      "00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00, at ", failed[0]["came"])
        self.assertIn("during the operator exchange", failed[0]["came"])
        # In the words of the page for host authors.
        with open(DOC, encoding="utf-8") as f:
            page = re.sub(r"\s+", " ", f.read())
        named = failed[0]["came"].split("does not take: ", 1)[1]
        self.assertIn(re.sub(r"at \d+\.\d ms", "at 2.1 ms", named), page)
        # Ended after the first exchange: nothing else was asked.
        self.assertEqual({c["exchange"] for c in checks}, {"run"}, text)

    def test_a_reply_written_in_two_steps_around_its_post_fails_its_exchange(self):
        failed, _, text = self.failed_checks("two-step")
        self.assertEqual([(c["exchange"], c["check"]) for c in failed], [("order", "reply file")], text)
        self.assertEqual((failed[0]["file"], failed[0]["came"]),
                         ("TXT/R2.txt", "a file that changed after the post: 10 bytes at the post, "
                                        "%d by the end" % len("DC   001\r\n1 点菜成功\r\n单号：HC000001\r\n".encode("gbk"))))
        self.assertIn('the gateway read only the head line "DC   001"; the handset showed an empty page, and the '
                      "gateway forgot the order's identifier", failed[0]["seen"])

    def test_a_running_host_is_checked_through_its_handle(self):
        window = FakeHost()
        try:
            checker = Process([binary("txfile-host-check"), "--host-handle", str(window.handle), "--only", "operator",
                               "--operator", "经理 6666", "--home", self.home.path], gateway_env(self.home))
            self.assertEqual(window.receive(10), checker.pid)  # the announcement
            self.assertEqual(window.receive(10), 10)
            self.assertEqual(self.home.read("DL.txt"), "经理 6666".encode("gbk"))
            self.home.write("DL.txt", "OK\r\n")
            FakeHost.post(checker.pid, 10)
            self.assertEqual(checker.wait(10), 1)
        finally:
            window.close()
        lines = checker.stdout.text().splitlines()
        self.assertIn('FAIL    operator/login answer: TXT/DL.txt:1: expected a decimal number in the first '
                      'line: 0 refused, else accepted; came "OK"; the gateway reads 0: the operator is refused, '
                      'and the main window stays locked', lines)
        self.assertTrue(lines[-1].startswith("summary: 4 checks: 3 ok, 0 warning, 1 FAIL in "), lines)


if __name__ == "__main__":
    unittest.main()

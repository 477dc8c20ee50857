"""The sample host of docs/host-integration.md, taken from the page as printed and run
against the real gateway and the simulated stations: what an integrator copies works."""

import os
import re
import signal
import sys
import unittest

from harness import BIN_DIR, FakeHost, Home, Process, binary, gateway_env

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "host-integration.md")


def sample_host_source():
    with open(DOC, encoding="utf-8") as f:
        section = f.read().split("## A sample host", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


class SampleHost(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        os.rmdir(self.home.txt)
        Process([binary("txfile-host"), "--init-home", self.home.path], gateway_env(self.home)).wait(30)
        env = gateway_env(self.home, TXFILE_TRACE="1", PATH=os.path.abspath(BIN_DIR) + os.pathsep + os.environ["PATH"])
        self.stations = Process([binary("txfile-stations"), "--home", self.home.path], env, json_stdout=True,
                                stdin=True)
        self.assertTrue(self.stations.stdout.wait_json(lambda o: o.get("event") == "ready", 15))
        script = os.path.join(self.home.path, "sample_host.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(sample_host_source())
        # As an integrator's terminal or service would run it: its output buffered unless flushed.
        self.host = Process([sys.executable, script], {k: v for k, v in env.items() if k != "PYTHONUNBUFFERED"},
                            new_session=True)

    def tearDown(self):
        # The gateway the sample started is in its process group; a failed test leaves it running.
        try:
            os.killpg(self.host.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.host.stop()
        self.stations.send("quit")
        self.stations.stop()
        self.home.cleanup()

    def said(self, text, timeout=15):
        line = self.host.stdout.wait_for(lambda l: l.startswith(text), timeout)
        self.assertIsNotNone(line, "sample host never said %r:\n%s\n%s" % (text, self.host.stdout.text(),
                                                                          self.host.stderr.text()))
        return line

    def page(self, app):
        event = self.stations.stdout.wait_json(lambda o: o.get("event") == "page" and o.get("app") == app, 15)
        self.assertIsNotNone(event, self.host.stderr.text())
        return event["lines"]

    def test_serves_handsets_operator_and_tables_then_ends_with_the_gateway(self):
        gateway = int(self.said("gateway window").split()[-1])
        self.assertIsNotNone(self.host.stderr.wait_for(lambda l: "trace: device row 2 " in l, 15))

        self.stations.send("poweron 1")
        self.said("handset 001 switched on")
        self.stations.send("login 1 001 1234")
        self.assertEqual(self.page(1)[0], "1 张三")
        self.assertIsNotNone(self.host.stderr.wait_for(lambda l: l.endswith("device 001 张三 开机"), 10))
        self.stations.send("order 1 D0000001 10001:2 20001:1")
        self.assertEqual(self.page(8)[:3], ["1 点菜成功", "单号：D0000001", "共2道菜"])

        # The operator's login and a table refresh, as the gateway would post them.
        self.home.write("DL.txt", "admin 8888")
        FakeHost.post(self.host.pid, 10)
        self.said("operator admin logged in")
        self.assertEqual(self.home.read("DL.txt"), b"1\r\n")
        stamp = self.home.read("版本信息.txt")
        FakeHost.post(self.host.pid, 11)
        self.said("tables refreshed")
        # No backups were taken, so every table counts as changed and the stamp is renewed.
        for _ in range(50):
            if self.home.read("版本信息.txt") != stamp:
                break
            self.host.stdout.wait_for(lambda l: False, 0.1)
        self.assertNotEqual(self.home.read("版本信息.txt"), stamp)

        os.kill(gateway, signal.SIGTERM)
        self.assertEqual(self.host.wait(20), 0)


if __name__ == "__main__":
    unittest.main()

"""The real gateway used through the accessibility bus, as a screen reader's user would use it:
on a virtual display (Xvfb) with a private session bus and AT-SPI, an operator program
(atspi_operator.py, run by Debian's python3 with python3-pyatspi) finds every control by its
role and accessible name, reads the stations' line, logs in, switches the three pages, ticks a
handset and starts and stops a download, while txfile-stations and txfile-host play the radio and the host. Skips,
saying why, where Xvfb, dbus-daemon, at-spi2-core or python3-pyatspi are missing
(scripts/install-deps installs them)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import Installation, Process

SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-pyatspi belongs to
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
OPERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_operator.py")


def missing_tools():
    missing = [tool for tool in ("Xvfb", "dbus-daemon") if not shutil.which(tool)]
    if not os.path.exists(BUS_LAUNCHER):
        missing.append("at-spi2-core")
    if not os.path.exists(SYSTEM_PYTHON) or subprocess.run(
            [SYSTEM_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        missing.append("python3-pyatspi")
    return missing


class VirtualDesktop:
    """A virtual display and a private session bus, on which the accessibility bus starts when
    a program asks for it. Everything it starts is ended by close()."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="txfile-a11y-")  # mode 0700
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        # The bus leads a process group of its own, which the accessibility bus it starts joins;
        # that one types keys on the display.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                                    env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DISPLAY=":" + display))
        address = self.bus.stdout.readline().decode().strip()
        if not display or not address:
            self.close()
            raise AssertionError("no virtual display (%r) or session bus (%r)" % (display, address))
        self.env = {"DISPLAY": ":" + display, "DBUS_SESSION_BUS_ADDRESS": address,
                    "XDG_RUNTIME_DIR": self.runtime, "QT_QPA_PLATFORM": "xcb",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def close(self):
        if self.bus.poll() is None:
            try:
                os.killpg(self.bus.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus.wait(10)
        self.bus.stdout.close()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Accessibility(unittest.TestCase):
    def setUp(self):
        missing = missing_tools()
        if missing:
            self.skipTest("needs %s (scripts/install-deps installs them)" % ", ".join(missing))
        self.desktop = VirtualDesktop()
        self.addCleanup(self.desktop.close)
        # At 9600 baud the menu takes long enough to be stopped half-way.
        self.site = Installation(stations_args=["--baud", "9600"], env=self.desktop.env)
        self.addCleanup(self.site.close)
        env = dict(os.environ, **self.desktop.env)
        self.operator = Process([SYSTEM_PYTHON, OPERATOR], env, json_stdout=True, stdin=True)
        self.addCleanup(self.operator.stop)
        self.answers = 0

    def ask(self, cmd, **args):
        """Runs one operator command; its answer, which must be ok."""
        args["cmd"] = cmd
        self.operator.send(json.dumps(args, ensure_ascii=False))
        timeout = args.get("timeout", 10) + 20
        line = self.operator.stdout.wait_for(lambda l: True, timeout, start=self.answers)
        self.answers += 1
        self.assertIsNotNone(line, "no answer to %r:\n%s" % (args, self.operator.stderr.text()))
        answer = json.loads(line)
        self.assertTrue(answer["ok"], "%r: %s\ngateway:\n%s" % (args, answer.get("why"),
                                                               self.site.host.stderr.text()[-3000:]))
        return answer

    def press(self, name, **args):
        self.ask("do", role="push button", name=name, action="Press", **args)

    def showing(self, role, name, value=True):
        self.ask("wait", role=role, name=name, state="showing", value=value)

    def test_log_in_switch_pages_tick_a_handset_and_start_and_stop_a_download(self):
        self.ask("app", name="txfile", timeout=30)
        self.showing("dialog", "登录")
        self.assertEqual(self.ask("labels", role="text", name="用户名")["labels"], ["用户名："])
        self.assertEqual(self.ask("labels", role="combo box", name="基站")["labels"], ["基站："])

        # The stations' line: an entry per station, its tooltip as its description.
        self.ask("find", role="status bar", name="基站状态")
        entry = self.ask("find", role="label", name="基站1 COM3 正常", within="基站状态")
        for part in ("基站1，COM3", "状态：正常", "收到帧：", "队列满："):
            self.assertIn(part, entry["description"])
        self.ask("find", role="label", name="基站2 COM4 正常", within="基站状态")

        self.ask("set", role="text", name="用户名", text="admin")
        self.ask("set", role="password text", name="密码", text="8888")
        self.press("确定")
        self.showing("dialog", "登录", False)

        lists = {"设备状态": "设备状态", "测试": "测试", "下载": "下载"}
        for page in ("测试", "下载", "设备状态"):
            self.press(page)
            for other, table in lists.items():
                self.showing("table", table, other == page)

        # A handset is found where it was last heard from.
        self.site.command("poweron 1")
        self.assertIsNotNone(self.site.station_event(
            lambda o: o.get("event") == "frame" and o.get("dir") == "in" and o.get("handset") == 1
            and (o.get("message") or {}).get("name") == "POWERON_REPLY"))
        self.press("下载")  # a press is carried out a moment later, as a click would be
        self.showing("table", "下载")
        # Ticked on the keyboard: the tree follows the main window's last control in the tab
        # order; there the first handset below the root, and Space.
        self.ask("do", role="push button", name="设置", action="SetFocus")
        self.ask("wait", role="push button", name="设置", state="focused", value=True)
        self.ask("keys", role="push button", name="设置", keys=["Tab"])
        self.ask("wait", role="tree", name="下载点菜机", state="focused", value=True)
        self.ask("keys", role="tree", name="下载点菜机", keys=["Home", "Down", "space"])
        self.ask("find", role="label", name="1")  # 共：1 个, once the count has been taken

        self.press("开始下载")
        self.ask("wait", role="push button", name="停止下载", state="enabled", value=True)
        self.assertIsNotNone(self.site.host.stderr.wait_for(lambda l: " trace: download 001 " in l, 20),
                             self.site.host.stderr.text())
        self.press("停止下载")
        self.ask("wait", role="push button", name="开始下载", state="enabled", value=True, timeout=30)
        self.ask("find", role="table cell", name="用户取消！", within="下载")
        self.ask("wait", role="push button", name="停止下载", state="enabled", value=False)


if __name__ == "__main__":
    unittest.main()

"""The C host of docs/host-integration.md ("A host's window in C"), taken from the page as
printed, compiled and run against txfile-host-check and the real gateway: what a host's author
copies binds, takes the announcement and answers. And the mistake the page warns of, a window
bound with the address length sizeof(struct sockaddr_un), as the checker and the gateway name it
in the page's words."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

from harness import FakeHost, Home, Process, binary, gateway_env, start_gateway

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "host-integration.md")
SUN_PATH = 108  # sizeof(struct sockaddr_un) less its sun_family


def doc_text():
    with open(DOC, encoding="utf-8") as f:
        return f.read()


def fragment_source():
    section = doc_text().split("### A host's window in C", 1)[1]
    return re.search(r"```c\n(.*?)```", section, re.S).group(1)


class CHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = tempfile.mkdtemp(prefix="txfile-e2e-c-host-")
        source = os.path.join(cls.build, "host.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(fragment_source())
        cls.host = os.path.join(cls.build, "host")
        done = subprocess.run([shutil.which("cc") or "gcc", "-Wall", "-Wextra",
                               "-Werror", "-o", cls.host, source], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("the page's C host does not compile:\n" + done.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, ignore_errors=True)

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def test_it_passes_the_checkers_operator_exchange(self):
        report = os.path.join(self.home.path, "report")
        env = gateway_env(self.home, TXFILE_HOST_CHECK_OPTIONS="--only operator --report " + report)
        host = Process([self.host, binary("txfile-host-check")], env)
        self.assertEqual(host.wait(60), 0, host.stderr.text())
        with open(report, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertTrue(all(l.startswith("ok ") for l in lines[1:-1]), lines)
        self.assertIn("ok      operator/login answer: TXT/DL.txt:1: ", "\n".join(lines))

    def test_it_answers_the_gateways_operator_login(self):
        self.home.write("基站.txt", "")
        self.home.write("点菜机.txt", "001 1\n")
        script = os.path.join(self.home.path, "operator.txt")
        with open(script, "w") as f:
            f.write("login admin 8888\nquit\n")
        host = Process([self.host, binary("txfile")], gateway_env(self.home, TXFILE_OPERATOR=script))
        self.assertEqual(host.wait(60), 0, host.stderr.text())
        self.assertIn("txfile: operator: login admin ***: ok", host.stderr.text())
        self.assertEqual(self.home.read("DL.txt"), b"1\r\n")
        self.assertEqual(os.stat(os.path.join(self.home.txt, "DL.txt")).st_mode & 0o777, 0o600)


class PaddedWindow(unittest.TestCase):
    """A host window bound with the address length sizeof(struct sockaddr_un)."""

    def test_the_checker_and_the_gateway_name_the_address_length(self):
        home = Home()
        self.addCleanup(home.cleanup)
        unused = FakeHost()  # a handle of the tests' own, its window bound the wrong way below
        handle = unused.handle
        unused.close()
        name = b"\0txfile/window/%d" % handle
        window = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(window.close)
        window.bind(name + b"\0" * (SUN_PATH - len(name)))
        why = ("0x500 to txfile/window/{h}: Connection refused; bound instead: txfile/window/{h} followed by {z} zero "
               "bytes, an address length of sizeof(struct sockaddr_un), which is another name: the length must be "
               "offsetof(struct sockaddr_un, sun_path) + 1 + {n}, the zero byte and the name exactly").format(
            h=handle, z=SUN_PATH - len(name), n=len(name) - 1)

        checker = Process([binary("txfile-host-check"), "--host-handle", str(handle), "--home", home.path],
                          gateway_env(home))
        self.assertEqual(checker.wait(30), 1, checker.stderr.text())
        self.assertIn("FAIL    run/announce: expected the host's window txfile/window/%d to take 0x500 with lParam "
                      "%d (the checker's handle); came %s; " % (handle, checker.pid, why), checker.stdout.text())

        home.write("基站.txt", "")
        gateway = start_gateway(home, handle)
        said = gateway.stderr.wait_for(lambda l: "the announcement to the host was not taken: " in l, 15)
        gateway.stop()
        self.assertIsNotNone(said, gateway.stderr.text())
        self.assertTrue(said.endswith("txfile: warning: the announcement to the host was not taken: %s; the host "
                                      "does not learn where to post" % why), said)

        # The page says it in the same words, for its own example.
        example = why.replace(str(handle), "4100").replace("%d zero" % (SUN_PATH - len(name)), "89 zero") \
            .replace("+ 1 + %d," % (len(name) - 1), "+ 1 + 18,")
        self.assertIn(example, re.sub(r"\s+", " ", doc_text()))


if __name__ == "__main__":
    unittest.main()

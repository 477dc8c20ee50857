"""The operator's login with the real programs: the simulated host refuses an operator it does
not know, and the gateway's login window says so at once, where before a refusal looked like a
host that never answered. The operator script types the login and reports what the login
window then shows."""

import os
import shutil
import tempfile
import unittest

from harness import Installation, is_event


class OperatorLogin(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="txfile-login-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        fifo = os.path.join(self.scratch, "operator")
        os.mkfifo(fifo)
        self.site = Installation(env={"TXFILE_OPERATOR": fifo})
        self.addCleanup(self.site.close)
        # Read-write: opening never waits for the gateway, and the pipe stays open.
        self.operator_fd = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, self.operator_fd)

    def test_refused_login_is_said_in_the_login_window(self):
        os.write(self.operator_fd, "login admin 0000\n".encode())
        self.assertIsNotNone(self.site.host_event(is_event("operator_login", user="admin", accepted=False)),
                             self.site.host.stderr.text())
        prefix = "txfile: operator: login admin ***: "
        line = self.site.gateway_line(lambda l: l.startswith(prefix), 30)
        self.assertEqual(line, prefix + "failed: 主机拒绝登录", self.site.host.stderr.text())
        # The event log says who was refused.
        self.assertIsNotNone(self.site.gateway_line(
            lambda l: l.endswith(' txfile: warning: operator login of "admin" refused by the host'), 5))


if __name__ == "__main__":
    unittest.main()

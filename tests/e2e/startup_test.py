"""The gateway's start-up as the host sees it: the command line, the announcement,
and the boxes for missing files and ports."""

import os
import time
import unittest

from harness import FakeHost, Home, Process, binary, gateway_env, start_gateway


class CommandLine(unittest.TestCase):
    def test_no_usable_handle_ends_at_once_without_files(self):
        for args in (["0"], [], ["abc"], ["-"]):
            with self.subTest(args=args):
                home = Home()
                os.rmdir(home.txt)
                p = Process([binary("txfile")] + args, gateway_env(home))
                self.assertEqual(p.wait(10), 0)
                p.stderr.wait_for(lambda l: False, timeout=1)
                self.assertEqual(p.stderr.text(), "")
                self.assertFalse(os.path.exists(home.txt), "no exchange directory may be made")
                home.cleanup()


class Announcement(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.host = FakeHost()
        self.gateway = None

    def tearDown(self):
        if self.gateway:
            self.gateway.stop()
        self.host.close()
        self.home.cleanup()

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

    def test_missing_port_device_shows_its_box_and_ends_the_program(self):
        # Port 200 has no TXT/COM200 and no /dev/ttyS199.
        self.home.write("基站.txt", "1 abc 200\n")
        self.home.write("点菜机.txt", "001 1\n")
        self.gateway = start_gateway(self.home, self.host.handle)
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l.endswith("打开端口失败！"), 10),
                             self.gateway.stderr.text())
        self.gateway.wait(15)


if __name__ == "__main__":
    unittest.main()

"""Datagrams on the gateway's window socket that are not the host's messages: of the wrong
size or number, from another user, and floods of them. None is acted on, and the host's own
messages still are, during a flood and after it.

What a message does is seen from outside through 0x500 with lParam 10, the login answer:
with no TXT/DL.txt the gateway shows its box 读取DL.txt文件出错！ once for every such message
it takes."""

import os
import socket
import struct
import time
import unittest

from harness import HOST_MESSAGE, FakeHost, Home, alive, box_line, cpu_seconds, start_gateway

NOBODY = 65534


def datagram(message=HOST_MESSAGE, lparam=10):
    return struct.pack("=IIQq", message, 0, 0, lparam)


def as_nobody(action):
    """Runs action() in a child process that has become the user nobody; returns its status."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            action()
            os._exit(0)
        except BaseException:
            os._exit(1)
    return os.waitpid(pid, 0)[1]


class WindowMessages(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.home.write("基站.txt", "")
        self.home.write("点菜机.txt", "001 1\n")
        self.host = FakeHost()
        self.gateway = start_gateway(self.home, self.host.handle)
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        self.address = b"\0txfile/window/%d" % self.gateway.pid
        self.box = box_line("读取DL.txt文件出错！\n%s: No such file or directory"
                            % os.path.join(self.home.txt, "DL.txt"))

    def tearDown(self):
        self.gateway.stop()
        self.host.close()
        self.home.cleanup()

    def send(self, data, sock=None):
        """Sends one datagram, waiting while the gateway's queue is full."""
        own = sock is None
        sock = sock or socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            for _ in range(1000):
                try:
                    return sock.sendto(data, self.address)
                except BlockingIOError:
                    time.sleep(0.001)
            raise AssertionError("the gateway's window socket stays full")
        finally:
            if own:
                sock.close()

    def boxes(self):
        return [l for l in self.gateway.stderr.text().split("\n") if l == self.box]

    def wait_for_boxes(self, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.boxes()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.3)  # and no more
        return len(self.boxes())

    def test_only_the_hosts_own_messages_are_taken(self):
        wrong = [b"", b"\x00", datagram()[:23], datagram() + b"\x00", datagram() * 2, datagram() + bytes(1000),
                 datagram(message=0x501), datagram(message=0x400)]
        for data in wrong:
            self.send(data)
        if os.geteuid() == 0:
            self.assertEqual(as_nobody(lambda: self.send(datagram())), 0)
        else:
            print("another user's datagram not sent: that needs root")
        self.send(datagram())
        self.assertEqual(self.wait_for_boxes(1), 1, self.gateway.stderr.text()[-2000:])

    def test_floods_are_survived_and_the_host_is_still_heard(self):
        senders = []
        flood_for = 3.0

        def flood(data):
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sock:
                sock.setblocking(False)
                deadline = time.monotonic() + flood_for
                while time.monotonic() < deadline:
                    try:
                        sock.sendto(data, self.address)
                    except BlockingIOError:
                        pass

        for data in (datagram()[:20], datagram(message=0x401), datagram() + b"junk"):
            pid = os.fork()
            if pid == 0:
                try:
                    flood(data)
                finally:
                    os._exit(0)
            senders.append(pid)
        if os.geteuid() == 0:
            pid = os.fork()
            if pid == 0:
                os._exit(as_nobody(lambda: flood(datagram())))
            senders.append(pid)

        # The host's messages keep coming through while the flood lasts.
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < flood_for - 0.5:
            self.send(datagram())
            sent += 1
            time.sleep(0.25)
        heard_during_flood = len(self.boxes())
        for pid in senders:
            os.waitpid(pid, 0)
        self.assertEqual(self.wait_for_boxes(sent), sent)
        self.assertGreater(heard_during_flood, 0, "nothing of the host's was heard during the flood")

        # Afterwards the gateway is quiet again and still answers.
        cpu = cpu_seconds(self.gateway.pid)
        time.sleep(1)
        self.assertLess(cpu_seconds(self.gateway.pid) - cpu, 0.3, "the gateway is still busy after the flood")
        self.send(datagram())
        self.assertEqual(self.wait_for_boxes(sent + 1), sent + 1)
        self.assertTrue(alive(self.gateway.pid))


if __name__ == "__main__":
    unittest.main()

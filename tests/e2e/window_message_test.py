"""Datagrams on the gateway's window socket that are not the host's messages: of the wrong
size or number, from another user, and floods of them. None is acted on, and the host's own
messages still are, during a flood and after it.

What a message does is seen from outside through 0x500 with lParam 10, the login answer:
with no TXT/DL.txt the gateway shows its box 读取DL.txt文件出错！ once for every such message
it takes. The boxes are counted after a marker: a message of the host's that the gateway
only traces. The socket hands datagrams over in the order they were sent, so once the
marker's trace line is there, everything sent before it has been taken or dropped."""

import os
import socket
import unittest

from harness import HOST_MESSAGE, FakeHost, Home, alive, box_line, falls_asleep, start_gateway
from host_window import datagram as window_datagram, window_address

NOBODY = 65534
FIRST_MARKER = 1000  # lParams from here on mean nothing to the gateway: it traces and ignores them


def datagram(message=HOST_MESSAGE, lparam=10):
    """lParam 10 by default: the login answer, which shows a box while TXT/DL.txt is missing."""
    return window_datagram(message, lparam)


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
        self.gateway = start_gateway(self.home, self.host.handle, TXFILE_TRACE="1")
        self.assertEqual(self.host.receive(15), self.gateway.pid)
        self.address = window_address(self.gateway.pid)
        self.box = box_line("读取DL.txt文件出错！\n%s: No such file or directory"
                            % os.path.join(self.home.txt, "DL.txt"))
        self.markers = 0

    def tearDown(self):
        self.gateway.stop()
        self.host.close()
        self.home.cleanup()

    def send(self, *datagrams):
        """Sends the datagrams in this order from one socket, each waiting while the gateway's
        queue is full: none is lost, and the gateway gets them in this order."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sock:
            sock.connect(self.address)  # connected: a full queue is waited for, not retried
            sock.settimeout(10)
            for data in datagrams:
                sock.send(data)

    def boxes(self):
        """The boxes shown for everything sent so far, counted once the gateway has traced a
        marker sent after it."""
        self.markers += 1
        marker = FIRST_MARKER + self.markers
        self.send(datagram(lparam=marker))
        traced = "trace: host: 0x500 lParam %d received" % marker
        self.assertIsNotNone(self.gateway.stderr.wait_for(lambda l: l.endswith(traced), 10),
                             self.gateway.stderr.text()[-2000:])
        return len([l for l in self.gateway.stderr.text().split("\n") if l == self.box])

    def test_only_the_hosts_own_messages_are_taken(self):
        wrong = [b"", b"\x00", datagram()[:23], datagram() + b"\x00", datagram() * 2, datagram() + bytes(1000),
                 datagram(message=0x501), datagram(message=0x400)]
        self.send(*wrong)
        self.assertEqual(self.boxes(), 0, self.gateway.stderr.text()[-2000:])
        self.send(datagram())
        self.assertEqual(self.boxes(), 1, self.gateway.stderr.text()[-2000:])

    def test_each_datagram_not_taken_is_named_with_its_bytes(self):
        head = "00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0A 00 00 00 00 00 00 00"
        wrong = [(b"", "a datagram of 0 bytes, not 24: no bytes"),
                 (datagram()[:16], "a datagram of 16 bytes, not 24: " + head[:47]),
                 (datagram() + bytes(40), "a datagram of 64 bytes, not 24: " + head + " 00" * 8 + " ..."),
                 (datagram(message=0x501), "a datagram of message 0x501, not 0x500: 01" + head[2:]),
                 (datagram(lparam=9), "0x500 with lParam 9, which no exchange uses: " + head[:48] + "09" + head[50:])]
        self.send(*[data for data, _ in wrong])
        self.assertEqual(self.boxes(), 0)
        lines = self.gateway.stderr.text().split("\n")
        traced = [l.split("trace: host: datagram not taken: ", 1)[1] for l in lines if "datagram not taken: " in l]
        self.assertEqual(traced[:len(wrong)], [text for _, text in wrong])
        # The first of each kind in the event log, with or without the trace.
        logged = [l.split("txfile: warning: ", 1)[1] for l in lines if "txfile: warning: host: a datagram" in l]
        self.assertEqual([l.split(": ", 2)[2].split(" (the first")[0] for l in logged],
                         [wrong[0][1], wrong[3][1], wrong[4][1]])
        self.assertEqual(self.gateway.stop(), 0)
        self.assertIn("txfile: host window: datagrams not taken 6: of another size 3, of another message 1, with an "
                      "unused lParam 2, from another user 0", self.gateway.stderr.text().split("\n"))

    def test_another_users_messages_are_not_taken(self):
        if os.geteuid() != 0:
            self.skipTest("sending as another user needs root")
        self.assertEqual(as_nobody(lambda: self.send(datagram(), datagram())), 0)
        self.send(datagram())
        self.assertEqual(self.boxes(), 1, self.gateway.stderr.text()[-2000:])
        named = [l for l in self.gateway.stderr.text().split("\n")
                 if "datagram not taken: a datagram from user %d (process " % NOBODY in l]
        self.assertEqual(len(named), 2, self.gateway.stderr.text()[-2000:])
        self.assertIn("not this program's user %d: 00 05 00 00 " % os.getuid(), named[0])

    def test_a_flood_is_survived_and_the_host_is_still_heard(self):
        # Far more than the socket's queue holds: the sender keeps it full, the host's own
        # messages inside the flood, until the last of them.
        junk = [datagram()[:20], datagram(message=0x401), datagram() + b"junk"]
        hosts = 10
        flood = []
        for _ in range(hosts):
            flood += junk * 200
            flood.append(datagram())
        flood += junk * 200
        self.send(*flood)
        if os.geteuid() == 0:
            self.assertEqual(as_nobody(lambda: self.send(*[datagram()] * 600)), 0)
        self.assertEqual(self.boxes(), hosts, self.gateway.stderr.text()[-2000:])

        # Afterwards the gateway is quiet again and still answers.
        self.assertTrue(falls_asleep(self.gateway.pid), "the gateway is still busy after the flood")
        self.send(datagram())
        self.assertEqual(self.boxes(), hosts + 1)
        self.assertTrue(alive(self.gateway.pid))


if __name__ == "__main__":
    unittest.main()

"""The host's window as the tests and scripts/measure stand in for it: an abstract datagram
socket named txfile/window/<handle> that takes the gateway's 0x500 messages, and posting 0x500
to another window. Standard library only, so that scripts/measure can import it from a fresh
clone without the test harness."""

import select
import socket
import struct
import time

HOST_MESSAGE = 0x500
# One window message: uint32 message, uint32 zero, uint64 wParam, int64 lParam, in the
# machine's byte order.
MESSAGE_FORMAT = "=IIQq"
MESSAGE_SIZE = struct.calcsize(MESSAGE_FORMAT)


def window_address(handle):
    return b"\0txfile/window/%d" % handle


def datagram(message=HOST_MESSAGE, lparam=0):
    return struct.pack(MESSAGE_FORMAT, message, 0, 0, lparam)


def host_lparam(data):
    """The lParam of a 0x500 datagram; None for a datagram of another size or message."""
    if len(data) != MESSAGE_SIZE:
        return None
    message, _zero, _wparam, lparam = struct.unpack(MESSAGE_FORMAT, data)
    return lparam if message == HOST_MESSAGE else None


class HostWindow:
    """A window bound under `handle`, taking 0x500 as the host's window does."""

    def __init__(self, handle):
        self.handle = handle
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.bind(window_address(handle))

    def receive(self, timeout=10.0):
        """The next 0x500 lParam, or None after the timeout."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                return None
            lparam = host_lparam(self.sock.recv(64))
            if lparam is not None:
                return lparam

    @staticmethod
    def post(handle, lparam):
        """Posts 0x500 with `lparam` to the window `handle`; OSError (ECONNREFUSED) when no
        window has that handle."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            s.sendto(datagram(lparam=lparam), window_address(handle))
        finally:
            s.close()

    def close(self):
        self.sock.close()

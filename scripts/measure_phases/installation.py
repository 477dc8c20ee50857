"""The program directory, the base stations on pseudo-terminals and the host's window."""

import os
import select
import sys
import threading
import time
import tty

from .common import LOGIN, REFRESH, ROOT

# The host's window that the end-to-end tests stand in with: one stand-in for both. It is plain
# standard library, found from this file's place in the clone, so nothing needs installing.
sys.path.append(os.path.join(ROOT, "tests", "e2e"))
import host_window  # noqa: E402


def gbk(text):
    return text.encode("gbk")


def write_file(home, name, data):
    with open(os.path.join(home, "TXT", name), "wb") as f:
        f.write(gbk(data) if isinstance(data, str) else data)


def lay_out_home(home, stations, handsets, first_port):
    """Stations 1..n on TXT/COM<first_port>.., handsets 1..m spread over them (a handset line's
    digit is its station's number plus one), the hotel name and the version stamp."""
    os.makedirs(os.path.join(home, "TXT"), exist_ok=True)
    write_file(home, "基站.txt", "".join("%d基站%d\r\n" % (k, first_port + k - 1)
                                       for k in range(1, stations + 1)))
    write_file(home, "点菜机.txt", "".join("%03d %d\r\n" % (h, (h - 1) % stations + 2)
                                        for h in range(1, handsets + 1)))
    write_file(home, "酒店名称.txt", "测量酒店\r\n")
    write_file(home, "版本信息.txt", "20240101120000\r\n")


class PtyStations:
    """Pseudo-terminals standing for base stations: the script holds the masters, the gateway
    opens the slaves through TXT/COM<port>. Made anew for every gateway, so that nothing one
    gateway left on a line (its exclusive mode, bytes) meets the next."""

    def __init__(self, home, ports):
        self.masters = []
        self.links = []
        self.tag = 0  # the last probe run's address tag (see run_probe)
        for port in ports:
            master, slave = os.openpty()
            tty.setraw(master)  # raw from the start: nothing is echoed before the gateway sets it up
            name = os.ttyname(slave)
            os.close(slave)
            os.set_blocking(master, False)
            link = os.path.join(home, "TXT", "COM%d" % port)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(name, link)
            self.masters.append(master)
            self.links.append(link)

    def all_opened(self):
        """True once the gateway holds every slave (a master hangs up while nobody does)."""
        p = select.poll()
        for m in self.masters:
            p.register(m, select.POLLIN)
        return not any(ev & select.POLLHUP for _, ev in p.poll(0))

    def wait_opened(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.all_opened():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def drain(self):
        for m in self.masters:
            while True:
                try:
                    if not os.read(m, 65536):
                        break
                except (BlockingIOError, OSError):
                    break

    def close(self):
        for m in self.masters:
            os.close(m)
        for link in self.links:
            if os.path.islink(link):
                os.unlink(link)
        self.masters, self.links = [], []


class HostWindow(host_window.HostWindow):
    """The host's window under a handle of the script's own. A thread takes every 0x500 with its
    arrival time; it answers a table refresh request when asked."""

    def __init__(self):
        super().__init__(3_000_000_000 + os.getpid())
        self.messages = []  # (time, lParam)
        self.answer_refresh_to = None  # a gateway handle
        self.accept_logins_of = None  # (gateway handle, its program directory)
        self._cond = threading.Condition()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            try:
                lparam = self.receive(0.1)
            except OSError:
                return
            t = time.monotonic()
            if lparam is None:
                continue
            if lparam == REFRESH and self.answer_refresh_to:
                self.post(self.answer_refresh_to, REFRESH)  # tables as they are: nothing rewritten
            if lparam == LOGIN and self.accept_logins_of:
                handle, home = self.accept_logins_of
                write_file(home, "DL.txt", b"1\r\n")
                self.post(handle, LOGIN)
            with self._cond:
                self.messages.append((t, lparam))
                self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self.messages)

    def wait(self, lparam, timeout, since=0):
        """The arrival time of the first 0x500 with `lparam` from index `since` on, or None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            i = since
            while True:
                while i < len(self.messages):
                    if self.messages[i][1] == lparam:
                        return self.messages[i][0]
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    @staticmethod
    def post(handle, lparam):
        """As the host posts: a gateway that is gone is no error here."""
        try:
            host_window.HostWindow.post(handle, lparam)
        except OSError:
            pass

    def close(self):
        self._stop = True
        self._thread.join(2)
        super().close()

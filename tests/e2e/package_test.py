"""The Debian package as the restaurant's PC gets it: unpacked into a temporary root with
dpkg -x, it holds what the desktop and man need, and its own programs play one round (a
handset's power-on and order through the simulated host and the installed gateway).

The package is TXFILE_DEB, else the newest build/package/txfile_*.deb of this tree (made by
scripts/package); without one the test is skipped."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import Home, Process, gateway_env

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def built_package():
    if os.environ.get("TXFILE_DEB"):
        return os.environ["TXFILE_DEB"]
    found = glob.glob(os.path.join(REPO, "build", "package", "txfile_*.deb"))
    return max(found, key=os.path.getmtime) if found else None


DEB = built_package()
INSTALLED = [
    "usr/bin/txfile", "usr/bin/txfile-stations", "usr/bin/txfile-host", "usr/bin/txfile-host-check",
    "usr/share/applications/txfile.desktop",
    "usr/share/icons/hicolor/scalable/apps/txfile.svg",
    "usr/share/man/man1/txfile.1.gz", "usr/share/man/man1/txfile-stations.1.gz",
    "usr/share/man/man1/txfile-host.1.gz", "usr/share/man/man1/txfile-host-check.1.gz",
    "usr/share/doc/txfile/copyright", "usr/share/doc/txfile/changelog.gz", "usr/share/doc/txfile/README.md",
    "usr/share/doc/txfile/docs/installation.md", "usr/share/doc/txfile/docs/host-integration.md",
    "usr/share/doc/txfile/sim/README.md", "usr/share/doc/txfile/docs/capture-format.md",
    "usr/share/doc/txfile/docs/monitoring.md", "usr/share/doc/txfile/docs/txfile-alerts.yml",
    "usr/share/doc/txfile/docs/lab-replay.md",
    "usr/share/txfile/wireshark/txfile.lua",
] + ["usr/share/icons/hicolor/%dx%d/apps/txfile.png" % (n, n) for n in (16, 32, 48, 64, 128, 256)]


@unittest.skipUnless(DEB, "no .deb has been built: run scripts/package first")
class InstalledPackage(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="txfile-package-")
        subprocess.run(["dpkg", "-x", DEB, self.root], check=True)
        self.bin = os.path.join(self.root, "usr", "bin")
        self.home = Home()
        self.processes = []

    def tearDown(self):
        for p in reversed(self.processes):
            if p.proc.stdin:
                try:
                    p.send("quit")
                except OSError:
                    pass
            p.stop()
        self.home.cleanup()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, args, **kwargs):
        p = Process(args, gateway_env(self.home), **kwargs)
        self.processes.append(p)
        return p

    def test_holds_programs_pages_icons_and_documents(self):
        missing = [f for f in INSTALLED if not os.path.isfile(os.path.join(self.root, f))]
        self.assertEqual(missing, [])
        # Beside the libraries: Qt's translations, which Qt's own dialogs read Chinese with.
        depends = subprocess.run(["dpkg-deb", "-f", DEB, "Depends"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertIn("qt6-translations-l10n", [d.strip().split(" ")[0] for d in depends.split(",")])

    def test_installed_programs_carry_an_order_through(self):
        os.rmdir(self.home.txt)
        subprocess.run([os.path.join(self.bin, "txfile-host"), "--init-home", self.home.path], check=True,
                       stdout=subprocess.DEVNULL)
        stations = self.start([os.path.join(self.bin, "txfile-stations"), "--home", self.home.path],
                              json_stdout=True, stdin=True)
        self.assertTrue(stations.stdout.wait_json(lambda o: o.get("event") == "ready", 15), stations.stderr.text())
        # txfile-host starts the txfile beside it: the installed one.
        host = self.start([os.path.join(self.bin, "txfile-host"), "--home", self.home.path], json_stdout=True)
        started = host.stdout.wait_json(lambda o: o.get("event") == "gateway_started", 15)
        self.assertEqual(started["path"], os.path.join(self.bin, "txfile"))
        self.assertTrue(host.stdout.wait_json(lambda o: o.get("event") == "gateway_handle", 30), host.stderr.text())

        # The handset list is read once the ports are open; until then a power-on is ignored.
        for _ in range(20):
            stations.send("poweron 1")
            if host.stdout.wait_json(lambda o: o.get("event") == "request" and o.get("kind") == "poweron", 1):
                break
        stations.send("order 1 D0000001 10001:2")
        order = host.stdout.wait_json(lambda o: o.get("event") == "request" and o.get("kind") == "order", 15)
        self.assertIsNotNone(order, host.stderr.text())
        page = stations.stdout.wait_json(lambda o: o.get("event") == "page" and o.get("app") == 8, 15)
        self.assertIsNotNone(page, host.stderr.text())
        self.assertEqual(page["lines"][0], "1 点菜成功")

        host.proc.terminate()  # passed on to the gateway, which ends as on Esc
        ended = host.stdout.wait_json(lambda o: o.get("event") == "gateway_exit", 20)
        self.assertEqual(ended and ended["status"], 0, host.stderr.text())


if __name__ == "__main__":
    unittest.main()

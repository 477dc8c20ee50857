#!/usr/bin/env python3
"""The demo behind scripts/demo: lays out a program directory with a small Chinese menu,
two base stations and three handsets, starts txfile-stations and txfile-host (which starts
the gateway), and plays a waiter's round: handsets power on, a waiter logs in, an order goes
through the host and its confirmation comes back, and the second page is fetched. Then the
manager downloads the menu to handset 001 on the download page (through the operator script)
and its row moves until it reads 下载成功！."""

import argparse
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SCENARIO = """\
@1 poweron 1
@1.5 poweron 2
@2 poweron 3
@3 login 1 001 1234
@5 order 1 D0000001 10001:2 20001:1 20002:1 10002:3
@7 page 1 8 2
"""

# The manager, acting on the gateway's window once the waiter's round is over.
OPERATOR = """\
login admin 8888
sleep 8000
page 下载
tick 下载 001
click 开始下载
wait 下载 001 下载成功！ 40
"""

# What --smoke waits for, in any order; each is (description, source, predicate).
MILESTONES = [
    ("gateway announced itself", "host", lambda o: o.get("event") == "gateway_handle"),
    ("handset 001's frame acknowledged through a station", "stations",
     lambda o: o.get("event") == "delivered" and o.get("handset") == 1),
    ("power-on reply received", "stations",
     lambda o: o.get("event") == "frame" and o.get("dir") == "in"
     and (o.get("message") or {}).get("name") == "POWERON_REPLY"),
    ("waiter 张三 logged in on handset 001", "gateway",
     lambda line: line.endswith("device 001 张三 开机")),
    ("order reached the host", "host", lambda o: o.get("event") == "request" and o.get("kind") == "order"),
    ("order confirmed on handset 001, page 1", "stations",
     lambda o: o.get("event") == "page" and o.get("app") == 8 and o.get("page") == 1),
    ("second page fetched from the gateway", "stations",
     lambda o: o.get("event") == "page" and o.get("app") == 8 and o.get("page") == 2),
    ("menu downloaded: handset 001's row reads 下载成功！", "gateway",
     lambda line: line.startswith("txfile: operator: wait 下载 001 下载成功！") and line.endswith(": ok")),
]


def describe(source, obj):
    """A short line for the events a person wants to see."""
    e = obj.get("event")
    if source == "stations":
        if e == "page":
            return "handset %03d shows page %d/%d: %s" % (obj["handset"], obj["page"], obj["pages"],
                                                          " | ".join(obj["lines"]))
        if e == "command":
            return "handset action: " + obj["text"]
    if source == "host":
        if e == "gateway_handle":
            return "host: gateway announced itself as window %d" % obj["handle"]
        if e == "request":
            return "host: %s request from handset %s in %s" % (obj["kind"], obj.get("handset"), obj["file"])
        if e == "reply":
            return "host: reply %s: %s" % (obj["file"], " | ".join(obj["lines"]))
        if e == "operator_login":
            return "host: operator login %s %s" % (obj.get("user"), "accepted" if obj.get("accepted") else "refused")
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--smoke", action="store_true")
    args = ap.parse_args()
    binary = lambda name: os.path.join(os.path.abspath(args.bin), name)

    home = tempfile.mkdtemp(prefix="txfile-demo-")
    env = dict(os.environ, TXFILE_HOME=home, TXFILE_TRACE="1")
    display = os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    if args.smoke or not display:
        env.update(QT_QPA_PLATFORM="offscreen", TXFILE_MESSAGE_BOXES="stderr")
    subprocess.run([binary("txfile-host"), "--init-home", home], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(home, "scenario.txt"), "w") as f:
        f.write(SCENARIO)
    with open(os.path.join(home, "operator.txt"), "w") as f:
        f.write(OPERATOR)
    env["TXFILE_OPERATOR"] = os.path.join(home, "operator.txt")

    stations = subprocess.Popen([binary("txfile-stations"), "--home", home, "--script",
                                 os.path.join(home, "scenario.txt"), "--no-stdin"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    host = None
    pending = list(MILESTONES)
    ok = False
    deadline = time.monotonic() + 60
    print("txfile demo in %s (operator login: admin / 8888)" % home, flush=True)
    try:
        # The stations must be up before the gateway opens their ports.
        line = stations.stdout.readline()
        if '"ready"' not in line.decode():
            sys.exit("demo: the simulated stations did not start")
        host = subprocess.Popen([binary("txfile-host"), "--home", home, "--gateway", binary("txfile")],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = queue.Queue()

        def pump(stream, source):
            for raw in iter(stream.readline, b""):
                lines.put((source, raw))
            lines.put((source, None))

        for stream, source in ((stations.stdout, "stations"), (host.stdout, "host"), (host.stderr, "gateway")):
            threading.Thread(target=pump, args=(stream, source), daemon=True).start()
        open_streams = 3
        while open_streams:
            if args.smoke and time.monotonic() > deadline:
                break
            try:
                source, raw = lines.get(timeout=1.0)
            except queue.Empty:
                if host.poll() is not None and not args.smoke:
                    break
                continue
            if raw is None:
                open_streams -= 1
                continue
            text = raw.decode("utf-8", "replace").rstrip("\n")
            if source == "gateway":
                item = text
                shown = None if ("trace: rx" in text or "trace: tx" in text) else text
            else:
                try:
                    item = json.loads(text)
                except ValueError:
                    continue
                shown = describe(source, item)
            if shown:
                print(shown, flush=True)
            for milestone in [m for m in pending if m[1] == source and m[2](item)]:
                print("  ok: " + milestone[0], flush=True)
                pending.remove(milestone)
            if args.smoke and not pending:
                ok = True
                break
    except KeyboardInterrupt:
        pass
    finally:
        for proc in (host, stations):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(home, ignore_errors=True)
    if args.smoke:
        if ok:
            print("demo smoke test: passed")
            return 0
        print("demo smoke test: FAILED, still waiting for: " + pending[0][0], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

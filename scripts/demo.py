#!/usr/bin/env python3
"""The demo behind scripts/demo: lays out a program directory with a small Chinese menu,
two base stations and three handsets, starts txfile-stations and txfile-host (which starts
the gateway), and plays a waiter's round: handsets power on, a waiter logs in, an order goes
through the host and its confirmation comes back, and the second page is fetched. Then the
manager downloads the menu to handset 001 on the download page and runs a short link test
on the three handsets on the test page (through the operator script), and saves the test's
record, which the demo reads back and prints."""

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

# The manager, acting on the gateway's window once the waiter's round is over: the menu to
# handset 001, then a link test on every handset until each has confirmed a frame, and its
# record saved.
OPERATOR = """\
login admin 8888
sleep 8000
page 下载
tick 下载 001
click 开始下载
wait 下载 001 下载成功！ 40
page 测试
tick 测试 all
click 开始测试
wait 测试 003 0.00 20
sleep 2000
click 停止测试
save-as {record}
click 保存记录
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
    ("link test frames confirmed by every handset", "gateway",
     lambda line: line.startswith("txfile: operator: wait 测试 003 0.00") and line.endswith(": ok")),
    ("test record saved", "gateway", lambda line: "导出文件保存于" in line),
]

SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-xlrd belongs to
READ_RECORD = """\
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
print(json.dumps({"sheets": book.nsheets, "name": sheet.name,
                  "text": all(sheet.cell(r, c).ctype == xlrd.XL_CELL_TEXT
                              for r in range(sheet.nrows) for c in range(sheet.ncols)),
                  "rows": [sheet.row_values(r) for r in range(sheet.nrows)]}, ensure_ascii=False))
"""
TITLES = ["点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数", "丢包率"]


def read_record(path):
    """The saved test record read back by python3-xlrd: (table, None) or (None, why)."""
    try:
        out = subprocess.run([SYSTEM_PYTHON, "-c", READ_RECORD, path], capture_output=True, text=True,
                             timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, str(e)
    if out.returncode != 0:
        return None, out.stderr.strip() or "python3-xlrd could not read it"
    return json.loads(out.stdout), None


def check_record(table):
    """Why the record read back is not the link test's list, or None when it is."""
    if table["sheets"] != 1 or table["name"] != "点菜机测试结果":
        return "sheets %d, first named %r" % (table["sheets"], table["name"])
    if not table["text"]:
        return "a cell is not text"
    rows = table["rows"]
    if not rows or rows[0] != TITLES:
        return "header %r" % (rows[0] if rows else None)
    if [r[0] for r in rows[1:]] != ["001", "002", "003"]:
        return "handsets %r" % [r[0] for r in rows[1:]]
    for r in rows[1:]:
        if int(r[2]) < 1 or int(r[4]) < 1 or "." not in r[6]:
            return "row %r: no confirmed test frame" % r
    return None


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
    record = os.path.join(home, "记录", "链路测试.xls")
    operator = os.path.join(home, "operator.txt")
    with open(operator, "w", encoding="utf-8") as f:
        f.write(OPERATOR.format(record=record))
    env["TXFILE_OPERATOR"] = operator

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
            if source == "gateway" and "导出文件保存于" in text:
                table, why = read_record(record)
                if table:
                    print("test record %s, sheet %s:" % (record, table["name"]), flush=True)
                    for row in table["rows"]:
                        print("  " + "  ".join("%-6s" % cell for cell in row), flush=True)
                    why = check_record(table)
                if why:
                    print("test record: " + why, flush=True)
                    if args.smoke:
                        pending.insert(0, ("the saved test record read back (%s)" % why, None, None))
                        break
                else:
                    print("  ok: test record read back", flush=True)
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

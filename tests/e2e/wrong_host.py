"""A host ordering program with the mistakes host authors make, for host_check_test.py. Started
as `wrong_host.py HOME GATEWAY [MISTAKE]`, it binds its window, starts GATEWAY with its handle
and TXFILE_HOME=HOME as a host starts the gateway, and answers. MISTAKE is one of:

usual (the default): the usual mistakes of content and timing:
- the operator's login: right (1);
- a waiter's login (T1.txt): without the head line `DL   HHH`;
- an order (T2.txt): with a line cut inside a Chinese character (TXT/R2.txt:3);
- another request (T3.txt): right, but 21 s late;
- the table refresh: a 13-digit version stamp, and line 2 of 菜品类别表.txt 14 bytes long
  where its records are 12;
- a power-on notice (T4.txt): with a reply, which it needs not.

datagrams: every answer right, but posted as a datagram of 16 bytes (a struct without its
lParam), which the gateway does not take.

two-step: every answer right, but the order's reply written in place in two steps around its
post: the head line, the post, and the rest half a second later.

It ends when the gateway ends, with the gateway's exit status."""

import os
import socket
import subprocess
import sys
import time

from harness import FakeHost
from host_window import datagram, window_address

LATE = 21.0  # seconds: past the gateway's 20
TABLES = ["退菜理由表", "短信息表", "客户要求表", "推荐菜品表", "推荐菜品内容表", "菜品类别表", "菜品套餐表",
          "菜品套餐内容表", "菜品表"]
ORDER_REPLY = "DC   001\r\n1 点菜成功\r\n单号：HC000001\r\n".encode("gbk")


def main(home, gateway, mistake="usual"):
    txt = os.path.join(home, "TXT")

    def write(name, data):
        path = os.path.join(txt, name)
        with open(path + ".new", "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("gbk"))
        os.replace(path + ".new", path)

    def write_in_place(name, data):
        with open(os.path.join(txt, name), "wb") as f:
            f.write(data)

    def tables(category, stamp):
        for table in TABLES:
            write(table + ".txt", "01清蒸鱼\r\n02红烧肉\r\n")
        write("菜品类别表.txt", category)
        write("版本信息.txt", stamp)

    right = {
        10: lambda: write("DL.txt", "1\r\n"),
        1: lambda: write("R1.txt", "DL   001\r\n1 张三\r\n欢迎张三上班！\r\n"),
        2: lambda: write("R2.txt", ORDER_REPLY),
        3: lambda: write("R3.txt", "QQ   000\r\n已收到请求\r\n"),
        11: lambda: tables("01凉菜\r\n02热菜\r\n", "20240101120000"),
    }
    answers = dict(right)
    late = {}
    post = FakeHost.post
    later = {}  # lParam -> what is written half a second after its post
    if mistake == "usual":
        answers.update({
            1: lambda: write("R1.txt", "1 张三\r\n欢迎张三上班！\r\n"),
            2: lambda: write("R2.txt", "DC   001\r\n1 点菜成功\r\n".encode("gbk") + "单号很长".encode("gbk")[:7] + b"\r\n"),
            11: lambda: tables("01凉菜\r\n02热菜和汤类别\r\n03主食\r\n", "2024010112000"),
            4: lambda: write("R4.txt", "KJ   001\r\n开机\r\n"),
        })
        late = {3: LATE}
    elif mistake == "datagrams":
        def post(handle, lparam):  # noqa: F811: the struct without its lParam
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
                s.sendto(datagram(lparam=lparam)[:16], window_address(handle))
    elif mistake == "two-step":
        answers[2] = lambda: write_in_place("R2.txt", ORDER_REPLY[:10])
        later = {2: lambda: write_in_place("R2.txt", ORDER_REPLY)}

    window = FakeHost()
    gateway_process = subprocess.Popen([gateway, str(window.handle)], env=dict(os.environ, TXFILE_HOME=home))
    handle = None
    due = []  # (when, action)
    while gateway_process.poll() is None:
        wait = 0.5 if not due else max(0.0, min(0.5, min(d[0] for d in due) - time.monotonic()))
        lparam = window.receive(wait)
        for item in [d for d in due if d[0] <= time.monotonic()]:
            due.remove(item)
            item[1]()
        if lparam is None:
            continue
        if handle is None:  # the announcement
            handle = lparam
        elif lparam in late:
            def answer_late(n=lparam):
                answers[n]()
                post(handle, n)
            due.append((time.monotonic() + late[lparam], answer_late))
        elif lparam in answers:
            answers[lparam]()
            post(handle, lparam)
            if lparam in later:
                due.append((time.monotonic() + 0.5, later[lparam]))
    window.close()
    sys.exit(gateway_process.returncode)


if __name__ == "__main__":
    main(*sys.argv[1:])

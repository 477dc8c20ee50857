"""A host ordering program with the mistakes host authors make, for host_check_test.py. Started
as `wrong_host.py HOME GATEWAY`, it binds its window, starts GATEWAY with its handle and
TXFILE_HOME=HOME as a host starts the gateway, and answers:

- the operator's login: right (1);
- a waiter's login (T1.txt): without the head line `DL   HHH`;
- an order (T2.txt): with a line cut inside a Chinese character (TXT/R2.txt:3);
- another request (T3.txt): right, but 21 s late;
- the table refresh: a 13-digit version stamp, and line 2 of 菜品类别表.txt 14 bytes long
  where its records are 12;
- a power-on notice (T4.txt): with a reply, which it needs not.

It ends when the gateway ends, with the gateway's exit status."""

import os
import subprocess
import sys
import time

from harness import FakeHost

LATE = 21.0  # seconds: past the gateway's 20
TABLES = ["退菜理由表", "短信息表", "客户要求表", "推荐菜品表", "推荐菜品内容表", "菜品类别表", "菜品套餐表",
          "菜品套餐内容表", "菜品表"]


def main(home, gateway):
    txt = os.path.join(home, "TXT")

    def write(name, data):
        path = os.path.join(txt, name)
        with open(path + ".new", "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("gbk"))
        os.replace(path + ".new", path)

    def tables():
        for table in TABLES:
            write(table + ".txt", "01清蒸鱼\r\n02红烧肉\r\n")
        write("菜品类别表.txt", "01凉菜\r\n02热菜和汤类别\r\n03主食\r\n")
        write("版本信息.txt", "2024010112000")

    answers = {
        10: lambda: write("DL.txt", "1\r\n"),
        1: lambda: write("R1.txt", "1 张三\r\n欢迎张三上班！\r\n"),
        2: lambda: write("R2.txt", "DC   001\r\n1 点菜成功\r\n".encode("gbk") + "单号很长".encode("gbk")[:7] + b"\r\n"),
        3: lambda: write("R3.txt", "QQ   000\r\n已收到请求\r\n"),
        11: tables,
        4: lambda: write("R4.txt", "KJ   001\r\n开机\r\n"),
    }
    window = FakeHost()
    gateway_process = subprocess.Popen([gateway, str(window.handle)], env=dict(os.environ, TXFILE_HOME=home))
    handle = None
    late = None  # when the late answer is due
    while gateway_process.poll() is None:
        wait = 0.5 if late is None else max(0.0, min(0.5, late - time.monotonic()))
        lparam = window.receive(wait)
        if late is not None and time.monotonic() >= late:
            answers[3]()
            FakeHost.post(handle, 3)
            late = None
        if lparam is None:
            continue
        if handle is None:  # the announcement
            handle = lparam
        elif lparam == 3:
            late = time.monotonic() + LATE
        elif lparam in answers:
            answers[lparam]()
            FakeHost.post(handle, lparam)
    window.close()
    sys.exit(gateway_process.returncode)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/seed-*): a few
valid inputs each, so that fuzzing starts from real traffic and real files. Inputs that
found a fault are added beside them by hand, under their own names; this script leaves
those alone. Run it after changing a seed, and commit what it writes. The seeds of
workbook_reader are test records written by the program's own .xls writer, and those of
capture_reader captures the tests made (tests/tools/capture_sample.cpp, and the gateway's own
capture of the replay's end-to-end test), kept as files."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OWN = bytes(4)


def gbk(text):
    return text.encode("gbk")


def frame(kind, seq, src, payload=b"", dst=OWN):
    """A station frame: FD, length, kind, sequence, addresses, payload, sum, FE."""
    body = bytes([0xFD, 13 + len(payload), kind, seq]) + dst + src + payload
    return body + struct.pack(">H", sum(body)) + b"\xFE"


def message(kind, handset, body=b"", total=1, number=1, counter=1):
    """A handset message: type, counter, frame total, frame number, handset number, body."""
    return bytes([kind, counter]) + struct.pack(">HH", total, number) + bytes([handset]) + body


def common(handset, app, page, data=b"", total=1, number=1, page_request=False):
    return message(0x54, handset, bytes([app, page, 1 if page_request else 0]) + data, total, number)


# The station-stream script (see station_stream_fuzz.cpp).
def receive(station, data, hold=False):
    out = b""
    while True:  # one step carries at most 255 bytes
        chunk, data = data[:255], data[255:]
        out += bytes([station | (0x08 if hold else 0), len(chunk)]) + chunk
        if not data:
            return out


def wait(n, seconds=False):
    """n times 10 ms, or n seconds."""
    return bytes([0x20 | (0x08 if seconds else 0), n])


def host_answers(reply):
    assert len(reply) < 256, "a reply of the script is at most 255 bytes"
    return bytes([0x40, len(reply)]) + reply


HOST_WAIT_ENDS = b"\x60"


def scripted(station, kind_index, address, seq, payload):
    return bytes([0x80 | kind_index << 3 | station, address, seq, len(payload)]) + payload


HANDSET_ADDRESS = bytes.fromhex("12345678")
LOGIN_REPLY = gbk("DL   007\r\n1 张三\r\n欢迎张三上班！\r\n")
ORDER_HEAD = b"T01    ORDER-01TABLE-12    "
# Two 20-byte items: code, unit, count field (four numbers, or text), two bytes, one byte.
ORDER_ITEMS = (b"10001" + b"0001" + bytes.fromhex("0002 0000 012C 0000") + b"01" + b"1"
               + b"10002" + b"0002" + b"55555555" + b"02" + b"0")
ORDER_REPLY = gbk("DC   003\r\n1 点菜成功\r\n单号：ORDER-01\r\n")
MENU_REPLY = gbk("XX   005\r\n今日推荐\r\n" + "".join(f"{n:02d} 宫保鸡丁 28.00元 ABCDEFGHIJ\r\n" for n in range(1, 13)))
SHORT_MENU_REPLY = gbk("XX   004\r\n今日推荐\r\n" + "".join(f"{n:02d} 宫保鸡丁 28元\r\n" for n in range(1, 8)))

station_stream = {
    # Handset 005 switches on through station slot 2 (the worked example), and acknowledges
    # the reply's first transmission.
    "power-on": receive(2, frame(0, 0x05, HANDSET_ADDRESS, message(0x50, 5, b"IS" + b"01234567")))
    + receive(2, frame(1, 0x01, HANDSET_ADDRESS))
    + wait(30),
    # A login (AppID 1, page 1), its reply, and a page request for page 1 again.
    "login": receive(6, frame(0, 0x11, HANDSET_ADDRESS, common(7, 1, 1, b"DL 007 0001 1234")))
    + host_answers(LOGIN_REPLY)
    + receive(6, frame(0, 0x12, HANDSET_ADDRESS, common(7, 1, 1, page_request=True)))
    + wait(50),
    # An order with two items; the host takes it; the same order is sent again and answered
    # directly; the frame repeated with its sequence number is filtered.
    "order": receive(2, frame(0, 0x21, HANDSET_ADDRESS, common(3, 8, 1, ORDER_HEAD + ORDER_ITEMS)))
    + host_answers(ORDER_REPLY)
    + receive(2, frame(0, 0x22, HANDSET_ADDRESS, common(3, 8, 1, ORDER_HEAD + ORDER_ITEMS)))
    + receive(2, frame(0, 0x22, HANDSET_ADDRESS, common(3, 8, 1, ORDER_HEAD + ORDER_ITEMS))),
    # Three frames of one request arriving 1, 3, 2, 3 from handset 004 on station 3, while
    # another handset's request waits for the host, which then stays silent.
    "multi-frame": scripted(1, 0, 9, 1, common(9, 2, 1, b"first request"))
    + scripted(3, 0, 4, 1, common(4, 5, 1, b"A" * 40, total=3, number=1))
    + scripted(3, 0, 4, 2, common(4, 5, 1, b"C" * 12, total=3, number=3))
    + scripted(3, 0, 4, 3, common(4, 5, 1, b"B" * 40, total=3, number=2))
    + scripted(3, 0, 4, 4, common(4, 5, 1, b"C" * 12, total=3, number=3))
    + wait(21, seconds=True)
    + HOST_WAIT_ENDS
    + host_answers(SHORT_MENU_REPLY)
    + scripted(3, 0, 4, 5, common(4, 5, 3, page_request=True)),
    # Noise: garbage, a frame cut short and left to age out, a frame with L = 0, a frame for
    # another address, a query of kind 04 and an acknowledgement nobody waits for.
    "noise": receive(0, bytes.fromhex("00 7F FE FD 00 55"))
    + receive(1, frame(0, 0x31, HANDSET_ADDRESS, message(0x50, 2, b"01"))[:9])
    + wait(110)
    + receive(1, frame(0, 0x32, HANDSET_ADDRESS, message(0x5D, 2, b"\x00\x07"), dst=bytes.fromhex("FFFFFFFF")))
    + receive(4, frame(4, 0x33, OWN, b"\x00"))
    + receive(5, frame(1, 0x34, HANDSET_ADDRESS))
    + receive(7, frame(0, 0x35, HANDSET_ADDRESS, message(0x5E, 8, b"\x00" * 6)), hold=True)
    + receive(7, frame(0, 0x36, HANDSET_ADDRESS, message(0xD6, 8, b"\x01"))),
    # A request left incomplete ages out after 50 seconds; the filter entry after 10.
    "ageing": scripted(0, 0, 1, 7, common(1, 3, 1, b"x" * 30, total=2, number=1))
    + wait(60, seconds=True)
    + scripted(0, 0, 1, 7, common(1, 3, 1, b"x" * 30, total=2, number=1)),
}

host_reply = {
    "login": LOGIN_REPLY,
    "login-refused": gbk("DL   007\r\n0 登录失败\r\n工号或密码错误\r\n"),
    "order": ORDER_REPLY,
    "order-refused": gbk("DC   007\r\n0 暂停点菜\r\n请稍后再试\r\n"),
    "menu": MENU_REPLY,
    "head-only": b"DL   007",
}

exchange_files = {
    "base-stations": gbk("1站一 3\r\n2站二 4\r\n"),
    "handset-list": b"001 2\r\n002 2\r\n003 3\r\n",
    "hotel-name": gbk("龙门大酒店\r\n"),
    "version-stamp": b"20240101120000",
}


# Table files as the sample host writes them: tab-separated GBK lines.
download_tables = {
    "dishes": gbk("10001\t拍黄瓜\t份\t12.00\t01\tPHG\r\n10002\t宫保鸡丁\t份\t28.00\t02\tGBJD\r\n"
                  "\r\n10003\t很长很长很长的菜名一二三四五六七八九十\t份\t8.00\t03\tX\r\n"),
    "version-stamp": b"20240101120000",
    "reasons": gbk("01\t上菜太慢\n02\t菜品有误\n03\t客人取消\n04\t其他\n05\t不要了\n"),
}


def record(columns, texts):
    return bytes([columns]) + b"\xFF".join(t.encode("utf-8") if isinstance(t, str) else t for t in texts)


test_record = {
    "test-result": record(
        6,
        ["点菜机测试结果", "点菜机", "基站", "发送", "接收", "丢失", "丢失率",
         "001", "1", "100", "98", "2", "2.00%",
         "007", "2", "100", "100", "0", "0.00%"]),
    "quotes-and-breaks": record(2, ["Sheet1", 'say "hi"', "a,b", "line\r\nbreak", "", b"\xC0\x80 bad"]),
    # Long enough for the shared strings to go on in a CONTINUE record, one string split.
    "long-texts": record(2, ["Sheet1", "a", "b", "x" * 5000, "长文字", "", "y" * 3000]),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


def main():
    write("station_stream", station_stream)
    write("host_reply", host_reply)
    write("exchange_files", exchange_files)
    write("download_tables", download_tables)
    write("test_record", test_record)


if __name__ == "__main__":
    main()

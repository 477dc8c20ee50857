"""--capture: the gateway's capture file on (rotated at 50 MB, the newest 2 kept, so that a load
step cannot fill the disk), and what the capture held once the gateway has ended: its size and
the packets its ring lost (the epb_dropcount options of its files)."""

import glob
import os
import struct

CAPTURE_SIZE_MB = 50
CAPTURE_FILES = 2
SUFFIX = "_capture"


def capture_env(session):
    path = os.path.join(session.tmp, "capture.pcapng")
    return path, {"TXFILE_CAPTURE": path, "TXFILE_CAPTURE_SIZE": str(CAPTURE_SIZE_MB),
                  "TXFILE_CAPTURE_FILES": str(CAPTURE_FILES)}


def _lost_in(data):
    """Packets counted lost in the drop counts of the file's enhanced packet blocks."""
    lost, at = 0, 0
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        if length < 12 or at + length > len(data):
            break
        if kind == 6:
            captured = struct.unpack_from("<I", data, at + 20)[0]
            opt = at + 28 + (captured + 3) // 4 * 4
            while opt + 4 <= at + length - 4:
                code, size = struct.unpack_from("<HH", data, opt)
                if code == 0:
                    break
                if code == 4 and size == 8:
                    lost += struct.unpack_from("<Q", data, opt + 4)[0]
                opt += 4 + (size + 3) // 4 * 4
        at += length
    return lost


def capture_summary(path):
    """(megabytes in the files kept, packets lost) of the capture at `path`; the files are
    removed."""
    size, lost = 0, 0
    for name in glob.glob(path) + glob.glob(path + ".*"):
        with open(name, "rb") as f:
            data = f.read()
        size += len(data)
        lost += _lost_in(data)
        os.unlink(name)
    return size / 1e6, lost

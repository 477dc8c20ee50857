"""What every phase shares: the set-up's constants, the two ways a phase ends early, and the
progress lines on standard error."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LOGIN = 10
REFRESH = 11
# The text cursor of the login window blinks for 10 s after start-up (as on the desktop) and
# then stays lit: the idle figures are taken after it.
CURSOR_BLINK_S = 10.0
STATIONS = 8
HANDSETS = 80
FIRST_PORT = 11  # TXT/COM11 .. TXT/COM18
LINE_BYTES_PER_S = 960  # 9600 baud, a start bit, 8 data bits and a stop bit to a byte
# A 100-line dish table at 9600 baud: 100 x (124-byte request + 15-byte ack + 24-byte
# confirmation + 15-byte ack) on the line.
DOWNLOAD_BOUND_S = 100 * (124 + 15 + 24 + 15) / LINE_BYTES_PER_S
PROGRESS_S = 15  # a download frame is resent every 0.5 s and given up after 20 sends


class Failed(Exception):
    """A step could not measure; the message says why."""


class Stopped(BaseException):
    """A signal or the overall time bound ends the measuring."""


def say(text):
    print(text, file=sys.stderr, flush=True)

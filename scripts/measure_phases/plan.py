"""How long each phase runs (shorter with --quick), and what every phase is handed."""

import os

from .common import FIRST_PORT, HANDSETS, STATIONS
from .installation import lay_out_home


class Plan:
    def __init__(self, args):
        q = args.quick
        self.startups = 3 if q else 5
        self.settle = 1.0 if q else 2.0
        self.idle_seconds = 3.0 if q else 10.0
        self.idle_metrics_periods = 1 if q else 4  # of the metrics file's 15 s
        self.latency_frames = 500 if q else 2000
        self.poweron_requests = 80 if q else 240
        self.load_warmup = 0.5 if q else 1.0
        self.load_seconds = 2.0 if q else 5.0
        self.load_window = args.load_window


class Context:
    def __init__(self, session, bin_dir, host, plan):
        self.session = session
        self.bin = bin_dir
        self.host = host
        self.plan = plan
        self.home = os.path.join(session.tmp, "home")
        self.ports = [FIRST_PORT + k for k in range(STATIONS)]
        lay_out_home(self.home, STATIONS, HANDSETS, FIRST_PORT)

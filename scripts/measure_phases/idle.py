"""idle: CPU and wake-ups (all threads' context switches) with 8 idle stations."""

import time

from .common import CURSOR_BLINK_S
from .gateway import Sample


def measure_idle(ctx, g, stations):
    # Idle is the steady state: after start-up and the cursor's blinking, before any traffic
    # (what traffic leaves behind ages for up to 50 s).
    time.sleep(max(0.0, g.started + CURSOR_BLINK_S + 0.5 - time.monotonic()))
    a = Sample(g.pid)
    time.sleep(ctx.plan.idle_seconds)
    b = Sample(g.pid)
    return {"idle_cpu": a.cpu_percent_until(b), "idle_wakeups": a.wakeups_until(b)}

"""idle: CPU and wake-ups (all threads' context switches) with 8 idle stations; idle_metrics:
the same with the metrics file on (--metrics), whose timer writes it every 15 s."""

import os
import time

from .common import CURSOR_BLINK_S, Failed
from .gateway import Sample, start_main_gateway

METRICS_PERIOD_S = 15.0


def idle_figures(g, seconds):
    """(CPU %, wake-ups/s) over `seconds` of the gateway's steady state."""
    # Idle is the steady state: after start-up and the cursor's blinking, before any traffic
    # (what traffic leaves behind ages for up to 50 s).
    time.sleep(max(0.0, g.started + CURSOR_BLINK_S + 0.5 - time.monotonic()))
    a = Sample(g.pid)
    time.sleep(seconds)
    b = Sample(g.pid)
    return a.cpu_percent_until(b), a.wakeups_until(b)


def measure_idle(ctx, g, stations):
    cpu, wakeups = idle_figures(g, ctx.plan.idle_seconds)
    return {"idle_cpu": cpu, "idle_wakeups": wakeups}


def measure_idle_metrics(ctx):
    """A gateway of its own with TXFILE_METRICS, over a whole number of the file's periods."""
    path = os.path.join(ctx.session.tmp, "txfile.prom")
    g, stations = start_main_gateway(ctx, {"TXFILE_METRICS": path})
    try:
        seconds = METRICS_PERIOD_S * ctx.plan.idle_metrics_periods
        written = os.stat(path).st_mtime_ns if os.path.exists(path) else None
        if written is None:
            raise Failed("the gateway wrote no metrics file%s" % g.stderr_tail())
        cpu, wakeups = idle_figures(g, seconds)
        if os.stat(path).st_mtime_ns == written:
            raise Failed("the metrics file was not written again in %.0f s" % seconds)
        return {"idle_metrics_cpu": cpu, "idle_metrics_wakeups": wakeups}
    finally:
        g.stop()
        stations.close()

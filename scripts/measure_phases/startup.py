"""startup: exec to the start-up announcement (0x500 with the gateway's handle)."""

import statistics

from .gateway import Gateway
from .installation import PtyStations


def measure_startup(ctx):
    """Median over several starts, after one start that is not counted (caches, page cache)."""
    samples = []
    for i in range(ctx.plan.startups + 1):
        stations = PtyStations(ctx.home, ctx.ports)
        try:
            g = Gateway(ctx.session, ctx.bin, ctx.home, ctx.host)
            try:
                took = g.announced(ctx.host)
                # Let it finish starting, so that the next start does not meet a half-open line.
                stations.wait_opened(15)
            finally:
                g.stop()
        finally:
            stations.close()
        if i:
            samples.append(took * 1000)
    return {"startup": statistics.median(samples)}

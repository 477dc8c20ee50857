"""rss: VmRSS of the gateway once start-up has settled, the window up."""

from .gateway import rss_mib


def measure_rss(ctx, g, stations):
    return {"rss": rss_mib(g.pid)}

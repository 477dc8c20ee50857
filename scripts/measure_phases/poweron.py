"""poweron: a power-on request written -> the first byte of the power-on reply."""

from .common import HANDSETS, Failed, say
from .probe import run_probe


def measure_poweron(ctx, g, stations):
    common = ["--handsets", HANDSETS, "--gap-ms", "5:10", "--timeout-ms", 1000]
    # The first power-on of each handset (it comes online) is not counted.
    run_probe(ctx.session, ctx.bin, stations, "poweron", ["--count", HANDSETS, *common], 60)
    n = ctx.plan.poweron_requests
    r = run_probe(ctx.session, ctx.bin, stations, "poweron", ["--count", n, *common], 60 + n * 0.05)
    stations.drain()
    if r.get("lost"):
        say("measure: poweron: %d of %d requests got no reply" % (r["lost"], n))
    if not r.get("requests"):
        raise Failed("no power-on request was answered")
    return {"poweron_reply": r["p50_us"] / 1000}

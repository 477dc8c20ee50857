"""latency: a data frame's last byte written -> its 15-byte acknowledgement read."""

from .common import Failed, say
from .probe import run_probe


def measure_latency(ctx, g, stations):
    common = ["--gap-ms", "1:3", "--timeout-ms", 1000, "--frame-bytes", 32]
    run_probe(ctx.session, ctx.bin, stations, "latency", ["--count", 200, *common], 60)  # warm-up
    n = ctx.plan.latency_frames
    r = run_probe(ctx.session, ctx.bin, stations, "latency", ["--count", n, *common], 60 + n * 0.02)
    stations.drain()
    if r.get("lost"):
        say("measure: latency: %d of %d frames got no acknowledgement" % (r["lost"], n))
    if not r.get("frames"):
        raise Failed("no frame was acknowledged")
    return {"ack_latency_p50": r["p50_us"] / 1000, "ack_latency_p99": r["p99_us"] / 1000}

"""load: 8 stations fed unpaced with 32-byte data frames, each keeping at most --load-window
frames unacknowledged: acknowledgements a second, the gateway's CPU, and its CPU time per
acknowledgement."""

from .common import Failed, say
from .gateway import Sample
from .probe import run_probe


def measure_load(ctx, g, stations):
    samples = {}

    def on_line(line):
        if line in ("window start", "window end"):
            samples[line] = Sample(g.pid)

    p = ctx.plan
    r = run_probe(ctx.session, ctx.bin, stations, "load",
                  ["--warmup", p.load_warmup, "--seconds", p.load_seconds, "--frame-bytes", 32,
                   "--window", p.load_window], p.load_warmup + p.load_seconds + 30, on_line)
    stations.drain()
    if "acks_per_second" not in r or len(samples) != 2:
        raise Failed("the load did not run its window: %s" % r)
    if r.get("sent", 0) > r.get("acked", 0):
        say("measure: load: %d frames sent, %d acknowledged" % (r["sent"], r["acked"]))
    if r.get("stalled"):
        say("measure: load: %d frames waited more than 0.2 s for their acknowledgement" % r["stalled"])
    say("  (the generator used %.1f%% of a core)" % r.get("probe_cpu_percent", 0))
    cpu = samples["window start"].cpu_percent_until(samples["window end"])
    # The gateway's CPU time per acknowledgement: steadier than either figure on a machine whose
    # other work decides how fast the generator runs.
    return {"load_acks": r["acks_per_second"], "load_cpu": cpu,
            "load_cpu_per_ack": cpu * 1e4 / r["acks_per_second"] if r["acks_per_second"] else 0.0}

"""txfile-probe, the load generator and latency probe, on the stations' lines."""

import os
import select
import subprocess
import time

from .common import Failed


def run_probe(session, bin_dir, stations, mode, args, timeout, on_line=None):
    """Runs txfile-probe on the masters; returns its `key value` lines as a dict. Every run
    sends from source addresses of its own (a new tag), so that the gateway takes none of its
    frames for a repeat of one that an earlier run sent."""
    stations.tag = (stations.tag + 1) % 256
    argv = [os.path.join(bin_dir, "txfile-probe"), mode, "--tag", str(stations.tag)]
    for fd in stations.masters:
        argv += ["--fd", str(fd)]
    argv += [str(a) for a in args]
    err = open(os.path.join(session.tmp, "probe.err"), "w+b")
    p = session.spawn(argv, pass_fds=stations.masters, stdout=subprocess.PIPE, stderr=err)
    out = {}
    deadline = time.monotonic() + timeout
    pending = b""
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed("txfile-probe %s took longer than %.0f s" % (mode, timeout))
            ready, _, _ = select.select([p.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            *lines, pending = (pending + chunk).split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace").strip()
                if on_line:
                    on_line(line)
                key, _, value = line.partition(" ")
                try:
                    out[key] = float(value)
                except ValueError:
                    out[key] = value
        code = p.wait(max(1.0, deadline - time.monotonic()))
        err.seek(0)
        said = err.read().decode("utf-8", "replace").strip()
    finally:
        session.end(p)
        err.close()
    if code not in (0, 1) or not out:
        raise Failed("txfile-probe %s ended with %s%s" % (mode, code, (": " + said) if said else ""))
    return out

#!/usr/bin/python3
"""Reads a metrics file with an independent reader: the parser of the Prometheus client library
(Debian's python3-prometheus-client, which belongs to the system's interpreter).

Usage: read_metrics.py FILE

Prints every sample as JSON, [[name, {label: value}, value], ...], in the file's order. Exit
status: 0 when the parser took the whole file, 1 (with its complaint) when it did not, 77 when
the library is not installed.
"""

import json
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    print("python3-prometheus-client is not installed")
    sys.exit(77)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        samples = [[s.name, s.labels, s.value]
                   for family in text_string_to_metric_families(text) for s in family.samples]
    except ValueError as e:
        print("not read: %s" % e)
        return 1
    json.dump(samples, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Summarises the machine cycles in an IO board simulator log (one JSON line per frame or event).

    cycle-summary.py LOG [--json] [--nominal-ejector-ms MS] [--nominal-clamp-ms MS]

Per cycle the simulator reports when the monitor gave the ejector and the clamp permissions after
the mold open end and when the machine took them, whether the machine stood still for one (a stop,
with or without the alarm output) and whether each permission it used had been taken back after
the mold opened ("fresh"); a permission still standing from the previous cycle would let the
machine eject or close unjudged. With the nominal times (debounce and delays of the monitor's
settings) the summary also gives how much later than nominal the permissions came: the monitor's
reaction from the end of a delay to the output word at the board, plus the serial link.
"""
import argparse
import json
import sys


def percentile(values, share):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def spread(values):
    return {"median": percentile(values, 0.5), "p99": percentile(values, 0.99),
            "max": max(values) if values else None}


def summarise(lines, nominal_ejector=None, nominal_clamp=None):
    cycles, stops = [], []
    for line in lines:
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "cycle":
            cycles.append(event)
        elif event.get("event") == "stopped":
            stops.append(event)
    good = [c for c in cycles if not c.get("stopped")]
    ejector_ms = [c["ejectorGivenMs"] for c in good if c.get("ejectorGivenMs", -1) >= 0]
    clamp_ms = [c["clampGivenMs"] for c in good if c.get("clampGivenMs", -1) >= 0]
    summary = {
        "cycles": len(cycles),
        "cyclesWithoutStop": len(good),
        "stops": len(stops),
        "stopsWithAlarm": sum(1 for s in stops if s.get("alarm")),
        "stopsWaitingFor": {w: sum(1 for s in stops if s.get("waiting") == w) for w in ("ejector", "clamp")},
        "operatorDoors": sum(c.get("doors", 0) for c in cycles),
        "ejectorLate": sum(1 for c in cycles if not c.get("ejector")),
        "clampLate": sum(1 for c in cycles if not c.get("clamp")),
        "staleEjector": sum(1 for c in cycles if not c.get("ejectorFresh", True)),
        "staleClamp": sum(1 for c in cycles if not c.get("clampFresh", True)),
        # Of those, the cycles in which a status frame had told the monitor of the opening
        # before the machine used the permission: the others say that the monitor or the
        # simulator did not run at all meanwhile (a starved machine), not that the cycle was slow.
        "staleReported": sum(1 for c in cycles
                             if not (c.get("ejectorFresh", True) and c.get("clampFresh", True))
                             and 0 <= c.get("openReportedMs", -1) < c.get("ejectorMs", 0)),
        "ejectorGivenMs": spread(ejector_ms),
        "clampGivenMs": spread(clamp_ms),
    }
    if nominal_ejector is not None:
        summary["ejectorBeyondNominalMs"] = spread([t - nominal_ejector for t in ejector_ms])
    if nominal_clamp is not None:
        summary["clampBeyondNominalMs"] = spread([t - nominal_clamp for t in clamp_ms])
    return summary


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("log")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--nominal-ejector-ms", type=int)
    parser.add_argument("--nominal-clamp-ms", type=int)
    args = parser.parse_args(argv[1:])
    try:
        with open(args.log, encoding="utf-8", errors="replace") as log:
            s = summarise(log, args.nominal_ejector_ms, args.nominal_clamp_ms)
    except OSError as error:
        print(f"cycle-summary: {error}", file=sys.stderr)
        return 2
    if args.json:
        print(json.dumps(s))
        return 0
    print(f"machine cycles: {s['cycles']} ({s['cyclesWithoutStop']} without a stop)")
    print(f"stops for a withheld permission: {s['stops']} (alarm on in {s['stopsWithAlarm']}; "
          f"ejector {s['stopsWaitingFor']['ejector']}, clamp {s['stopsWaitingFor']['clamp']}); "
          f"operator's door openings: {s['operatorDoors']}")
    print(f"permissions later than the machine waits: ejector {s['ejectorLate']}, clamp {s['clampLate']}")
    print(f"permissions used without being taken back after the mold opened: ejector {s['staleEjector']}, "
          f"clamp {s['staleClamp']}")
    print(f"  of those cycles, opening reported to the monitor before the permission was used: {s['staleReported']}")
    labels = [("ejectorGivenMs", "mold open end to the ejector permission"),
              ("clampGivenMs", "mold open end to the clamp permission"),
              ("ejectorBeyondNominalMs", "ejector permission later than nominal"),
              ("clampBeyondNominalMs", "clamp permission later than nominal")]
    for key, label in labels:
        t = s.get(key)
        if t and t["median"] is not None:
            print(f"{label} (cycles without a stop): median {t['median']} ms, 99% {t['p99']} ms, max {t['max']} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

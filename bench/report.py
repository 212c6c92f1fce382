#!/usr/bin/env python3
"""Runs the benchmark programs of a build and prints one table: each operation
with our three kernel sets, pixman, ours (SSSE3) / pixman, and for fills and
copies the fraction of the memset / memcpy figure; then the whole-frame times.
Writes the same table as a PNG bar chart.

    bench/report.py [--build build] [--min-time 0.2] [--repetitions 3] [--chart bench-report.png]

Each figure is the best of the repetitions (the run least disturbed by
whatever else the machine was doing). Rates are millions of pixels a second.
"""

import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chart  # noqa: E402

SETS = ["ssse3", "sse2", "scalar"]
# Operations read against the memory-bandwidth figure of the same destination.
FILLS = {"fillRect-opaque-Normal"}
COPIES = {"copyImage", "blitImage-Bgrx32-opaque-Normal"}


def run(program, min_time, repetitions, extra=()):
    if not os.path.exists(program):
        print(f"(missing {program}: skipped)", file=sys.stderr)
        return []
    command = [program, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
               f"--benchmark_repetitions={repetitions}", *extra]
    print("running", " ".join(command), file=sys.stderr)
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    return json.loads(result.stdout)["benchmarks"]


def best(runs):
    """name -> best run (highest pixel rate, else shortest time) over the repetitions."""
    chosen = {}
    for r in runs:
        if r.get("run_type", "iteration") != "iteration" or r.get("error_occurred"):
            continue
        name = r.get("run_name", r["name"])
        old = chosen.get(name)
        if old is None:
            chosen[name] = r
        elif "items_per_second" in r:
            if r["items_per_second"] > old["items_per_second"]:
                chosen[name] = r
        elif r["real_time"] < old["real_time"]:
            chosen[name] = r
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--min-time", default="0.2")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--filter", default=".", help="benchmark filter for the kernel programs")
    parser.add_argument("--chart", default="bench-report.png")
    args = parser.parse_args()

    # The programs take turns, once per repetition, so that a busy spell of
    # the machine does not fall on one column of the table alone.
    directory = os.path.join(args.build, "bench")
    runs = []
    frames = []
    for _ in range(args.repetitions):
        for program in ["bench_kernels_simd", "bench_kernels_portable", "bench_reference"]:
            runs += run(os.path.join(directory, program), args.min_time, 1, [f"--benchmark_filter={args.filter}"])
        for program in ["bench_frame_simd", "bench_frame_portable"]:
            frames += run(os.path.join(directory, program), args.min_time, 1)
    results = best(runs)
    frame_results = best(frames)

    # rates[(operation, target)][set] in Mpx/s
    rates = {}
    order = []
    for name, r in results.items():
        parts = name.split("/")
        if len(parts) != 3 or "items_per_second" not in r:
            continue
        column, operation, target = parts
        key = (operation, target)
        if key not in rates:
            rates[key] = {}
            if column != "memory":
                order.append(key)
        rates[key][column] = r["items_per_second"] / 1e6

    def cell(v, fmt="{:.0f}"):
        return fmt.format(v) if v is not None else "-"

    header = ["operation", "target", "ssse3", "sse2", "scalar", "pixman", "ours/pixman", "of memory bw"]
    table = []
    for key in sorted(order, key=lambda k: (k[1] != "frame", order.index(k))):
        operation, target = key
        row = rates[key]
        ours = row.get("ssse3")
        pixman = row.get("pixman")
        ratio = ours / pixman if ours and pixman else None
        bandwidth = None
        limit = None
        if operation in FILLS:
            limit = rates.get(("memset", target), {}).get("memory")
        elif operation in COPIES:
            limit = rates.get(("memcpy", target), {}).get("memory")
        if ours and limit:
            bandwidth = ours / limit
        table.append([operation, target, cell(ours), cell(row.get("sse2")), cell(row.get("scalar")), cell(pixman),
                      cell(ratio, "{:.2f}"), cell(bandwidth, "{:.0%}")])
    for target in ["frame", "band"]:
        for operation in ["memset", "memcpy"]:
            v = rates.get((operation, target), {}).get("memory")
            if v:
                table.append([operation, target, cell(v), "", "", "", "", "100%"])

    widths = [max(len(str(r[i])) for r in [header] + table) for i in range(len(header))]
    print("Rates in Mpx/s (1366 x 768 frame, or one 1366 x 17 band); best of", args.repetitions)
    print("  ".join(h.ljust(widths[i]) if i < 2 else h.rjust(widths[i]) for i, h in enumerate(header)))
    for r in table:
        print("  ".join(str(c).ljust(widths[i]) if i < 2 else str(c).rjust(widths[i]) for i, c in enumerate(r)))

    if frame_results:
        print()
        print("Whole frame, every plane dirty, mid transition with a mask (ms per frame)")
        by_set = {}
        for name, r in frame_results.items():
            set_name, _, workers = name.partition("/wholeFrame/workers:")
            workers = workers.split("/")[0]  # without the "/real_time" suffix
            if workers:
                ms = r["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]]
                by_set.setdefault(set_name, {})[int(workers)] = ms
        print(f"{'set':8}{'1 worker':>10}{'all':>10}{'workers':>9}{'speed-up':>10}")
        for set_name in SETS:
            if set_name not in by_set:
                continue
            times = by_set[set_name]
            one = times.get(1)
            most = max(times)
            speed = one / times[most] if one else None
            print(f"{set_name:8}{cell(one, '{:.2f}'):>10}{cell(times[most], '{:.2f}'):>10}{most:>9}"
                  f"{cell(speed, '{:.2f}'):>10}")

    frame_keys = [k for k in sorted(order, key=order.index) if k[1] == "frame"]
    labels = [k[0] for k in frame_keys]
    series = [(s, [rates[k].get(s) for k in frame_keys]) for s in SETS + ["pixman"]]
    chart.bar_chart(args.chart, "Kernel throughput, 1366 x 768 frame", "Mpx/s", labels, series)
    print(f"\nchart: {args.chart}")


if __name__ == "__main__":
    main()

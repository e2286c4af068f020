#!/usr/bin/env python3
"""progress.py: what the progress line costs folderpack zip and unzip on the benchmark data sets.

    progress.py --tool FOLDERPACK [--data DIR] [--runs N] [--sets source,large,small]

Each operation runs in three ways: stderr on a pseudo-terminal (the progress line is drawn),
stderr to /dev/null (no terminal, no line), and -q with stderr to /dev/null. After one warm-up
round, N rounds run the three ways in turn, starting each round with a different one; the median
wall and CPU times are printed, and how much more the terminal's took than each of the others.
The line should cost under 2 %. "per round" is the median of the ratios within each round. The data sets are bench.py's (made once in DIR/sets); unzip reads DIR/packed/SET.zip, made
once with zip -1 as bench.py makes it.
"""
import argparse
import os
import pty
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the data sets and their helpers)

WAYS = ["terminal", "/dev/null", "-q"]


def drain(master, shown):
    """Reads the terminal until its other side is closed, so the program never waits on it."""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        shown.append(len(data))


def run_once(argv, way):
    """(wall seconds, CPU seconds, bytes drawn) of one run of argv in the given way; fails on an
    exit status other than 0. The CPU time (user + system) of the program alone is steadier than
    the wall time, which the disk's writes shake."""
    if way == "-q":
        argv = argv[:2] + ["-q"] + argv[2:]
    master = slave = None
    shown = []
    reader = None
    if way == "terminal":
        master, slave = pty.openpty()
        stderr = slave
    else:
        stderr = subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=stderr)
    if slave is not None:
        os.close(slave)
        reader = threading.Thread(target=drain, args=(master, shown))
        reader.start()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if reader is not None:
        reader.join()
        os.close(master)
    if proc.returncode != 0:
        sys.exit("%s failed with %d" % (" ".join(argv), proc.returncode))
    return seconds, usage.ru_utime + usage.ru_stime, sum(shown)


def time_ways(argv, prepare, runs):
    """{way: [wall seconds]} and {way: [CPU seconds]} over runs rounds after a warm-up one; also the
    bytes the terminal got."""
    times = {way: [] for way in WAYS}
    cpu = {way: [] for way in WAYS}
    shown = 0
    for round_ in range(runs + 1):
        order = WAYS[round_ % len(WAYS):] + WAYS[:round_ % len(WAYS)]
        for way in order:
            prepare()
            os.sync()  # the last run's writes are flushed now, not during this one
            seconds, cpu_seconds, got = run_once(argv, way)
            if way == "terminal":
                shown = max(shown, got)
            if round_ > 0:
                times[way].append(seconds)
                cpu[way].append(cpu_seconds)
    return times, cpu, shown


def report(title, times, cpu, shown):
    print("\n%s" % title)
    print("  %-26s %9s %9s %9s %9s" % ("stderr", "median s", "best s", "spread %", "CPU s"))
    medians = {way: statistics.median(values) for way, values in times.items()}
    cpu_medians = {way: statistics.median(values) for way, values in cpu.items()}
    for way in WAYS:
        values = times[way]
        spread = 100.0 * (max(values) - min(values)) / medians[way]
        label = {"terminal": "pseudo-terminal (progress)", "/dev/null": "/dev/null", "-q": "-q, /dev/null"}[way]
        print("  %-26s %9.3f %9.3f %9.1f %9.3f" % (label, medians[way], min(values), spread, cpu_medians[way]))
    for other in ("/dev/null", "-q"):
        ratio = medians["terminal"] / medians[other]
        cpu_ratio = cpu_medians["terminal"] / cpu_medians[other]
        # Runs of one round follow each other closely, so their ratios drift less with the machine.
        paired = statistics.median(t / o for t, o in zip(times["terminal"], times[other]))
        print("  terminal / %-10s wall %+6.2f %%, CPU %+6.2f %%, per round %+6.2f %%" % (
            other, 100.0 * (ratio - 1.0), 100.0 * (cpu_ratio - 1.0), 100.0 * (paired - 1.0)))
    print("  bytes of progress drawn in a run: %d" % shown)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, action="append",
                        help="a folderpack program, as [ENGINE=]PATH; only the first is timed")
    parser.add_argument("--data", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sets", default=",".join(name for name, _ in bench.SETS))
    args = parser.parse_args()
    engine, _, tool = args.tool[0].rpartition("=")
    tool = os.path.abspath(tool)
    data = os.path.abspath(args.data)
    names = [name for name in args.sets.split(",") if name]
    for name in names:
        if name not in dict(bench.SETS):
            parser.error("unknown data set %s" % name)
    bench.ensure_data(data)
    out = os.path.join(data, "out")
    packed = os.path.join(data, "packed")
    os.makedirs(out, exist_ok=True)
    os.makedirs(packed, exist_ok=True)
    arc = os.path.join(out, "progress.zip")
    dest = os.path.join(out, "progress-unpacked")
    print("folderpack%s: %s; medians of %d runs after one warm-up run" % (
        " (%s)" % engine if engine else "", tool, args.runs))
    for name in names:
        src = bench.set_path(data, name)
        times, cpu, shown = time_ways([tool, "zip", src, arc], bench.remover(arc), args.runs)
        report("zip " + bench.describe(data, name), times, cpu, shown)
        bench.remover(arc)()

        source_zip = os.path.join(packed, name + ".zip")
        if not os.path.exists(source_zip):
            print("packing %s once with zip -1 ..." % name, file=sys.stderr, flush=True)
            subprocess.run(["zip", "-1", "-r", "-q", source_zip + ".tmp", "."], cwd=src, check=True)
            os.rename(source_zip + ".tmp", source_zip)
        times, cpu, shown = time_ways([tool, "unzip", source_zip, dest], bench.remover(dest), args.runs)
        report("unzip %s (zip -1 archive %.1f MiB)" % (name, os.path.getsize(source_zip) / bench.MIB), times, cpu,
               shown)
        bench.remover(dest)()


if __name__ == "__main__":
    main()

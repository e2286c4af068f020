#!/usr/bin/env python3
"""bench.py: generates the benchmark data sets and times folderpack against its peers.

    bench.py pack    --tool [ENGINE=]FOLDERPACK... --floor DEFLATE_FLOOR [--floor-engines isal,zlib]
                     [--data DIR] [--runs N] [--threads 1,4,8]
    bench.py unpack  (the same options)
    bench.py compare (the same options)

--tool may be given once per build of ours (ENGINE names its Deflate engine, e.g. ISA-L=build/...);
the first is the one the ratios are taken against. The floors are deflate_floor's, one per engine
in --floor-engines. Each command runs every program once to warm the page cache, then N times
interleaved, and prints the median wall time, the ratio of that time to ours, the peak resident
memory and, for packing, the archive each program made (for a floor: its compressed bytes);
compare does both on every data set and prints one Markdown table. The first build of ours is also
timed at each -j count of --threads (when its tool takes -j; without -j the tool takes every
usable processor), beside 7-Zip with its own threads (-mmt=on), and the ratio of each count's
time to the one-thread time is given.
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

DATA_VERSION = "1"  # bump when the generators change, so old data is made anew
MIB = 1024 * 1024

# ---------------------------------------------------------------------------------------------
# Data sets


def line_pool(rng, count):
    """Lines that look like C-like source: indentation, identifiers, numbers, comments."""
    syllables = ["get", "set", "buf", "len", "ptr", "file", "zip", "entry", "crc", "size",
                 "read", "write", "name", "path", "dir", "node", "list", "map", "count", "flag",
                 "init", "end", "open", "close", "data", "info", "time", "attr", "pos", "block"]
    words = sorted({"".join(rng.choice(syllables) for _ in range(rng.randint(1, 3)))
                    for _ in range(3000)})
    keywords = ["if", "while", "for", "return", "const", "static", "unsigned", "int", "char"]
    templates = [
        "{i}if ({a}->{b} == {n}) {{",
        "{i}{a} = {b}({c}, {n});",
        "{i}return {a}({b}, {c});",
        "{i}// {a} {k} {b} {c} before {d}",
        "{i}for (int {a} = 0; {a} < {b}; ++{a}) {{",
        "{i}{k} {a} {b}[{n}];",
        "{i}}}",
        "",
        "{i}std::printf(\"{a} %d {b}\\n\", {c});",
        "{i}{a}.{b}({c}, \"{d}\", 0x{x:08x});",
    ]
    pool = []
    for _ in range(count):
        pool.append(rng.choice(templates).format(
            i="    " * rng.randint(0, 4), a=rng.choice(words), b=rng.choice(words),
            c=rng.choice(words), d=rng.choice(words), k=rng.choice(keywords),
            n=rng.randint(0, 5000), x=rng.getrandbits(32)))
    return pool


def text(rng, pool, size):
    lines = rng.choices(pool, k=size // 30 + 1)
    return "\n".join(lines).encode()[:size]


def make_source(path, rng, pool):
    """About 100 MB of source-like files, a few thousand of them, in nested folders."""
    total, index = 0, 0
    extensions = [".c", ".h", ".cpp", ".py", ".txt"]
    while total < 100 * MIB:
        size = min(int(rng.lognormvariate(9.6, 1.0)), 400 * 1024)
        folder = os.path.join(path, "mod%02d" % (index % 37), "part%d" % (index % 5))
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, "file%05d%s" % (index, rng.choice(extensions)))
        with open(name, "wb") as out:
            out.write(text(rng, pool, size))
        total += size
        index += 1


def make_large(path, rng, pool):
    """One 256 MiB file of mixed content in 1 MiB blocks: text, noise, tables and runs."""
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "large.bin"), "wb") as out:
        for block in range(256):
            kind = block % 10
            if kind < 4:
                data = text(rng, pool, MIB)
            elif kind < 7:
                data = rng.randbytes(MIB)
            elif kind < 9:
                base = rng.getrandbits(20)
                data = b"".join(struct.pack("<IIHH", base + i, i * 7, i & 0xFFFF, rng.getrandbits(4))
                                for i in range(MIB // 12)).ljust(MIB, b"\0")
            else:
                data = bytes([block & 0xFF]) * MIB
            out.write(data)


def make_small(path, rng, pool):
    """20000 files of about 1 KB, in 20 folders."""
    for index in range(20000):
        folder = os.path.join(path, "d%02d" % (index % 20))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % index), "wb") as out:
            out.write(text(rng, pool, rng.randint(600, 1400)))


SETS = [("source", make_source), ("large", make_large), ("small", make_small)]


def ensure_data(data_dir):
    pool = None
    for seed, (name, make) in enumerate(SETS, start=2):
        path = os.path.join(data_dir, "sets", name)
        marker = os.path.join(data_dir, "sets", name + ".done")
        if os.path.exists(marker) and open(marker).read() == DATA_VERSION:
            continue
        print("generating data set %s ..." % name, file=sys.stderr, flush=True)
        shutil.rmtree(path, ignore_errors=True)
        if pool is None:
            pool = line_pool(random.Random(1), 40000)
        make(path, random.Random(seed), pool)
        with open(marker, "w") as out:
            out.write(DATA_VERSION)


def set_path(data_dir, name):
    return os.path.join(data_dir, "sets", name)


def tree_size(path):
    count = total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            count += 1
            total += os.path.getsize(os.path.join(folder, name))
    return count, total

# ---------------------------------------------------------------------------------------------
# Measuring


TIME_PROGRAM = "/usr/bin/time"


def run_once(argv, cwd=None, output=None):
    """Runs argv; returns (wall seconds, peak resident set in MiB). Fails on a non-zero exit.

    A child keeps the peak of the process it was forked from, so the peak is taken by GNU time
    (a small process) when it is there; without it the figure is only an upper bound. With
    output (a list), the program's standard output is appended to it.
    """
    with tempfile.NamedTemporaryFile() as peak, tempfile.TemporaryFile() as err, \
            tempfile.TemporaryFile() as out:
        use_time = os.access(TIME_PROGRAM, os.X_OK)
        full = [TIME_PROGRAM, "-f", "%M", "-o", peak.name] + argv if use_time else argv
        start = time.perf_counter()
        proc = subprocess.Popen(full, cwd=cwd, stdout=out if output is not None else subprocess.DEVNULL,
                                stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit("%s failed with %d: %s" % (" ".join(argv), proc.returncode,
                                                err.read().decode(errors="replace").strip()))
        kib = int(open(peak.name).read().split()[-1]) if use_time else usage.ru_maxrss
        if output is not None:
            out.seek(0)
            output.append(out.read().decode(errors="replace"))
    return seconds, kib / 1024.0


def measure(programs, runs):
    """programs: list of (label, prepare, argv, cwd, size) where size(stdout) gives the bytes the
    run made, or is None. Returns {label: (median s, best s, MiB, bytes or None)}."""
    times = {program[0]: [] for program in programs}
    memory = {program[0]: 0.0 for program in programs}
    made = {program[0]: None for program in programs}
    for round_ in range(runs + 1):
        for label, prepare, argv, cwd, size in programs:
            prepare()
            os.sync()  # the last run's writes are flushed now, not during the next one
            output = [] if size else None
            seconds, mib = run_once(argv, cwd, output)
            if size:
                made[label] = size(output[0])  # taken before the next program replaces it
            if round_ > 0:  # the first round only warms the caches
                times[label].append(seconds)
                memory[label] = max(memory[label], mib)
    return {label: (statistics.median(times[label]), min(times[label]), memory[label], made[label])
            for label in times}


def report(title, results, ours, ratios):
    print("\n%s" % title)
    print("  %-30s %9s %9s %11s %9s %12s" % ("program", "median s", "best s", "ratio/ours", "peak MiB",
                                            "archive MiB"))
    base = results[ours][0]
    for label, (median, best, mib, made) in results.items():
        print("  %-30s %9.3f %9.3f %11.2f %9.1f %12s" % (label, median, best, median / base, mib,
                                                        "-" if made is None else "%.1f" % (made / MIB)))
    for what, ratio in ratios:
        print("  %s: %.2f" % (what, ratio))
    sys.stdout.flush()


def remover(path, make=False):
    def prepare():
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
        if make:
            os.makedirs(path)
    return prepare


PY_ZIP = """
import os, sys, zipfile
src, arc = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(arc, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            zf.write(path, os.path.relpath(path, src))
"""

PY_UNZIP = """
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as zf:
    zf.extractall(sys.argv[2])
"""


def describe(data_dir, name):
    count, total = tree_size(set_path(data_dir, name))
    return "%s: %d files, %.1f MiB" % (name, count, total / MIB)


ENGINE_NAMES = {"isal": "ISA-L", "zlib": "zlib"}


def ours_label(operation, engine):
    return "folderpack %s" % operation + (" (%s)" % engine if engine else "")


def threads_label(operation, engine, threads):
    return "folderpack %s -j %d" % (operation, threads) + (" (%s)" % engine if engine else "")


def thread_counts(args):
    """The -j counts to time ours at (the first build only), or none when its tool takes no -j."""
    if not args.threads:
        return []
    usage = subprocess.run([args.tools[0][1], "--help"], capture_output=True, text=True)
    if "-j" not in usage.stdout + usage.stderr:
        print("%s takes no -j: its thread rows are left out" % args.tools[0][1], file=sys.stderr, flush=True)
        return []
    return args.threads


def thread_ratios(results, operation, engine, counts):
    """Each count's median over the one-thread one, when both were timed."""
    if 1 not in counts:
        return []
    one = results[threads_label(operation, engine, 1)][0]
    return [("-j %d / -j 1" % n, results[threads_label(operation, engine, n)][0] / one) for n in counts if n != 1]


def floor_output_bytes(output):
    """The compressed bytes a floor run made, from its line 'crc32 X in N out M'."""
    return int(output.split()[-1])


def pack_runs(args):
    """Times packing each data set; yields (set name, description, results, headline ratios)."""
    out = os.path.join(args.data, "out")
    os.makedirs(out, exist_ok=True)
    arc = os.path.join(out, "pack.zip")
    archive_size = lambda _output: os.path.getsize(arc)
    first = ours_label("zip", args.tools[0][0])
    for name, _ in SETS:
        src = set_path(args.data, name)
        programs = [(ours_label("zip", engine), remover(arc), [tool, "zip", src, arc], None, archive_size)
                    for engine, tool in args.tools]
        engine0, tool0 = args.tools[0]
        counts = thread_counts(args)
        programs += [(threads_label("zip", engine0, n), remover(arc), [tool0, "zip", "-j", str(n), src, arc], None,
                      archive_size) for n in counts]
        programs += [
            ("zip -1 -r -q", remover(arc), ["zip", "-1", "-r", "-q", arc, "."], src, archive_size),
            ("python zipfile -1", remover(arc), [sys.executable, "-c", PY_ZIP, src, arc], None, archive_size),
        ]
        if shutil.which("7z"):
            programs.append(("7z a -tzip -mx=1 -mmt=on", remover(arc),
                             ["7z", "a", "-tzip", "-mx=1", "-mmt=on", "-bd", "-bso0", "-bsp0", arc, "."], src,
                             archive_size))
        if name == "large":
            for engine in args.floor_engines:
                programs.append(("%s deflate+crc floor" % ENGINE_NAMES[engine], lambda: None,
                                 [args.floor, "deflate", engine, os.path.join(src, "large.bin")], None,
                                 floor_output_bytes))
        # One checked run of each of ours first, so that the times below belong to sound archives.
        for _, tool in args.tools:
            remover(arc)()
            run_once([tool, "zip", src, arc])
            check = subprocess.run(["unzip", "-tqq", arc], capture_output=True, text=True)
            if check.returncode > 1:  # 1 is unzip's warning about '\' in our names
                sys.exit("unzip -t rejects the archive of %s by %s: %s" % (name, tool, check.stdout + check.stderr))
        results = measure(programs, args.runs)
        ours = results[first][0]
        ratios = [("ours / zip -1", ours / results["zip -1 -r -q"][0])]
        for engine, _ in args.tools[1:]:
            ratios.append(("%s / ours" % ours_label("zip", engine), results[ours_label("zip", engine)][0] / ours))
        ratios += thread_ratios(results, "zip", engine0, counts)
        if name == "large":
            for engine in args.floor_engines:
                ratios.append(("ours / %s floor" % ENGINE_NAMES[engine],
                               ours / results["%s deflate+crc floor" % ENGINE_NAMES[engine]][0]))
        remover(arc)()
        yield (name, "%s (our archive %.1f MiB)" % (describe(args.data, name), results[first][3] / MIB),
               results, ratios)


def cmd_pack(args):
    for _, description, results, ratios in pack_runs(args):
        report("pack " + description, results, ours_label("zip", args.tools[0][0]), ratios)


def deflate_span(arc):
    """Offset and size of the first entry's compressed data in a zip archive."""
    with zipfile.ZipFile(arc) as zf:
        info = zf.infolist()[0]
        if info.compress_type != zipfile.ZIP_DEFLATED:
            sys.exit("the large file's entry is not deflated")
    with open(arc, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_len, extra_len = struct.unpack("<HH", header[26:30])
    return info.header_offset + 30 + name_len + extra_len, info.compress_size


def unpack_runs(args):
    """Times unpacking each data set; yields (set name, description, results, headline ratios)."""
    packed = os.path.join(args.data, "packed")
    os.makedirs(packed, exist_ok=True)
    out = os.path.join(args.data, "out")
    os.makedirs(out, exist_ok=True)
    dest = os.path.join(out, "unpacked")
    for name, _ in SETS:
        src = set_path(args.data, name)
        arc = os.path.join(packed, name + ".zip")
        if not os.path.exists(arc):
            print("packing %s once with zip -1 ..." % name, file=sys.stderr, flush=True)
            subprocess.run(["zip", "-1", "-r", "-q", arc + ".part", "."], cwd=src, check=True)
            os.rename(arc + ".part", arc)
        # One checked run of each of ours first: the unpacked tree must equal the source.
        for _, tool in args.tools:
            remover(dest)()
            run_once([tool, "unzip", arc, dest])
            diff = subprocess.run(["diff", "-rq", src, dest], capture_output=True, text=True)
            if diff.returncode != 0:
                sys.exit("%s unpacked %s unlike the source:\n%s" % (tool, name, diff.stdout[:2000]))
        programs = [(ours_label("unzip", engine), remover(dest, True), [tool, "unzip", arc, dest], None, None)
                    for engine, tool in args.tools]
        engine0, tool0 = args.tools[0]
        counts = thread_counts(args)
        programs += [(threads_label("unzip", engine0, n), remover(dest, True), [tool0, "unzip", "-j", str(n), arc, dest],
                      None, None) for n in counts]
        if shutil.which("7z"):
            programs.append(("7z x -mmt=on", remover(dest, True),
                             ["7z", "x", "-mmt=on", "-bd", "-bso0", "-bsp0", "-y", "-o" + dest, arc], None, None))
        programs += [
            ("unzip -q", remover(dest, True), ["unzip", "-q", "-o", arc, "-d", dest], None, None),
            ("bsdtar -xf", remover(dest, True), ["bsdtar", "-xf", arc, "-C", dest], None, None),
            ("python extractall", remover(dest, True), [sys.executable, "-c", PY_UNZIP, arc, dest],
             None, None),
        ]
        if name == "large":
            offset, size = deflate_span(arc)
            target = os.path.join(out, "floor.bin")
            for engine in args.floor_engines:
                programs.append(("%s inflate+crc+write" % ENGINE_NAMES[engine], remover(target),
                                 [args.floor, "inflate", engine, arc, str(offset), str(size), target], None,
                                 None))
        results = measure(programs, args.runs)
        first = ours_label("unzip", args.tools[0][0])
        ours = results[first][0]
        peers = [results[k][0] for k in ("unzip -q", "bsdtar -xf", "python extractall")]
        ratios = [("ours / fastest peer", ours / min(peers))]
        for engine, _ in args.tools[1:]:
            ratios.append(("%s / ours" % ours_label("unzip", engine),
                           results[ours_label("unzip", engine)][0] / ours))
        ratios += thread_ratios(results, "unzip", engine0, counts)
        if name == "large":
            for engine in args.floor_engines:
                ratios.append(("ours / %s floor" % ENGINE_NAMES[engine],
                               ours / results["%s inflate+crc+write" % ENGINE_NAMES[engine]][0]))
        remover(dest)()
        if name == "large":
            remover(os.path.join(out, "floor.bin"))()
        yield (name, "%s (zip -1 archive %.1f MiB)" % (describe(args.data, name),
                                                    os.path.getsize(arc) / MIB), results, ratios)


def cmd_unpack(args):
    for _, description, results, ratios in unpack_runs(args):
        report("unpack " + description, results, ours_label("unzip", args.tools[0][0]), ratios)


def cmd_compare(args):
    """Packing and unpacking of every data set in one run, printed as one Markdown table."""
    rows, notes = [], []
    for operation, runs, ours in (("pack", pack_runs, ours_label("zip", args.tools[0][0])),
                                  ("unpack", unpack_runs, ours_label("unzip", args.tools[0][0]))):
        for name, description, results, ratios in runs(args):
            print("timed %s %s" % (operation, name), file=sys.stderr, flush=True)
            base = results[ours][0]
            for label, (median, best, mib, made) in results.items():
                rows.append((operation, name, label, "%.3f" % median, "%.3f" % best,
                             "%.2f" % (median / base), "%.1f" % mib,
                             "" if made is None else "%.1f" % (made / MIB)))
            notes.append("%s %s: %s" % (operation, description, ", ".join(
                "%s %.2f" % (what, ratio) for what, ratio in ratios)))
    print("Medians of %d runs after one warm-up run; ratio is the program's median over ours"
          " (above 1: slower than folderpack)." % args.runs)
    print()
    header = ("operation", "data set", "program", "median s", "best s", "ratio", "peak MiB", "archive MiB")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] * 3 + ["---:"] * 5) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    for note in notes:
        print("- " + note)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["pack", "unpack", "compare"])
    parser.add_argument("--tool", required=True, action="append",
                        help="a folderpack program, as [ENGINE=]PATH; once per build of ours")
    parser.add_argument("--floor", required=True, help="the deflate_floor program")
    parser.add_argument("--floor-engines", default="zlib", help="the floors to run: isal,zlib")
    parser.add_argument("--data", default=os.path.join(os.path.dirname(__file__), "data"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", default="1,4,8",
                        help="the -j counts to time the first build of ours at, comma-separated; empty for none")
    args = parser.parse_args()
    args.threads = [int(n) for n in args.threads.split(",") if n]
    args.tools = [(tool.partition("=")[0], os.path.abspath(tool.partition("=")[2])) if "=" in tool
                  else ("", os.path.abspath(tool)) for tool in args.tool]
    args.floor_engines = [engine for engine in args.floor_engines.split(",") if engine]
    for engine in args.floor_engines:
        if engine not in ENGINE_NAMES:
            parser.error("unknown floor engine %s" % engine)
    args.floor = os.path.abspath(args.floor)
    args.data = os.path.abspath(args.data)
    ensure_data(args.data)
    {"pack": cmd_pack, "unpack": cmd_unpack, "compare": cmd_compare}[args.command](args)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Archives made by the Windows build (under Wine) unpack with the Linux build to the same tree, and
the other way round: content, modification time, read-only, hidden and system."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

DOS_XATTR = "user.DOSATTRIB"   # where Wine and the POSIX layer both keep hidden and system
HIDDEN, SYSTEM = 0x2, 0x4


def dos_bits(path):
    try:
        return int(os.getxattr(path, DOS_XATTR).rstrip(b"\0"), 16) & (HIDDEN | SYSTEM)
    except OSError:
        return 0


def make_tree(root):
    rng = random.Random(7)
    files = {
        "plain.txt": b"plain text\n",
        "empty.bin": b"",
        "name with spaces.txt": b"spaces",
        "sub/deeper/noise.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "sub/large.bin": (b"abcdefghij" * 1000 + bytes(rng.getrandbits(8) for _ in range(1000))) * 300,
        "sub/read-only.txt": b"do not touch",
        "hidden.txt": b"hidden and system",
    }
    for i, (name, data) in enumerate(sorted(files.items())):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        when = 1_300_000_000 + i * 86_400 * 37   # even seconds: a ZIP entry keeps two-second steps
        os.utime(path, (when, when))
    os.setxattr(os.path.join(root, "hidden.txt"), DOS_XATTR, b"0x6")
    os.chmod(os.path.join(root, "sub/read-only.txt"), 0o444)


def state(root):
    result = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                data = f.read()
            rel = os.path.relpath(path, root)
            result[rel] = (data, int(st.st_mtime), bool(st.st_mode & 0o200), dos_bits(path))
    return result


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (done.returncode, " ".join(command), done.stdout, done.stderr))


def compare(what, expected, actual):
    if expected == actual:
        print("ok: " + what)
        return True
    print("DIFFERENT: " + what)
    for rel in sorted(set(expected) | set(actual)):
        e, a = expected.get(rel), actual.get(rel)
        if e != a:
            describe = lambda s: None if s is None else (len(s[0]), s[1], "writable" if s[2] else "read-only", s[3])
            print("  %s: source %s, unpacked %s" % (rel, describe(e), describe(a)))
    return False


def main():
    linux_tool, windows_tool, wine = sys.argv[1], sys.argv[2], os.environ.get("WINE", "wine")
    work = tempfile.mkdtemp(prefix="fp-cross-")
    try:
        source = os.path.join(work, "source")
        make_tree(source)
        expected = state(source)
        ok = True

        run([linux_tool, "zip", source, os.path.join(work, "linux.zip")])
        run([wine, windows_tool, "unzip", windows_path(os.path.join(work, "linux.zip")),
             windows_path(os.path.join(work, "from-linux"))])
        ok &= compare("Linux archive unpacked by the Windows build", expected, state(os.path.join(work, "from-linux")))

        run([wine, windows_tool, "zip", windows_path(source), windows_path(os.path.join(work, "windows.zip"))])
        run([linux_tool, "unzip", os.path.join(work, "windows.zip"), os.path.join(work, "from-windows")])
        ok &= compare("Windows archive unpacked by the Linux build", expected, state(os.path.join(work, "from-windows")))
        return 0 if ok else 1
    finally:
        for folder, dirs, names in os.walk(work):
            for name in dirs + names:
                os.chmod(os.path.join(folder, name), 0o700)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

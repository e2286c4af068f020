#!/usr/bin/env python3
"""Archives made by the Windows build (under Wine) unpack with the Linux build to the same tree, and
the other way round: names in any script, content, modification time, read-only, hidden and system.
Wine runs in code page 1252 here, so that the Windows archive's name fields are known bytes."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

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
        # Beyond ASCII: a name code page 1252 holds, then ones it lacks, folders too.
        "caf\u00e9 \u20ac.txt": b"latin",
        "\u03b1\u03b2\u03b3/\u03b4\u03b5.txt": b"greek",
        "\u0434\u0430\u043d\u043d\u044b\u0435.txt": b"cyrillic",
        "\u65e5\u672c/\u65e5\u672c.txt": b"cjk",
        "\U0001F600 folder/\U0001F600.txt": b"outside the BMP",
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


def run(command, env=None):
    done = subprocess.run(command, capture_output=True, env=env)
    stdout, stderr = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (done.returncode, " ".join(command), stdout, stderr))
    return stdout


# Code page 1252 in Wine, which takes it from LC_ALL; the C.UTF-8 locale is there on every system,
# and Wine spells Unix file names in its character set.
WINE_ENV = dict(os.environ, LC_ALL="C.UTF-8")
ANSI = "cp1252"


def central_entries(zip_path):
    """(flags, name field bytes, Unicode Path name or None) of each central header."""
    with open(zip_path, "rb") as f:
        data = f.read()
    end = data.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack_from("<HII", data, end + 10)
    entries = []
    for _ in range(count):
        flags, = struct.unpack_from("<H", data, offset + 8)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, offset + 28)
        name = data[offset + 46:offset + 46 + name_len]
        extra = data[offset + 46 + name_len:offset + 46 + name_len + extra_len]
        unicode_path = None
        at = 0
        while at + 4 <= len(extra):
            block_id, size = struct.unpack_from("<HH", extra, at)
            if block_id == 0x7075 and extra[at + 4] == 1:
                crc, = struct.unpack_from("<I", extra, at + 5)
                unicode_path = (crc == zlib.crc32(name), extra[at + 9:at + 4 + size].decode("utf-8"))
            at += 4 + size
        entries.append((flags, name, unicode_path))
        offset += 46 + name_len + extra_len + comment_len
    return entries


def check_windows_names(zip_path, source):
    """The Windows build's fields: code page 1252 bytes ('_' for what it lacks), no UTF-8 flag, and a
    Unicode Path block whose CRC-32 matches for every name beyond ASCII."""
    wanted = set()
    for folder, dirs, names in os.walk(source):
        for name in dirs + names:
            rel = os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/")
            wanted.add(rel + "/" if name in dirs else rel)
    problems = []
    for flags, field, unicode_path in central_entries(zip_path):
        name = unicode_path[1] if unicode_path else field.decode("ascii", "replace")
        wanted.discard(name)
        # Windows' best fit may turn a character 1252 lacks into one of its letters, or '_': only
        # the characters it has are compared. One outside the BMP is two UTF-16 units, two bytes.
        expected = b"".join(b"??" if ord(c) > 0xFFFF else c.encode(ANSI, "replace") for c in name)
        if flags & 0x800:
            problems.append("%s: marked UTF-8" % name)
        if len(expected) != len(field) or any(e != f and e != ord("?") for e, f in zip(expected, field)):
            problems.append("%s: field %r" % (name, field))
        if name.isascii() != (unicode_path is None) or (unicode_path and not unicode_path[0]):
            problems.append("%s: Unicode Path %r" % (name, unicode_path))
    problems += ["%s: missing" % name for name in sorted(wanted)]
    for problem in problems:
        print("  " + problem)
    print(("DIFFERENT: " if problems else "ok: ") + "Windows archive's name fields")
    return not problems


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
             windows_path(os.path.join(work, "from-linux"))], WINE_ENV)
        ok &= compare("Linux archive unpacked by the Windows build", expected, state(os.path.join(work, "from-linux")))
        # List names the entries in UTF-8 on Windows too, as the tool prints them.
        listing = run([wine, windows_tool, "list", windows_path(os.path.join(work, "linux.zip"))], WINE_ENV)
        unlisted = [rel for rel in expected if rel.replace(os.sep, "/") not in listing]
        print(("DIFFERENT: %s not listed in UTF-8 " % unlisted if unlisted else "ok: ") + "Windows build's list")
        ok &= not unlisted

        run([wine, windows_tool, "zip", windows_path(source), windows_path(os.path.join(work, "windows.zip"))],
            WINE_ENV)
        ok &= check_windows_names(os.path.join(work, "windows.zip"), source)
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

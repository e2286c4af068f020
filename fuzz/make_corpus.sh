#!/usr/bin/env bash
# Makes the fuzzers' seed corpus: small archives of one sample folder packed by our own tool and by
# the peer tools, plus hand-built edge cases (traversal names, links, descriptors, comments).
# usage: fuzz/make_corpus.sh OUT_FOLDER [FOLDERPACK_TOOL]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:?usage: fuzz/make_corpus.sh OUT_FOLDER [FOLDERPACK_TOOL]}
tool=${2:-$root/build/tools/folderpack}
if [ ! -x "$tool" ]; then
  # A plain build of the host program, apart from the instrumented fuzz build.
  cmake -S "$root" -B "$root/build-corpus-tool" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLDERPACK_TESTS=OFF >/dev/null
  cmake --build "$root/build-corpus-tool" --target folderpack >/dev/null
  tool=$root/build-corpus-tool/tools/folderpack
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample: a little of everything the extractor meets, kept to a few hundred bytes.
src=$work/src
mkdir -p "$src/sub/deeper" "$src/empty dir"
printf 'hello, world\n' >"$src/a.txt"
: >"$src/empty.txt"
printf 'name with spaces\n' >"$src/sub/with space.txt"
head -c 200 /dev/urandom >"$src/sub/random.bin"
for i in 1 2 3 4 5 6 7 8; do printf 'line %d of a text that compresses well\n' "$i"; done >"$src/sub/deeper/text.txt"
ln -s ../a.txt "$src/sub/link"
src_nolink=$work/src-nolink
cp -r "$src" "$src_nolink" && rm "$src_nolink/sub/link"

have() { command -v "$1" >/dev/null 2>&1; }
"$tool" zip "$src_nolink" "$out/folderpack.zip" >/dev/null
(cd "$src" && zip -qr -X "$out/zip-deflate.zip" .)
(cd "$src" && zip -qr -0 -X "$out/zip-stored.zip" .)
(cd "$src" && zip -qr -D -X "$out/zip-nodirs.zip" .)
(cd "$src" && zip -qr -y "$out/zip-symlink.zip" .)
(cd "$src" && zip -qr -9 -z "$out/zip-comment.zip" . <<<"an archive comment")
have 7z && (cd "$src_nolink" && 7z a -tzip -bd -bso0 "$out/7z.zip" . >/dev/null)
have bsdtar && (cd "$src" && bsdtar --format zip -cf "$out/bsdtar.zip" .)
have bsdtar && (cd "$src" && bsdtar --format zip --options zip:compression=store -cf "$out/bsdtar-stored.zip" .)
have bsdtar && (cd "$src" && bsdtar --format zip --options zip:zip64 -cf "$out/bsdtar-zip64.zip" .)
(cd "$src_nolink" && zip -qr -fz -X "$out/zip-zip64.zip" .)
(cd "$src_nolink" && zip -qr -X - . | cat >"$out/zip-piped.zip")
printf 'from a pipe\n' | zip -q - - | cat >"$out/zip-stdin-piped.zip"

SRC=$src_nolink OUT=$out python3 - <<'PY'
# Python's zipfile: stored, deflated, streamed (data descriptors), and hand-built edge archives.
import io, os, struct, zipfile, zlib

src, out = os.environ["SRC"], os.environ["OUT"]

def add_tree(zf):
    for folder, dirs, files in sorted(os.walk(src)):
        rel = os.path.relpath(folder, src)
        if rel != ".":
            zf.write(folder, rel + "/")
        for name in sorted(files):
            zf.write(os.path.join(folder, name), os.path.normpath(os.path.join(rel, name)))

for label, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(os.path.join(out, "python-%s.zip" % label), "w", method) as zf:
        add_tree(zf)

class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors after each entry."""
    def __init__(self):
        self.data = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.data += b
        return len(b)

stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as zf:
    add_tree(zf)
with open(os.path.join(out, "python-streamed.zip"), "wb") as f:
    f.write(stream.data)
with zipfile.ZipFile(os.path.join(out, "python-zip64.zip"), "w", zipfile.ZIP_DEFLATED) as zf:
    for name, data in (("a.txt", b"hello, world\n"), ("sub/b.txt", b"line of text\n" * 20)):
        with zf.open(name, "w", force_zip64=True) as w:
            w.write(data)

def build(entries, comment=b"", prefix=b""):
    """entries: (name, data, method, flags, external attributes)."""
    body, central = bytearray(prefix), bytearray()
    for name, data, method, flags, external in entries:
        name = name.encode() if isinstance(name, str) else name
        encoded = zlib.compress(data)[2:-4] if method == 8 else data
        crc = zlib.crc32(data)
        offset = len(body) - len(prefix)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x5821, crc,
                            len(encoded), len(data), len(name), 0) + name + encoded
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0x5821,
                               crc, len(encoded), len(data), len(name), 0, 0, 0, 0, external,
                               offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(body) - len(prefix), len(comment)) + comment
    return bytes(body + central + end)

text = b"the quick brown fox jumps over the lazy dog\n" * 4
edge = {
    "empty-archive": build([]),
    # Names the extractor must refuse or keep inside its folder; link and flink are the links
    # the extractor harness places in its destination.
    "traversal": build([("../up.txt", b"x", 0, 0, 0x20), ("..\\up2.txt", b"x", 0, 0, 0x20),
                        ("sub/../../up3.txt", b"x", 0, 0, 0x20), ("/abs.txt", b"x", 0, 0, 0x20),
                        ("C:\\drive.txt", b"x", 0, 0, 0x20), ("\\\\server\\share\\f", b"x", 0, 0, 0x20)]),
    "through-links": build([("link/inside.txt", b"x", 0, 0, 0x20), ("link\\deep\\f.txt", text, 8, 0, 0x20),
                            ("flink", b"overwrite", 0, 0, 0x21), ("up/sentinel/keep.txt", b"y", 0, 0, 0x20),
                            ("rflink", b"z", 8, 0, 0x06), ("dlink", b"d", 0, 0, 0x20),
                            ("ddir/f.txt", b"e", 0, 0, 0x20), ("hlink", text, 8, 0, 0x20)]),
    "dirs-and-attributes": build([("ro/", b"", 0, 0, 0x11), ("ro/file.txt", text, 8, 0, 0x27),
                                  ("hidden.txt", b"h", 0, 0, 0x22), ("./dot/./f.txt", b"d", 0, 0, 0x20)]),
    "prepended-comment": build([("a.txt", text, 8, 0, 0x20), ("b.txt", text, 0, 0, 0x20)],
                               comment=b"PK\x05\x06 fake end inside the comment", prefix=b"MZ" + b"\0" * 30),
    "encrypted-flag": build([("secret.txt", text, 8, 1, 0x20)]),
    "bomb": build([("zeros.bin", b"\0" * 300000, 8, 0, 0x20)]),
}
# Two directory records sharing one entry's bytes, and a record whose sizes lie: the claims a
# small archive needs to unpack into far more data than it holds.
shared = bytearray(build([("a.txt", text, 8, 0, 0x20)]))
cd_start = struct.unpack_from("<I", shared, len(shared) - 6)[0]
cd_size = struct.unpack_from("<I", shared, len(shared) - 10)[0]
record = bytes(shared[cd_start:cd_start + cd_size])
edge["shared-bytes"] = bytes(shared[:cd_start]) + record + record.replace(b"a.txt", b"b.txt") + \
    struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, 2 * cd_size, cd_start, 0)
lying = bytearray(build([("big.txt", text, 8, 0, 0x20)]))
struct.pack_into("<I", lying, 22, 0x7FFFFFFF)
struct.pack_into("<I", lying, lying.find(b"PK\x01\x02") + 24, 0x7FFFFFFF)
edge["size-lies"] = bytes(lying)

def build64(entries, block_sizes=None, end_fields=None, locator_offset=None):
    """ZIP64 throughout: blocks in both headers, a ZIP64 end record and its locator; the keyword
    arguments make the hostile ones (block data sizes, ZIP64 end record fields, locator offset)."""
    body, central = bytearray(), bytearray()
    for i, (name, data) in enumerate(entries):
        name, crc, offset = name.encode(), zlib.crc32(data), len(body)
        local_block = struct.pack("<HHQQ", 1, 16, len(data), len(data))
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x5821, crc, 0xFFFFFFFF,
                            0xFFFFFFFF, len(name), len(local_block)) + name + local_block + data
        size = (block_sizes or {}).get(i, 24)
        block = struct.pack("<HH", 1, size) + struct.pack("<QQQ", len(data), len(data), offset)[:size]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x5821, crc,
                               0xFFFFFFFF, 0xFFFFFFFF, len(name), len(block), 0, 0, 0, 0x20,
                               0xFFFFFFFF) + name + block
    fields = dict(count=len(entries), size=len(central), offset=len(body))
    fields.update(end_fields or {})
    zip64_end = len(body) + len(central)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, fields["count"], fields["count"],
                         fields["size"], fields["offset"])
    locator = struct.pack("<IIQI", 0x07064B50, 0, zip64_end if locator_offset is None else locator_offset, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return bytes(body + central + record + locator + end)

pair = [("a.txt", text), ("b.txt", b"second entry\n")]
edge.update({
    "zip64": build64(pair),
    "zip64-locator-past-end": build64(pair, locator_offset=1 << 40),
    "zip64-locator-at-garbage": build64(pair, locator_offset=3),
    "zip64-count-lies": build64(pair, end_fields=dict(count=1 << 32)),
    "zip64-directory-wraps": build64(pair, end_fields=dict(offset=(1 << 64) - 64)),
    "zip64-block-short": build64(pair, block_sizes={0: 16}),
})
# The first entry's ZIP64 sizes stretched over the second entry's header.
overlap = bytearray(build64(pair))
first_central = overlap.find(b"PK\x01\x02")
struct.pack_into("<QQ", overlap, first_central + 46 + 5 + 4, len(text) + 60, len(text) + 60)
struct.pack_into("<QQ", overlap, 30 + 5 + 4, len(text) + 60, len(text) + 60)
edge["zip64-sizes-overlap"] = bytes(overlap)
for label, data in edge.items():
    with open(os.path.join(out, "edge-%s.zip" % label), "wb") as f:
        f.write(data)
PY
echo "seed corpus: $(ls "$out" | wc -l) archives, $(du -sk "$out" | cut -f1) KiB in $out"

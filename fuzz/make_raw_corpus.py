#!/usr/bin/env python3
"""make_raw_corpus.py: the inflate harness's seeds: raw Deflate streams, from archives and made anew.

    make_raw_corpus.py SEED_FOLDER OUT_FOLDER

Every deflated entry of the archives in SEED_FOLDER (fuzz/make_corpus.sh makes them; our own
tool's archive among them, written by the default engine), streams that zlib writes with every
strategy, and the inputs kept in fuzz/seeds/inflate (findings once mended, copied as they are).
Each seed starts with the two bytes the harness reads as its piece sizes.
"""
import os
import struct
import sys
import zlib


def deflated_entries(data):
    """The compressed bytes of each deflated entry that the archive's directory names."""
    end = data.rfind(b"PK\x05\x06")
    if end < 0 or end + 22 > len(data):
        return
    count, _, offset = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        if offset + 46 > len(data) or data[offset:offset + 4] != b"PK\x01\x02":
            return
        method, = struct.unpack_from("<H", data, offset + 10)
        size, = struct.unpack_from("<I", data, offset + 20)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, offset + 28)
        local, = struct.unpack_from("<I", data, offset + 42)
        offset += 46 + name_len + extra_len + comment_len
        if method != 8 or local + 30 > len(data) or data[local:local + 4] != b"PK\x03\x04":
            continue
        lname, lextra = struct.unpack_from("<HH", data, local + 26)
        start = local + 30 + lname + lextra
        yield data[start:start + size]


def made_streams():
    text = b"".join(b"line %d of a text that compresses, more or less\n" % (i * 7 % 300) for i in range(800))
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(20000))
    for data in (b"", b"a", text, noise, text[:3000] + noise[:3000], b"\0" * 20000):
        for level in (1, 6, 9):
            for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
                packer = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
                yield packer.compress(data) + packer.flush()
        # A stream in several flushed pieces: empty stored blocks between the parts.
        packer = zlib.compressobj(1, zlib.DEFLATED, -15)
        parts = [packer.compress(data[i:i + 5000]) + packer.flush(zlib.Z_SYNC_FLUSH) for i in range(0, len(data), 5000)]
        yield b"".join(parts) + packer.flush()


def main():
    seed, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    streams = []
    for name in sorted(os.listdir(seed)):
        with open(os.path.join(seed, name), "rb") as f:
            streams.extend(deflated_entries(f.read()))
    streams.extend(made_streams())
    unique = sorted(set(streams))
    for index, stream in enumerate(unique):
        # Piece sizes in turn: the reader's (65536 in, 16384 out), middling ones, and small ones
        # that cut symbols and matches anywhere (7 in, 3 out).
        prefix = (b"\x07\x06", b"\x05\x04", b"\x03\x02")[index % 3]
        with open(os.path.join(out, "raw-%03d" % index), "wb") as f:
            f.write(prefix + stream)
    # Harness inputs already, piece sizes and all: the very calls that once went wrong.
    kept = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "inflate")
    for name in sorted(os.listdir(kept)):
        with open(os.path.join(kept, name), "rb") as f, open(os.path.join(out, "kept-" + name), "wb") as g:
            g.write(f.read())
    print("raw seed corpus: %d streams and %d kept inputs in %s" % (len(unique), len(os.listdir(kept)), out))


if __name__ == "__main__":
    main()

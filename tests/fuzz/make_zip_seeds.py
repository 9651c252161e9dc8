#!/usr/bin/env python3
"""Writes the fuzz_zip seeds of every compression method whose header the reader checks before decoding:
Zstandard in each frame-header form, XZ, LZMA and PPMd, each as a plain archive and inside a modpack.

usage: tests/fuzz/make_zip_seeds.py [corpus dir]   (default tests/fuzz/corpus/fuzz_zip)
PPMd needs 7z (Debian's p7zip-full); without it that seed is hand-made from a PPMd header and random bytes.
"""
import io
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_zip")
TEXT = b"".join(b"line %d: the quick brown fox jumps over the lazy dog\n" % i for i in range(40))
INDEX = b'{"formatVersion":1,"game":"minecraft","versionId":"1","name":"Seed","files":[],"dependencies":{"minecraft":"1.20.1"}}'


def raw_zip(entries):
    """entries: (name, method, stored data, unpacked content) -> archive bytes."""
    out, central = bytearray(), bytearray()
    for name, method, data, content in entries:
        name = name.encode()
        crc = zlib.crc32(content)
        fields = struct.pack("<HHHHHIIIHH", 63, 0, method, 0, 0x21, crc, len(data), len(content), len(name), 0)
        offset = len(out)
        out += b"PK\x03\x04" + fields + name + data
        central += b"PK\x01\x02" + struct.pack("<H", 63) + fields + struct.pack("<HHHII", 0, 0, 0, 0, offset) + name
    end = struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + b"PK\x05\x06" + end)


def zstd_raw(header, content):
    """A Zstandard frame: magic, the header from its descriptor byte on, `content` as one raw last block."""
    block = 1 | (len(content) << 3)
    return b"\x28\xb5\x2f\xfd" + header + struct.pack("<I", block)[:3] + content


def zstd_cli(content, *flags):
    return subprocess.run(["zstd", "-q", "-c", *flags], input=content, capture_output=True, check=True).stdout


def xz(content):
    return lzma.compress(content, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, preset=0)


def zip_lzma(content):
    """ZIP's LZMA data: version 9.20, properties size 5, the properties, then the raw LZMA stream."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_LZMA) as z:
        z.writestr("x", content)
    z = zipfile.ZipFile(buf)
    info = z.getinfo("x")
    raw = buf.getvalue()
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    return raw[start:start + info.compress_size]


def ppmd(content):
    seven = shutil.which("7z") or shutil.which("7za")
    if seven:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "x"), "wb") as f:
                f.write(content)
            subprocess.run([seven, "a", "-tzip", "-mm=PPMd", "-mo=6", "-mmem=1m", "x.zip", "x"], cwd=d,
                           capture_output=True, check=True)
            z = zipfile.ZipFile(os.path.join(d, "x.zip"))
            info = z.getinfo("x")
            raw = open(os.path.join(d, "x.zip"), "rb").read()
            name_n, extra_n = struct.unpack_from("<HH", raw, info.header_offset + 26)
            start = info.header_offset + 30 + name_n + extra_n
            return raw[start:start + info.compress_size]
    # order 6, 1 MiB, restore method 0; the rest is noise for the decoder
    return struct.pack("<H", 5 | (0 << 4)) + random.Random(7).randbytes(200)


def main():
    os.makedirs(OUT, exist_ok=True)
    # Zstandard frame headers: a window descriptor, or a single segment sized by a content size of 1, 2, 4 or 8
    # bytes; dictionary id fields of 0, 1, 2 and 4 bytes (id 0: none, so the frames decode); one header cut short.
    zstd = {
        "zstd-window": zstd_raw(b"\x00\x50", TEXT),
        "zstd-window-dict1-size2": zstd_raw(b"\x41\x68\x00" + struct.pack("<H", len(TEXT) - 256), TEXT),
        "zstd-single-size1": zstd_raw(b"\x20" + bytes([200]), TEXT[:200]),
        "zstd-single-size2": zstd_raw(b"\x60" + struct.pack("<H", len(TEXT) - 256), TEXT),
        "zstd-single-dict2-size4": zstd_raw(b"\xa2\x00\x00" + struct.pack("<I", len(TEXT)), TEXT),
        "zstd-single-dict4-size8": zstd_raw(b"\xe3\x00\x00\x00\x00" + struct.pack("<Q", len(TEXT)), TEXT),
        "zstd-single-dict4-size8-cut": b"\x28\xb5\x2f\xfd\xe3\x07\x00\x00\x00\x00\x00",
        "zstd-compressed": zstd_cli(TEXT),
        "zstd-compressed-no-size": zstd_cli(TEXT, "--no-content-size"),
    }
    methods = {**{k: (93, v) for k, v in zstd.items()}, "xz": (95, xz(TEXT)), "lzma": (14, zip_lzma(TEXT)),
               "ppmd": (98, ppmd(TEXT))}
    for name, (method, data) in methods.items():
        content = TEXT[:200] if name == "zstd-single-size1" else TEXT
        with open(os.path.join(OUT, "method-" + name + ".zip"), "wb") as f:
            f.write(raw_zip([("a.txt", method, data, content)]))
        pack = raw_zip([("modrinth.index.json", 0, INDEX, INDEX), ("overrides/config/a.txt", method, data, content),
                        ("overrides/b.txt", 0, b"b", b"b")])
        with open(os.path.join(OUT, "method-" + name + ".mrpack"), "wb") as f:
            f.write(pack)
    # One XZ entry named by three central directory records.
    data = xz(TEXT)
    one = raw_zip([("overrides/x", 95, data, TEXT)])
    local_end = one.index(b"PK\x01\x02")
    record = one[local_end:one.index(b"PK\x05\x06")]
    records = b"".join(record[:46] + b"overrides/" + bytes([ord("x") + i]) for i in range(3))
    end = struct.pack("<HHHHIIH", 0, 0, 3, 3, len(records), local_end, 0)
    with open(os.path.join(OUT, "method-xz-aliased.zip"), "wb") as f:
        f.write(one[:local_end] + records + b"PK\x05\x06" + end)
    print(f"seeds written to {OUT}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the fuzz_zip seeds of every compression method the reader decodes or refuses: stored, Deflate,
Deflate64, BZIP2, Zstandard in each frame-header form (and a legacy frame), XZ, LZMA and PPMd, each as a plain archive
and inside a modpack; and archives whose containers try to hand a decoder more than its limit.

usage: tests/fuzz/make_zip_seeds.py [corpus dir]   (default tests/fuzz/corpus/fuzz_zip)
Deflate64 and PPMd come from 7zz (Debian's 7zip); without it the PPMd seed is hand-made from a PPMd header and
random bytes, and there is no Deflate64 seed.
"""
import bz2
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


def seven_zip_data(content, *flags):
    """The data of one entry written by 7-Zip with `flags`, or None without 7-Zip."""
    seven = shutil.which("7zz") or shutil.which("7z") or shutil.which("7za")
    if not seven:
        return None
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "x"), "wb") as f:
            f.write(content)
        subprocess.run([seven, "a", "-tzip", *flags, "x.zip", "x"], cwd=d, capture_output=True, check=True)
        z = zipfile.ZipFile(os.path.join(d, "x.zip"))
        info = z.getinfo("x")
        raw = open(os.path.join(d, "x.zip"), "rb").read()
        name_n, extra_n = struct.unpack_from("<HH", raw, info.header_offset + 26)
        start = info.header_offset + 30 + name_n + extra_n
        return raw[start:start + info.compress_size]


def ppmd(content):
    data = seven_zip_data(content, "-mm=PPMd", "-mo=6", "-mmem=1m")
    if data is not None:
        return data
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
    zstd["zstd-legacy"] = b"\x27\xb5\x2f\xfd\x00\x88" + b"\x11" * 32
    zstd["zstd-legacy-second"] = zstd_cli(TEXT) + zstd["zstd-legacy"]
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    methods = {**{k: (93, v) for k, v in zstd.items()}, "xz": (95, xz(TEXT)), "lzma": (14, zip_lzma(TEXT)),
               "ppmd": (98, ppmd(TEXT)), "stored": (0, TEXT),
               "deflate": (8, deflater.compress(TEXT) + deflater.flush()), "bzip2": (12, bz2.compress(TEXT))}
    deflate64 = seven_zip_data(TEXT * 8, "-mm=Deflate64")
    if deflate64 is not None:
        methods["deflate64"] = (9, deflate64)
    for name, (method, data) in methods.items():
        content = TEXT[:200] if name == "zstd-single-size1" else TEXT * 8 if name == "deflate64" else TEXT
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
    hostile(data)
    print(f"seeds written to {OUT}")


def xz_block_512m():
    """An XZ stream header and one block header whose LZMA2 filter asks for a 512 MiB dictionary."""
    stream = lzma.compress(b"", format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32)
    header = bytes([2, 0, 0x21, 1, 34, 0, 0, 0])  # size 12 bytes, one filter, LZMA2, dictionary byte 34
    return stream[:12] + header + struct.pack("<I", zlib.crc32(header)) + b"\x5a" * 64


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def hostile(xz_text):
    """Archives built so that a reader of the container apart from the decoder would see less than the decoder gets."""
    first = ("first.txt", 0, b"hello", b"hello")
    big_xz = xz_block_512m()
    zstd_128m = zstd_raw(b"\x00\x88", b"abc")
    plain = raw_zip([first, ("passed/over.bin", 95, big_xz, b"")])
    write("hostile-xz-plain.zip", plain)
    # the directory gives a short compressed size, the local header the real one
    for name, method, data, short in (("xz", 95, big_xz, 12), ("zstd", 93, zstd_128m, 5)):
        z = bytearray(raw_zip([first, ("passed/over.bin", method, data, b"abc")]))
        second = z.index(b"PK\x01\x02", z.index(b"PK\x01\x02") + 4)
        struct.pack_into("<I", z, second + 20, short)
        write(f"hostile-{name}-short-in-directory.zip", bytes(z))
    # one byte in front; the end record claims the directory one byte longer
    z = bytearray(b"#" + plain)
    end = z.rindex(b"PK\x05\x06")
    struct.pack_into("<I", z, end + 12, struct.unpack_from("<I", z, end + 12)[0] + 1)
    write("hostile-xz-directory-one-byte-early.zip", bytes(z))
    # many names of one stored entry, then the XZ record
    one = raw_zip([first, ("passed/over.bin", 95, big_xz, b"")])
    cd = one.index(b"PK\x01\x02")
    records = one[cd:one.index(b"PK\x05\x06")]
    stored_record, xz_record = records[:records.index(b"PK\x01\x02", 4)], records[records.index(b"PK\x01\x02", 4):]
    names = b"".join(stored_record[:28] + struct.pack("<H", 10) + stored_record[30:46] + b"first%05d" % i
                     for i in range(300))
    dir_ = names + xz_record
    write("hostile-xz-behind-aliases.zip",
          one[:cd] + dir_ + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 301, 301, len(dir_), cd, 0))
    # a ZIP64 end record and locator beside an ordinary end record naming only the stored entry
    body, dir64 = one[:cd], records
    dir32 = stored_record
    at32 = len(body)
    at64 = at32 + len(dir32)
    end64 = at64 + len(dir64)
    z64 = (b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, 2, 2, len(dir64), at64)
           + b"PK\x06\x07" + struct.pack("<IQI", 0, end64, 1))
    write("hostile-xz-zip64-beside-zip32.zip", body + dir32 + dir64 + z64 + b"PK\x05\x06"
          + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(dir32), at32, 0))
    # Zstandard: a skippable frame first, or a small frame first
    write("hostile-zstd-skippable-first.zip",
          raw_zip([first, ("passed/over.bin", 93, b"\x50\x2a\x4d\x18" + struct.pack("<I", 4) + b"skip" + zstd_128m, b"")]))
    write("hostile-zstd-small-frame-first.zip",
          raw_zip([first, ("passed/over.bin", 93, zstd_raw(b"\x20\x03", b"abc") + zstd_128m, b"")]))
    # the method's high byte set: 351 is no method, not XZ
    write("hostile-xz-method-351.zip", raw_zip([first, ("passed/over.bin", 95 + 256, big_xz, b"")]))
    # a decoy local header where the directory's search starts, the real one right behind a "PK\6\6" record
    fields = struct.pack("<HHHHHIIIHH", 63, 0, 95, 0, 0x21, zlib.crc32(TEXT), len(xz_text), len(TEXT), 0, 0)
    decoy = b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 63, 0, 95, 0, 0x21, 0, 1, 1, 0, 80)
    record = b"PK\x01\x02" + struct.pack("<H", 0x033F) + fields + struct.pack("<HHHII", 0, 0, 0, 0o100644 << 16, 50)
    body = decoy + record + b"PK\x06\x06" + b"PK\x03\x04" + fields + xz_text
    write("hostile-decoy-behind-zip64-marker.zip",
          body + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(body), 0, 0))
    # one XZ entry named by records of their own compressed sizes
    one = raw_zip([("overrides/x", 95, xz_text, TEXT)])
    cd = one.index(b"PK\x01\x02")
    record = one[cd:one.index(b"PK\x05\x06")]
    size = struct.unpack_from("<I", record, 20)[0]
    records = b"".join(record[:20] + struct.pack("<I", size + i) + record[24:46] + b"overrides/" + bytes([ord("x") + i])
                       for i in range(3))
    write("hostile-xz-aliased-own-sizes.zip",
          one[:cd] + records + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 3, 3, len(records), cd, 0))


if __name__ == "__main__":
    main()

"""content_type.py_detect: the ordered table of known types, the decisions
between formats that share their leading bytes, container inspection (zip
packages, compound files), damaged input and the argument rules."""
import bz2
import gzip
import io
import lzma
import sqlite3
import struct
import tarfile
import uuid
import wave
import zipfile

import pytest

from vesk_nlp_core._native import content_type

detect = content_type.py_detect

UNKNOWN = {"mime_type": "", "extension": "", "group": "unknown"}

WORD = "00020906-0000-0000-c000-000000000046"
EXCEL_5 = "00020810-0000-0000-c000-000000000046"
EXCEL_97 = "00020820-0000-0000-c000-000000000046"
POWERPOINT = "64818d10-4f9b-11cf-86ea-00aa00b929e8"
INSTALLER = "000c1084-0000-0000-c000-000000000046"


# ---- Sample writers ----------------------------------------------------------------

def zip_of(*entries, stream=False):
    """A zip archive of (name, bytes) entries, stored in the given order. With
    `stream` it is written to a stream that cannot seek, so the sizes follow
    each entry's data instead of standing in its local header."""
    buf = io.BytesIO()
    target = buf
    if stream:
        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return buf.write(b)

        target = Unseekable()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def mimetype_zip(mime, *more):
    return zip_of(("mimetype", mime.encode()), *(more or [("content.xml", b"<doc/>")]))


def ooxml(part, first="[Content_Types].xml"):
    entries = [(first, b"<Types/>"), ("_rels/.rels", b"<Relationships/>"), (part, b"<document/>")]
    return zip_of(*entries)


FREESECT, ENDOFCHAIN, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def cfb(clsid, shift=9, directory_sector=1, cut=None):
    """A compound file with one FAT sector (sector 0) and one directory sector
    holding only the root storage, whose class identifier is `clsid`."""
    sector = 1 << shift
    header = bytearray(sector)
    header[0:8] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3 if shift == 9 else 4, 0xFFFE, shift, 6)
    struct.pack_into("<IIIIIII", header, 0x2C, 1, directory_sector, 0, 0x1000, ENDOFCHAIN, 0, ENDOFCHAIN)
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, FREESECT)
    struct.pack_into("<I", header, 0x4C, 0)  # the FAT is sector 0
    fat = bytearray(b"\xff" * sector)
    struct.pack_into("<II", fat, 0, FATSECT, ENDOFCHAIN)
    directory = bytearray(sector)
    name = "Root Entry".encode("utf-16-le") + b"\0\0"
    directory[0:len(name)] = name
    struct.pack_into("<HBB", directory, 0x40, len(name), 5, 1)
    struct.pack_into("<III", directory, 0x44, NOSTREAM, NOSTREAM, NOSTREAM)
    directory[0x50:0x60] = uuid.UUID(clsid).bytes_le
    struct.pack_into("<II", directory, 0x74, ENDOFCHAIN, 0)
    for i in range(1, sector // 128):
        struct.pack_into("<III", directory, 128 * i + 0x44, NOSTREAM, NOSTREAM, NOSTREAM)
    data = bytes(header + fat + directory)
    return data if cut is None else data[:cut]


def pe(characteristics, pe_offset=0x40):
    """A DOS header pointing at a PE header with the given characteristics."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, pe_offset)
    body = bytearray(dos) + bytes(max(0, pe_offset - 64))
    body += b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 0xF0, characteristics)
    return bytes(body)


EXECUTABLE, DLL = 0x0022, 0x2022


def ebml(doctype, before=b""):
    """An EBML header with `before` elements and then the DocType element."""
    body = before + b"\x42\x82" + bytes([0x80 | len(doctype)]) + doctype
    return b"\x1a\x45\xdf\xa3" + bytes([0x80 | len(body)]) + body + b"\x18\x53\x80\x67\x01"


def ogg(packet):
    """An Ogg page whose first packet is `packet`."""
    header = b"OggS\x00\x02" + bytes(8) + struct.pack("<III", 1, 0, 0)
    return header + bytes([1, len(packet)]) + packet


def ftyp(major, *compatible):
    box = major + b"\0\0\0\0" + b"".join(compatible)
    return struct.pack(">I", 8 + len(box)) + b"ftyp" + box + b"\0\0\0\x08mdat"


def ar(first_member):
    name = first_member.ljust(16)
    return b"!<arch>\n" + name + b"0           0     0     100644  4         `\n" + b"2.0\n"


def riff(kind):
    return b"RIFF" + struct.pack("<I", 4 + 8) + kind + b"fmt \0\0\0\0"


def wav_file():
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8)
    return buf.getvalue()


def tar_file():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        info = tarfile.TarInfo("a.txt")
        info.size = 5
        t.addfile(info, io.BytesIO(b"hello"))
    return buf.getvalue()


def sqlite_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("db") / "a.sqlite"
    con = sqlite3.connect(path)
    con.execute("create table t (x)")
    con.commit()
    con.close()
    return path.read_bytes()


def eot_header():
    head = bytearray(82)
    struct.pack_into("<III", head, 0, 82, 0, 0x00020001)
    head[34:36] = b"LP"
    return bytes(head)


def bmp_file():
    return b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) + struct.pack("<IiiHH", 40, 1, 1, 1, 24) + bytes(24)


def pdf_bytes():
    return b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"


# ---- One sample per row -----------------------------------------------------------------

# The second EPUB row repeats the first one's test and can never answer: EPUB
# data always reports through the first (checked below).
ROWS = [
    ("application/wasm", "wasm", "binary", b"\0asm\x01\0\0\0"),
    ("application/x-executable", "elf", "binary", b"\x7fELF\x02\x01\x01\0" + bytes(8)),
    ("application/vnd.microsoft.portable-executable", "exe", "binary", pe(EXECUTABLE)),
    ("application/vnd.microsoft.portable-executable", "dll", "binary", pe(DLL)),
    ("application/java", "class", "binary", b"\xca\xfe\xba\xbe\0\0\0\x34\0\x10"),
    ("application/x-llvm", "bc", "binary", b"BC\xc0\xde\x35\x14\0\0"),
    ("application/x-mach-binary", "mach", "binary", b"\xcf\xfa\xed\xfe\x07\0\0\x01"),
    ("application/vnd.android.dex", "dex", "binary", b"dex\n035\0" + bytes(8)),
    ("application/vnd.android.dey", "dey", "binary", b"dey\n036\0" + bytes(8)),
    ("application/x-x509-ca-cert", "der", "binary", b"\x30\x82\x03\x0a\x30\x82\x01\xf2\xa0\x03"),
    ("application/x-executable", "obj", "binary", b"\x64\x86\x03\0" + bytes(16)),
    ("application/x-x509-ca-cert", "pem", "binary", b"-----BEGIN CERTIFICATE-----\nMIIDCjCCAfKgAwIBAgIU\n"),
    ("application/x-qemu-disk", "qcow2", "binary", b"QFI\xfb\0\0\0\x03" + bytes(8)),
    ("application/epub+zip", "epub", "binary", mimetype_zip("application/epub+zip")),
    ("application/x-mobipocket-ebook", "mobi", "binary", b"A book".ljust(60, b"\0") + b"BOOKMOBI\0\0"),
    ("image/jpeg", "jpg", "image", b"\xff\xd8\xff\xe0\0\x10JFIF\0\x01"),
    ("image/jp2", "jp2", "image", b"\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14ftypjp2 "),
    ("image/png", "png", "image", b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"),
    ("image/gif", "gif", "image", b"GIF89a\x01\0\x01\0"),
    ("image/webp", "webp", "image", riff(b"WEBP")),
    ("image/x-canon-cr2", "cr2", "image", b"II*\0\x10\0\0\0CR\x02\0\0\0\0\0"),
    ("image/tiff", "tif", "image", b"II*\0\x08\0\0\0\0\0"),
    ("image/bmp", "bmp", "image", bmp_file()),
    ("image/vnd.ms-photo", "jxr", "image", b"II\xbc\x01\x20\0\0\0"),
    ("image/vnd.adobe.photoshop", "psd", "image", b"8BPS\0\x01" + bytes(6)),
    ("image/vnd.microsoft.icon", "ico", "image", b"\0\0\1\0\1\0\x10\x10"),
    ("image/heif", "heif", "image", ftyp(b"heic", b"mif1", b"heic")),
    ("image/avif", "avif", "image", ftyp(b"avif", b"avif", b"mif1")),
    ("image/jxl", "jxl", "image", b"\xff\x0a\xfa\x7f"),
    ("image/openraster", "ora", "image", mimetype_zip("image/openraster", ("stack.xml", b"<image/>"))),
    ("image/vnd.djvu", "djvu", "image", b"AT&TFORM\0\0\0\x20DJVUINFO\0\0\0\x0a"),
    ("image/vnd.dwg", "dwg", "image", b"AC1032\0\0\0\0\0\0"),
    ("video/mp4", "mp4", "video", ftyp(b"isom", b"isom", b"mp41")),
    ("video/x-m4v", "m4v", "video", ftyp(b"M4V ", b"M4V ", b"mp42")),
    ("video/x-matroska", "mkv", "video", ebml(b"matroska")),
    ("video/webm", "webm", "video", ebml(b"webm")),
    ("video/quicktime", "mov", "video", ftyp(b"qt  ", b"qt  ")),
    ("video/x-msvideo", "avi", "video", riff(b"AVI ")),
    ("video/x-ms-wmv", "wmv", "video",
     bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c") + bytes(8)),
    ("video/mpeg", "mpg", "video", b"\0\0\1\xba\x44\0\x04\0"),
    ("video/x-flv", "flv", "video", b"FLV\x01\x05\0\0\0\x09"),
    ("audio/midi", "midi", "audio", b"MThd\0\0\0\x06\0\x01"),
    ("audio/mpeg", "mp3", "audio", b"ID3\x04\0\0\0\0\0\x10"),
    ("audio/m4a", "m4a", "audio", ftyp(b"M4A ", b"M4A ", b"isom")),
    ("audio/opus", "opus", "audio", ogg(b"OpusHead\x01\x02")),
    ("audio/ogg", "ogg", "audio", ogg(b"\x01vorbis\0\0\0\0")),
    ("audio/x-flac", "flac", "audio", b"fLaC\0\0\0\x22"),
    ("audio/x-wav", "wav", "audio", wav_file()),
    ("audio/amr", "amr", "audio", b"#!AMR\n\x3c"),
    ("audio/aac", "aac", "audio", b"\xff\xf1\x50\x80\x02\x1f\xfc"),
    ("audio/x-aiff", "aiff", "audio", b"FORM\0\0\0\x2eAIFFCOMM"),
    ("audio/x-dsf", "dsf", "audio", b"DSD \x1c\0\0\0"),
    ("audio/x-ape", "ape", "audio", b"MAC \x96\x0f\0\0"),
    ("application/font-woff", "woff", "binary", b"wOFF\0\x01\0\0"),
    ("application/font-woff", "woff2", "binary", b"wOF2\0\x01\0\0"),
    ("application/font-sfnt", "ttf", "binary", b"\0\1\0\0\0\x0c\0\x80"),
    ("application/font-sfnt", "otf", "binary", b"OTTO\0\x0c\0\x80"),
    ("application/msword", "doc", "office-doc", cfb(WORD)),
    ("application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", "office-docx",
     ooxml("word/document.xml")),
    ("application/vnd.ms-excel", "xls", "office-xls", cfb(EXCEL_97)),
    ("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", "office-xlsx",
     ooxml("xl/workbook.xml")),
    ("application/vnd.ms-powerpoint", "ppt", "office-ppt", cfb(POWERPOINT)),
    ("application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", "office-pptx",
     ooxml("ppt/presentation.xml")),
    ("application/vnd.oasis.opendocument.text", "odt", "binary",
     mimetype_zip("application/vnd.oasis.opendocument.text")),
    ("application/vnd.oasis.opendocument.spreadsheet", "ods", "binary",
     mimetype_zip("application/vnd.oasis.opendocument.spreadsheet")),
    ("application/vnd.oasis.opendocument.presentation", "odp", "binary",
     mimetype_zip("application/vnd.oasis.opendocument.presentation")),
    ("application/zip", "zip", "archive", zip_of(("a.txt", b"alpha"), ("b/c.txt", b"gamma"))),
    ("application/x-tar", "tar", "archive", tar_file()),
    ("application/x-par2", "par2", "binary", b"PAR2\0PKT\x40\0\0\0"),
    ("application/vnd.rar", "rar", "archive", b"Rar!\x1a\x07\x01\0\x33\x92"),
    ("application/gzip", "gz", "archive", gzip.compress(b"hello")),
    ("application/x-bzip2", "bz2", "archive", bz2.compress(b"hello")),
    ("application/vnd.bzip3", "bz3", "binary", b"BZ3v1\0\0\x10\0"),
    ("application/x-7z-compressed", "7z", "archive", b"7z\xbc\xaf\x27\x1c\0\x04"),
    ("application/x-xz", "xz", "archive", lzma.compress(b"hello")),
    ("application/pdf", "pdf", "pdf", pdf_bytes()),
    ("application/x-shockwave-flash", "swf", "binary", b"CWS\x0a\0\0\0\0"),
    ("application/rtf", "rtf", "binary", b"{\\rtf1\\ansi Hello}"),
    ("application/octet-stream", "eot", "binary", eot_header()),
    ("application/postscript", "ps", "binary", b"%!PS-Adobe-3.0\n%%Pages: 1\n"),
    ("application/vnd.sqlite3", "sqlite", "binary", None),  # written by sqlite3 in the test
    ("application/x-nintendo-nes-rom", "nes", "binary", b"NES\x1a\x02\x01\x01\0"),
    ("application/x-google-chrome-extension", "crx", "binary", b"Cr24\x03\0\0\0"),
    ("application/vnd.ms-cab-compressed", "cab", "binary", b"MSCF\0\0\0\0\x2c\0\0\0"),
    ("application/vnd.debian.binary-package", "deb", "binary", ar(b"debian-binary")),
    ("application/x-unix-archive", "ar", "binary", ar(b"hello.o/")),
    ("application/x-compress", "Z", "binary", b"\x1f\x9d\x90\x68\xca"),
    ("application/x-lzip", "lz", "binary", b"LZIP\x01\x0c\0\x34"),
    ("application/x-rpm", "rpm", "binary", b"\xed\xab\xee\xdb\x03\0\0\0"),
    ("application/dicom", "dcm", "binary", bytes(128) + b"DICM\x02\0"),
    ("application/zstd", "zst", "archive", b"\x28\xb5\x2f\xfd\x24\x05\x29\0\0hello"),
    ("application/x-lz4", "lz4", "binary", b"\x04\x22\x4d\x18\x64\x40\xa7"),
    ("application/x-ole-storage", "msi", "binary", cfb(INSTALLER)),
    ("application/x-cpio", "cpio", "binary", b"070701000000"),
    ("text/html", "html", "html", b"  \n<!doctype html><html><body>x</body></html>"),
    ("text/xml", "xml", "binary", b'<?xml version="1.0"?><a/>'),
    ("text/x-shellscript", "sh", "binary", b"#!/bin/sh\necho hi\n"),
]


@pytest.fixture(scope="module")
def samples(tmp_path_factory):
    out = []
    for mime, ext, group, data in ROWS:
        if ext == "sqlite":
            data = sqlite_file(tmp_path_factory)
        out.append((mime, ext, group, data))
    return out


@pytest.mark.parametrize("index", range(len(ROWS)), ids=[r[1] for r in ROWS])
def test_row(samples, index):
    mime, ext, group, data = samples[index]
    result = detect(data)
    assert result == {"mime_type": mime, "extension": ext, "group": group}
    assert list(result) == ["mime_type", "extension", "group"]


def test_prefixes_of_every_sample_give_a_row_or_unknown(samples):
    """Cutting a file short never reads past its end and never invents a
    type: every prefix reports a row of the table or nothing."""
    known = {(m, e, g) for m, e, g, _ in samples}
    for mime, ext, group, data in samples:
        for n in range(len(data) + 1):
            r = detect(data[:n])
            assert (r["mime_type"], r["extension"], r["group"]) in known or r == UNKNOWN, (ext, n, r)


@pytest.mark.parametrize("data", [b"", b"hello", b"hello world\n", b"#!", b"\0", b"MZ"[:1], b"PK"])
def test_unrecognised_data_is_unknown(data):
    assert detect(data) == UNKNOWN


# ---- Formats that share their leading bytes -------------------------------------------------

SHARED = [
    # PE: the DLL bit of the file header's characteristics.
    ("PE without the DLL bit", pe(EXECUTABLE), "exe"),
    ("PE with the DLL bit", pe(DLL), "dll"),
    ("PE header further out", pe(DLL, pe_offset=0x100), "dll"),
    ("MZ header alone", b"MZ" + bytes(62), "exe"),
    ("PE offset past the end", b"MZ" + bytes(58) + struct.pack("<I", 0xFFFFFFF0), "exe"),
    ("PE header cut before its characteristics", pe(DLL)[:0x40 + 20], "exe"),
    # CA FE BA BE: class version (>= 45) or fat Mach-O architecture count.
    ("class file, Java 8", b"\xca\xfe\xba\xbe\0\0\0\x34", "class"),
    ("class file with a minor version", b"\xca\xfe\xba\xbe\xff\xff\0\x41", "class"),
    ("fat Mach-O, two architectures", b"\xca\xfe\xba\xbe\0\0\0\x02", "mach"),
    ("fat Mach-O, 64-bit", b"\xca\xfe\xba\xbf\0\0\0\x02", "mach"),
    ("thin Mach-O, 32-bit big-endian", b"\xfe\xed\xfa\xce\0\0\0\x12", "mach"),
    ("CA FE BA BE without its next word", b"\xca\xfe\xba\xbe", None),
    # TIFF: Canon raw files name themselves after the header.
    ("TIFF with CR 2", b"II*\0\x10\0\0\0CR\x02\0", "cr2"),
    ("TIFF with CR 3", b"II*\0\x10\0\0\0CR\x03\0", "tif"),
    ("big-endian TIFF", b"MM\0*\0\0\0\x08CR\x02\0", "tif"),
    ("BigTIFF", b"II+\0\x08\0\0\0", "tif"),
    # ISO base media: the major brand; generic image brands ask the compatible ones.
    ("mif1 with heic", ftyp(b"mif1", b"mif1", b"heic"), "heif"),
    ("mif1 with avif", ftyp(b"mif1", b"mif1", b"avif"), "avif"),
    ("msf1 with avis", ftyp(b"msf1", b"avis"), "avif"),
    ("avif brand past the box", ftyp(b"mif1", b"mif1") + b"avif", "heif"),
    ("mp42", ftyp(b"mp42", b"isom"), "mp4"),
    ("dash", ftyp(b"dash", b"iso6"), "mp4"),
    ("M4B audio book", ftyp(b"M4B "), "m4a"),
    ("QuickTime without ftyp", b"\0\0\0\x08wide\0\0\0\x10mdat", "mov"),
    ("3GPP brand", ftyp(b"3gp5", b"3gp5"), None),
    # Matroska and WebM: the EBML header's DocType.
    ("DocType after other header elements", ebml(b"webm", before=b"\x42\x86\x81\x01\x42\xf7\x81\x01"), "webm"),
    ("DocType padded with NUL", ebml(b"matroska\0\0"), "mkv"),
    ("another EBML document", ebml(b"other"), None),
    ("EBML header without DocType", b"\x1a\x45\xdf\xa3\x84\x42\x86\x81\x01", None),
    ("DocType size past the header", b"\x1a\x45\xdf\xa3\x84\x42\x82\x88matroska", None),
    ("EBML header cut inside DocType", ebml(b"matroska")[:12], None),
    # Ogg: the first packet.
    ("Opus head after a longer segment table", b"OggS\0\x02" + bytes(20) + b"\x03\x13\0\0" + b"OpusHead", "opus"),
    ("segment table past the end", b"OggS\0\x02" + bytes(20) + b"\xff", "ogg"),
    # ar: Debian packages start with the debian-binary member.
    ("GNU member name", ar(b"debian-binary/"), "deb"),
    ("debian-binary as a longer name", ar(b"debian-binaryx"), "ar"),
    # MPEG audio: Layer III frames against ADTS (layer 0).
    ("MPEG-1 Layer III frame", b"\xff\xfb\x90\x64", "mp3"),
    ("MPEG-2 Layer III frame", b"\xff\xf3\x44\xc4", "mp3"),
    ("ADTS without CRC", b"\xff\xf1\x50\x80", "aac"),
    ("ADTS with CRC", b"\xff\xf0\x50\x80", "aac"),
    ("Layer II frame", b"\xff\xfd\x90\x64", None),
    ("Layer III, reserved sample rate", b"\xff\xfb\x9c\x64", None),
    ("ADIF header", b"ADIF\0\0", "aac"),
    # 00 00 00 0C: JPEG 2000 and JPEG XL signature boxes.
    ("JPEG XL container", b"\0\0\0\x0cJXL \r\n\x87\n", "jxl"),
    # zip with a mimetype entry.
    ("OpenRaster", mimetype_zip("image/openraster"), "ora"),
    ("unknown mimetype in a zip", mimetype_zip("application/x-other"), "zip"),
    ("spanned-archive marker", b"PK00PK\x03\x04" + bytes(26), "zip"),
    ("end of central directory only", b"PK\x05\x06" + bytes(18), "zip"),
    ("PK00 without local header", b"PK00" + bytes(8), None),
    # 00 00 01: icons against MPEG streams.
    ("MPEG video sequence header", b"\0\0\1\xb3\x14\0\xf0", "mpg"),
    # RAR 1.5 to 4 and 5.
    ("RAR 4", b"Rar!\x1a\x07\0\xcf\x90", "rar"),
    # Bitmaps: the reserved words after "BM" keep text out.
    ("text starting with BM", b"BMW and others", None),
    ("gzip with another method", b"\x1f\x8b\x07\0", None),
]


@pytest.mark.parametrize("name,data,ext", SHARED, ids=[s[0] for s in SHARED])
def test_shared_magic(name, data, ext):
    assert detect(data)["extension"] == (ext or "")


def test_epub_reports_through_its_first_row():
    r = detect(mimetype_zip("application/epub+zip", ("META-INF/container.xml", b"<container/>")))
    assert r == {"mime_type": "application/epub+zip", "extension": "epub", "group": "binary"}


# ---- Office Open XML packages -----------------------------------------------------------

def filler(n):
    return b"x" * n


OOXML = [
    ("first entry under word/", zip_of(("word/document.xml", b"<d/>"), ("[Content_Types].xml", b"<T/>")), "docx"),
    ("third entry under xl/", ooxml("xl/workbook.xml"), "xlsx"),
        ("fourth entry decides",
     zip_of(("[Content_Types].xml", b"<Types/>"), ("_rels/.rels", b"<R/>"), ("docProps/core.xml", b"<coreProperties/>"),
            ("ppt/presentation.xml", b"<p/>")), "pptx"),
    ("third entry decides before the fourth",
     zip_of(("[Content_Types].xml", b"<Types/>"), ("_rels/.rels", b"<R/>"), ("xl/workbook.xml", b"<w/>"),
            ("word/document.xml", b"<d/>")), "xlsx"),
    ("no entry decides",
     zip_of(("[Content_Types].xml", b"<Types/>"), ("_rels/.rels", b"<R/>"), ("a.txt", filler(40)),
            ("b.txt", b"b"), ("word/document.xml", b"<d/>")), "zip"),
    ("first entry not a package part", zip_of(("readme.txt", b"r"), ("x", b"x"), ("word/document.xml", b"<d/>")),
     "zip"),
    ("sizes after the data", zip_of(("[Content_Types].xml", b"<Types/>"), ("_rels/.rels", b"<R/>"),
                                    ("word/document.xml", b"<d/>"), stream=True), "docx"),
    # The third header must lie within 6000 bytes of where its search starts,
    # 30 bytes past the second header: 30 + name + data of the second entry.
    ("third header at the end of the scan window",
     zip_of(("[Content_Types].xml", b"<T/>"), ("_rels/.rels", filler(5996 - 11)), ("word/d.xml", b"<d/>")), "docx"),
    ("third header past the scan window",
     zip_of(("[Content_Types].xml", b"<T/>"), ("_rels/.rels", filler(5997 - 11)), ("word/d.xml", b"<d/>")), "zip"),
]


@pytest.mark.parametrize("name,data,ext", OOXML, ids=[c[0] for c in OOXML])
def test_office_open_xml(name, data, ext):
    assert detect(data)["extension"] == ext


def test_first_scan_starts_after_a_content_types_entry():
    """The first header scan starts 49 bytes plus the first entry's size in:
    just past the data of a first entry named "[Content_Types].xml". After
    a shorter first name it starts inside the second header and skips it, so
    the entries taken for the third and fourth are one further on."""
    parts = [("_rels/.rels", b"<R/>"), ("docProps/app.xml", b"<Properties/>"), ("a.txt", b"a" * 24),
             ("xl/workbook.xml", b"<w/>")]
    assert detect(zip_of(("[Content_Types].xml", b"<T/>"), *parts))["extension"] == "zip"
    assert detect(zip_of(("docProps/core.xml", b"<core/>"), *parts))["extension"] == "xlsx"


# ---- Compound files -----------------------------------------------------------------------

CFB = [
    ("Word", cfb(WORD), "doc"),
    ("Excel 5", cfb(EXCEL_5), "xls"),
    ("Excel 97", cfb(EXCEL_97), "xls"),
    ("PowerPoint", cfb(POWERPOINT), "ppt"),
    ("4096-byte sectors", cfb(WORD, shift=12), "doc"),
    ("another class", cfb(INSTALLER), "msi"),
    ("no class", cfb("00000000-0000-0000-0000-000000000000"), "msi"),
    ("shorter than a header", cfb(WORD, cut=511), "msi"),
    ("header only", cfb(WORD, cut=512), "msi"),
    ("root entry cut short", cfb(WORD, cut=1024 + 127), "msi"),
    ("root entry complete", cfb(WORD, cut=1024 + 128), "doc"),
    ("directory sector past the end", cfb(WORD, directory_sector=7), "msi"),
    ("directory at end of chain", cfb(WORD, directory_sector=ENDOFCHAIN), "msi"),
    ("directory at free sector", cfb(WORD, directory_sector=FREESECT), "msi"),
    ("signature alone", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "msi"),
]


@pytest.mark.parametrize("name,data,ext", CFB, ids=[c[0] for c in CFB])
def test_compound_files(name, data, ext):
    assert detect(data)["extension"] == ext


def test_compound_file_sector_size_must_be_valid():
    data = bytearray(cfb(WORD))
    struct.pack_into("<H", data, 0x1E, 10)  # 1024-byte sectors do not exist
    assert detect(bytes(data))["extension"] == "msi"
    struct.pack_into("<H", data, 0x1E, 0xFFFF)
    assert detect(bytes(data))["extension"] == "msi"


# ---- Text formats ---------------------------------------------------------------------------

TEXT = [
    (b"<!DOCTYPE HTML PUBLIC>", "html"),
    (b"\t\n\x0c\r <title>x</title>", "html"),
    (b"<p>para", "html"),
    (b"<b class=x>", "html"),
    (b"<BR>", "html"),
    (b"<!-- note -->", "html"),
    (b"<h1>", "html"),
    (b"<h2>", ""),
    (b"<bx>", ""),
    (b"<html", ""),
    (b"\x0b<html>", ""),
    (b"\xef\xbb\xbf<html>", ""),
    (b"<?xml version='1.0'?>", "xml"),
    (b"<?XML", "xml"),
    (b"\xef\xbb\xbf<?xml", "xml"),
    (b"  \xff\xfe\n<?xml", "xml"),
    (b"<? xml", ""),
    (b"#!/usr/bin/env python3\n", "sh"),
    (b"#!a", "sh"),
    (b"#!AMR-WB\n", "amr"),
    (b"%!PS", "ps"),
    (b"%PDF", "pdf"),
    (b"%PD", ""),
]


@pytest.mark.parametrize("data,ext", TEXT, ids=[repr(t[0]) for t in TEXT])
def test_text_formats(data, ext):
    assert detect(data)["extension"] == ext


# ---- Arguments ------------------------------------------------------------------------------

class BytesSubclass(bytes):
    pass


def test_bytes_subclass_is_accepted():
    assert detect(BytesSubclass(pdf_bytes())) == {"mime_type": "application/pdf", "extension": "pdf",
                                                  "group": "pdf"}


@pytest.mark.parametrize("arg,type_name", [
    (bytearray(pdf_bytes()), "bytearray"),
    (memoryview(pdf_bytes()), "memoryview"),
    ("%PDF-1.7", "str"),
])
def test_only_bytes_are_accepted(arg, type_name):
    with pytest.raises(TypeError) as e:
        detect(arg)
    assert str(e.value) == f"'{type_name}' object is not an instance of 'bytes'"
    assert e.value.__notes__ == ["while processing 'data'"]


def test_none_and_missing_argument():
    with pytest.raises(TypeError) as e:
        detect(None)
    assert str(e.value) == "'None' is not an instance of 'bytes'"
    with pytest.raises(TypeError) as e:
        detect()
    assert str(e.value) == "py_detect() missing 1 required positional argument: 'data'"
    assert detect(data=b"%PDF-1.4")["extension"] == "pdf"


def test_results_are_new_dicts():
    a, b = detect(b"%PDF-1.4"), detect(b"%PDF-1.4")
    a["group"] = "changed"
    assert b["group"] == "pdf"

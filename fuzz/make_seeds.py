#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/<target>/) and the dictionaries (fuzz/dict/).

Seeds are in the byte form each target reads (see the comment at the top of each target):
the demo installation's UTF-16 files as they are on disk, and short texts in the style of the
unit tests, mostly as UTF-8 so that the fuzzer mutates characters rather than byte pairs.

Run from anywhere: python3 fuzz/make_seeds.py. It rewrites only fuzz/corpus and fuzz/dict and
writes the same bytes on every run.
"""

import hashlib
import json
import shutil
import struct
from pathlib import Path

FUZZ = Path(__file__).resolve().parent
DEMO = FUZZ.parent / "examples" / "demo-msts"

UTF16 = b"\x00"  # first byte of a target that reads either form
UTF8 = b"\x01"

GLOBAL_HEADER = "SIMISA@@@@@@@@@@JINX0F0t______\r\n\r\n"
LOCAL_HEADER = "SIMISA@@@@@@@@@@JINX0T0t______\r\n\r\n"
WORLD_HEADER = "SIMISA@@@@@@@@@@JINX0w0t______\r\n\r\n"
ROUTE_HEADER = "SIMISA@@@@@@@@@@JINX0r1t______\r\n\r\n"


def crlf(text):
    return text.replace("\n", "\r\n")


def utf8(text):
    return UTF8 + text.encode("utf-8")


def utf16(text):
    return UTF16 + b"\xff\xfe" + text.encode("utf-16-le")


def demo(relative):
    """A demo file as it is on disk: byte-order mark and UTF-16 LE."""
    return (DEMO / relative).read_bytes()


def int32(value):
    return struct.pack("<i", value)


def number_seeds():
    texts = {
        "plain": "40000", "blank-then-crlf": " 40\r\n", "blank-inside-digits": "1 2)",
        "tabs-and-line-feeds": "\t\n 7\t\n8", "carriage-return-ends": "1\r2",
        "bracket-alone": ")", "negative": " -0.25 )", "later-group-joins": "-0.25 100",
        "plus": "+5", "sign-alone": "- x", "point-first": ".5", "exponent": "1.5E3",
        "d-exponent": "2d-2", "exponent-without-digits": "3e)", "denormal": "5.19882e-43",
        "unsigned-32": "4294967295\r\n0", "hexadecimal": "&H1f", "octal": "&o17",
        "ampersand-alone": "&X1", "huge": "1e400", "tiny": "1e-400",
        "half-above-int32": "2147483647.5", "half-below-int32": "-2147483648.5",
        "below-denormal": "0.1e-320",
    }
    seeds = {name: utf8(text) for name, text in texts.items()}
    seeds["negative-fraction-utf16"] = utf16(" -38000.5 )")
    seeds["raw-double-half"] = struct.pack("<d", 2.5) + b" 2.5"
    seeds["raw-double-denormal"] = struct.pack("<d", 5e-324) + b"5e-324"
    return seeds


FIND_KEYWORDS = [
    "Build", "TrackSections", "TrackShapes", "TrackShape", "FileName", "SectionCurve",
    "SectionIdx", "TrackPath", "Dyntrack", "TrackObj", "Tr_Worldfile", "Name", "_SKIP", "_INFO",
    "(", ")",
]


def find_seeds():
    def reader(keyword, start, text, form=utf8):
        return bytes([form("")[0], 0x80 | FIND_KEYWORDS.index(keyword), start]) + form(text)[1:]

    def own(length, start, text, form=utf8):
        return bytes([form("")[0], length, start]) + form(text)[1:]

    return {
        "trackshape-in-trackshapes": reader("TrackShape", 0, "TrackShapes ( 5\n\ttrackshape ( 1"),
        "name-inside-filename": reader("Name", 2, "a FileName ( x )"),
        "dyntrack-utf16": reader("Dyntrack", 0, crlf("\tDYNTRACK (\n\t\tUiD ( 9 )\n"), utf16),
        # U+212A KELVIN SIGN folds to "k"; U+017F LONG S folds to "s".
        "kelvin-and-long-s": reader(
            "TrackShape", 1, "Trac\u212aShape \u017fectionIdx TRACK\u212aSHAPE", utf16),
        "own-keyword-mixed-case": own(3, 1, "abcABCabc"),
        "own-keyword-beyond-fast-path": own(
            40, 0, "x" * 39 + "y" + "--" + "X" * 39 + "Y"),
        "own-keyword-non-ascii": own(4, 0, "\u00e9T\u00c9t \u00c9T\u00c9T \u00e9t\u00e9t", utf16),
    }


def name_and_comment_seeds():
    return {
        "quoted-name": utf8(' "Hollow Creek Line" '),
        "quotes-inside": utf8('  A "1" t10m Strt.s  "'),
        "global-head": utf8(crlf(
            "_INFO ( Track section and shape addition, Build 60 )\n"
            "TrackSections ( 40000\n\t_SKIP ( Sections 1 - 6 ( straight ) )\n"
            "\tTrackSection ( 1\n\t\tSectionSize ( 1.5 5 )\n\t)\n)\n")),
        "lower-case-keywords": utf8("a _skip ( b ) c _Info ( d ( e ) ) f"),
        "skip-not-closed": utf8("_SKIP ( a ( b )"),
        "skip-without-bracket": utf8("x _INFO y"),
        "comments-utf16": utf16(crlf("_SKIP ( \u00e9 )\nTrackShapes ( 5 )\n")),
    }


def global_seeds():
    formats_example = GLOBAL_HEADER + crlf(
        "_INFO ( Track section and shape addition, Build 60 )\n"
        "TrackSections ( 40000\n"
        "\t_SKIP ( comment )\n"
        "\tTrackSection ( 1\n\t\tSectionSize ( 1.5 5 )\n\t)\n"
        "\tTrackSection ( 2\n\t\tSectionSize ( 1.5 2.5 )\n\t\tSectionCurve ( 250 -10 )\n\t)\n"
        ")\n"
        "TrackShapes ( 40000\n"
        "\tTrackShape ( 1\n\t\tFileName ( A1t10mStrt.s )\n\t\tNumPaths ( 1 )\n"
        "\t\tSectionIdx ( 1 0 0 0 0 1 )\n\t)\n"
        "\tTrackShape ( 2\n\t\tFileName ( \"A1t250r10d.s\" )\n\t\tNumPaths ( 2 )\n"
        "\t\tMainRoute ( 0 )\n\t\tClearanceDist ( 9 )\n\t\tSectionIdx ( 1 0 0 0 0 2 )\n"
        "\t\tSectionIdx ( 1 4.9 0 0 0 2 )\n\t\tManualJunctionShape ( )\n\t)\n"
        ")\n")
    return {
        "demo-global-utf16": UTF16 + demo("global/tsection.dat"),
        "formats-example": utf8(formats_example),
        "no-build": utf8(
            "  TrackSections ( 12 ) TrackShapes ( &H10 TrackShape ( 3 FileName ( a.s ) ) )  "),
        "build-too-close": utf8("Build)"),
        "shape-without-name": utf8(
            "_INFO ( Build 38 )\nTrackSections ( 5\nTrackShapes ( 6\n"
            "TrackShape ( 1 NumPaths ( 1 ) )\nTrackShape ( 2.5e0 FileName ( x.s ) )\n"),
        "repeated-names-utf16": utf16(
            GLOBAL_HEADER + crlf("TrackSections ( 40000 )\nTrackShapes ( 40000\n"
                                 "\tTrackShape ( 7 FileName ( A1t10mStrt.s ) )\n"
                                 "\tTrackShape ( 104 FileName ( a1t10mstrt.s ) )\n)\n")),
    }


def route_seeds():
    return {
        "demo-hcreek-utf16": UTF16 + demo("routes/HCREEK/HCREEK.trk"),
        "demo-eastfld-utf16": UTF16 + demo("routes/EASTFLD/eastfld.trk"),
        "demo-ridgeway-utf16": UTF16 + demo("routes/RIDGE_V2/Ridgeway.TRK"),
        "name-first": utf8(
            ROUTE_HEADER + crlf('Tr_RouteFile (\n\tName ( "Hollow Creek Line" )\n)\n')),
        "name-inside-word": utf8('RouteName ( "  Ridgeway & Pike " )'),
        "name-not-closed": utf8("Name ( x"),
        "name-empty": utf8("NAME()"),
    }


def system_reg(keys):
    return ("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
            + keys).encode("utf-8")


SIMULATOR_KEY = "[Software\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0] 1700000000\n"
WOW_KEY = ("[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0]"
           " 1700000000\n")


def wine_seeds():
    return {
        "plain-string": system_reg(
            SIMULATOR_KEY + "#time=1da1c2e3f4a5b60\n"
            '"Path"="C:\\\\Program Files\\\\Microsoft Games\\\\Train Simulator"\n'
            '"Version"="1.0"\n'),
        "wow-escapes": system_reg(
            WOW_KEY + '"Path"="D:\\\\Games\\\\\\"MSTS\\"\\\\ \\x00e9\\xe9\\101\\t"\n'),
        "expandable": system_reg(
            SIMULATOR_KEY + '"Path"=str(2):"%ProgramFiles%\\\\Microsoft Games"\n'),
        "hex-continued": system_reg(
            SIMULATOR_KEY + '"Path"=hex:43,3a,5c,4d,\\\n  53,54,53\n"Version"="1.0"\n'),
        "hex2-utf16": system_reg(
            SIMULATOR_KEY + '"Path"=hex(2):43,00,3a,00,5c,00,4d,00,\\\n  53,00,00,00\n'),
        "dword": system_reg(SIMULATOR_KEY + '"Path"=dword:00010203\n'),
        "short-key": system_reg(
            "[K] 1\r\n@=hex(7):41,00,00,00,00,00\r\n\"PATH\"=hex(1):43,00\r\n"),
    }


def local_seeds():
    def seed(form, reserved_sections, reserved_shapes, text):
        encoded = form(text)
        return encoded[:1] + int32(reserved_sections) + int32(reserved_shapes) + encoded[1:]

    def raw(reserved_sections, reserved_shapes, file_bytes):
        return UTF16 + int32(reserved_sections) + int32(reserved_shapes) + file_bytes

    return {
        "demo-hcreek-utf16": raw(40000, 40000, demo("routes/HCREEK/tsection.dat")),
        "demo-hcreek-in-place": raw(38000, 38000, demo("routes/HCREEK/tsection.dat")),
        "both-offsets": seed(utf8, 120, 150, LOCAL_HEADER + crlf(
            "TrackSections ( 2\n\tTrackSection ( SectionCurve ( 0 ) 100 5 0 )\n)\n"
            "SectionIdx ( 2\n\tTrackPath ( 130 2 100 101 )\n\tTrackPath ( 200 1 102 )\n)\n")),
        "odd-spacing": seed(utf8, 120, 150, crlf(
            "SectionCurve ( 0 ) 100 5 0\nsectionIDX ( 4\n"
            "\tTrackPath (\t130  2\t100 101\t)\n\tTrackPath (131 02 102)\n"
            "\tTrackPath (  132   0  )\n\tTrackPath (\n\t\t133 1\n\t\t103\n\t)\n")),
        "one-digit-after-bracket": seed(utf8, 7, 3, crlf(
            "SectionCurve ( 0 ) 5 10 0\nSectionCurve ( 1 )6 -0.25 100\n"
            "SectionIdx ( 1\nTrackPath ( 3 2 5 6 )\n")),
        "fraction-and-huge": seed(utf8, 2147483647, -2147483648, crlf(
            "SectionCurve ( 1 ) 0.5 1 1\nSectionIdx ( 1e400\nTrackPath ( -2.5 1 3 )\n")),
        "no-path-header": seed(utf8, 40000, 40000, "SectionCurve ( 0 ) 1 1 0\n"),
    }


def world_seeds():
    # how: bit 0 into the catalogue; bits 2-3: 0 none, 1 delete, 2 next name, 3 lower case.
    def seed(form, flags, section_offset, shape_offset, how, ids, text):
        encoded = form(text)
        return (bytes([encoded[0] | flags]) + int32(section_offset) + int32(shape_offset)
                + bytes(how) + bytes(ids) + encoded[1:])

    def raw(flags, section_offset, shape_offset, how, ids, file_bytes):
        return (bytes([flags]) + int32(section_offset) + int32(shape_offset) + bytes(how)
                + bytes(ids) + file_bytes)

    all_sections = 2
    no_tables = 4
    small = WORLD_HEADER + crlf(
        "Tr_Worldfile (\n"
        "\tTrackObj (\n\t\tUiD ( 8 )\n\t\tSectionIdx ( 100 )\n\t\tFileName ( X.s )\n\t)\n"
        "\tDyntrack (\n\t\tTrackSections (\n"
        "\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( 0 ) 300 10 0\n\t\t\t)\n"
        "\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( 1 ) 301 -0.25 100\n\t\t\t)\n"
        "\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( 0 ) 4294967295 0 0\n\t\t\t)\n"
        "\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( 1 ) 4294967295 0 0\n\t\t\t)\n"
        "\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( 0 ) 4294967295 0 0\n\t\t\t)\n"
        "\t\t)\n\t\tSectionIdx ( 5 )\n\t\tQDirection ( 0 5.19882e-43 0 0.7 )\n\t)\n"
        "\tTrackObj (\n\t\tSectionIdx ( (5 )\n\t\tFileName ( (x.s )\n"
        "\t\tJNodePosn ( ( 1 ( 2 ) ) 3 )\n\t)\n"
        "\tStatic (\n\t\tFileName ( house1.s )\n\t)\n"
        ")\n")
    closes_early = WORLD_HEADER + crlf(
        "Tr_Worldfile (\n\tTrackObj ( )\n\tTrackObj (\n\t\tSectionIdx ( 5 )\n"
        "\t\tFileName ( y.s )\n\t)\n\tStray (\n\t\tFileName ( z.s )\n\t)\n)\n")
    hcreek = "routes/HCREEK/world/"
    return {
        "demo-dynamic-and-static": raw(all_sections, 2000, 2000, [1, 5, 9, 13], [105, 32, 14, 1],
                                       demo(hcreek + "w-005654+015119.w")),
        "demo-moves-only": raw(0, 2000, 0, [0, 0, 0, 0], [0, 0, 0, 0],
                               demo(hcreek + "w-005655+015119.w")),
        "demo-static-only": raw(all_sections, 0, 0, [1, 1, 4, 0], [26, 25, 0, 0],
                                demo(hcreek + "w-005655+015120.w")),
        "demo-nothing-to-do": raw(0, 0, 0, [1, 1, 1, 1], [1, 2, 3, 4],
                                  demo("routes/RIDGE_V2/world/w-005590+015230.w")),
        "demo-sound-file": raw(all_sections, 1, 1, [0, 0, 0, 0], [0, 0, 0, 0],
                               demo(hcreek + "w-005655+015120.ws")),
        "both-passes-delete": seed(utf8, all_sections, 20, -2, [1, 4, 0, 0], [121, 0, 0, 0],
                                   small),
        "both-passes-no-tables": seed(utf8, all_sections | no_tables, 20, 7, [1, 4, 0, 0],
                                      [121, 0, 0, 0], small),
        "closes-before-id": seed(utf8, all_sections, 0, 0, [4, 0, 0, 0], [0, 0, 0, 0],
                                 closes_early),
        "case-only-transform": seed(utf8, all_sections, 0, 0, [13, 9, 0, 0], [51, 51, 0, 0],
                                    WORLD_HEADER + "Tr_Worldfile ( trackobj ( SECTIONIDX ( 50 ) "
                                    "filename ( a.S ) ) TrackObj ( SectionIdx ( 7 ) FileName ( "
                                    "B.s ) ) )"),
    }


# Keywords for the dictionaries, each written in both forms the targets read.
DICTIONARIES = {
    "number": ["&H", "&O", "E+", "e-", "D", "4294967295", "2147483647.5", "\r", "\t", "\n"],
    "text": ["Build", "TrackSections", "TrackShapes", "TrackShape", "FileName", "SectionCurve",
             "SectionIdx", "TrackPath", "Dyntrack", "TrackObj", "Tr_Worldfile", "Name", "_SKIP",
             "_INFO", "(", ")", "\"", "\r\n", "\t", " -delete-", "4294967295",
             "TrackNodes", "TrackNode", "TrVectorNode", "TrVectorSections", "TrJunctionNode",
             "UiD", "-2147483648",
             "\u212a", "\u017f"],
    "manifest": ["{", "}", "[", "]", ":", ",", "\"", "\\", "\\u0000", "true", "false", "null",
                 "\"route\"", "\"dynamicOnly\"", "\"hash\"", "\"xxh3-128\"", "\"files\"",
                 "\"name\"", "\"written\"", "\"sourceSize\"", "\"sourceModified\"",
                 "\"sourceHash\"", "\"9223372036854775807\"", "\"-1\"", "1e400",
                 "0123456789abcdef0123456789abcdef"],
    "wine": ["WINE REGISTRY Version 2\n", "[K]", "[Software\\\\Microsoft\\\\Microsoft Games\\\\"
             "Train Simulator\\\\1.0]", "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games"
             "\\\\Train Simulator\\\\1.0]", "\"Path\"=", "@=", "str(2):\"", "dword:", "hex:",
             "hex(2):", "hex(7):", "hex(1):", ",\\\n", "\\x", "\\\\", "\\\"", "#time="],
}

def encoding_seeds():
    """A file's bytes in each form that route builders' disks hold it in (no form byte)."""
    world = demo("routes/HCREEK/world/w-005655+015119.w")
    text = world[2:].decode("utf-16-le")
    name = crlf(WORLD_HEADER + "Tr_Worldfile (\n\tTrackObj (\n\t\tFileName ( Brücke.s )\n\t)\n)\n")
    return {
        "utf16-le-mark": world,
        "utf16-le": world[2:],
        "utf16-be-mark": b"\xfe\xff" + text.encode("utf-16-be"),
        "utf16-be": text.encode("utf-16-be"),
        "utf8-lf": text.replace("\r\n", "\n").encode("utf-8"),
        "utf8-mark": b"\xef\xbb\xbf" + name.encode("utf-8"),
        "latin1": name.encode("latin-1"),
        "compressed": b"SIMISA@F\x9a\x02\x00\x00@@@@@@@@\x78\x9c\x0b\xce\xd4\x01\x00\x02",
        "odd-length": world[:101],
    }


def manifest_seeds():
    """Manifests as a check pass writes them beside the work folder, and as a user may edit them."""
    def digest(text):
        return hashlib.md5(text.encode("utf-8")).hexdigest()  # 32 hex digits, as the hashes are

    def entry(name, size=1234, modified=1700000000123):
        return {"name": name, "written": digest("written " + name), "sourceSize": str(size),
                "sourceModified": str(modified), "sourceHash": digest("read " + name)}

    def manifest(files, route="HC", hash_kind="xxh3-128", dynamic_only=True):
        root = {"route": route, "dynamicOnly": dynamic_only, "files": files}
        if hash_kind is not None:
            root["hash"] = hash_kind
        return json.dumps(root, indent=4, sort_keys=True) + "\n"

    two = [entry("tsection.dat"), entry("w-1.w", 99, 1700000000456)]
    return {
        "two-files": utf8(manifest(two)),
        "as-on-disk-utf16": utf16(manifest(two)),
        "overrides-and-database": utf8(manifest(
            [entry("Openrails\\tsection.dat"), entry("HC.tdb", 98000000, -1)],
            route="Pine Vale", dynamic_only=False)),
        "no-files": utf8(manifest([])),
        "older-version": utf8(manifest(two, hash_kind=None)),
        "name-twice": utf8(manifest(two + [entry("w-1.w")])),
        "hash-with-a-blank": utf8(manifest([dict(entry("w-2.w"), written="0123 4567" * 4)])),
    }


def dictionary_entry(data):
    escaped = "".join(chr(b) if 0x20 <= b < 0x7f and b not in b'"\\' else f"\\x{b:02x}"
                      for b in data)
    return f'"{escaped}"'


def write_dictionary(path, words, both_forms):
    lines = ["# Written by make_seeds.py."]
    for word in words:
        lines.append(dictionary_entry(word.encode("utf-8")))
        if both_forms:
            lines.append(dictionary_entry(word.encode("utf-16-le")))
    path.write_text("\n".join(lines) + "\n")


def main():
    corpora = {
        "fuzz_number": number_seeds(),
        "fuzz_find_text": find_seeds(),
        "fuzz_quoted_name_and_comments": name_and_comment_seeds(),
        "fuzz_global_database": global_seeds(),
        "fuzz_route_name": route_seeds(),
        "fuzz_wine_registry": wine_seeds(),
        "fuzz_local_sections": local_seeds(),
        "fuzz_world_file": world_seeds(),
        "fuzz_text_encoding": encoding_seeds(),
        "fuzz_pass_manifest": manifest_seeds(),
    }
    # Only the corpora written here are replaced: fuzz_track_database's seeds are written by
    # hand and kept in the repository as they are.
    corpus_root = FUZZ / "corpus"
    for target, seeds in corpora.items():
        folder = corpus_root / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)

    dict_root = FUZZ / "dict"
    shutil.rmtree(dict_root, ignore_errors=True)
    dict_root.mkdir()
    for name, words in DICTIONARIES.items():
        # The registry file is read as UTF-8 only.
        write_dictionary(dict_root / f"{name}.dict", words, both_forms=name != "wine")


if __name__ == "__main__":
    main()

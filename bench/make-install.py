#!/usr/bin/env python3
"""Write a synthetic MSTS installation for Velmar's benchmark.

Usage:
    python3 bench/make-install.py OUTPUT_FOLDER [options]

The installation is made up, but its files have the form the simulator writes:
UTF-16 little-endian with the byte-order mark FF FE, CR LF line ends, tabs for
indentation, the SIMISA header line and then an empty line. The output is the
same, byte for byte, for the same options and --seed.

What it holds (N = --world-files, R = --routes):

  global/tsection.dat         Build 60, TrackSections ( 40000 and TrackShapes
                              ( 40000, --shapes track shape entries (plus a few
                              repeated names in another letter case, as real
                              databases have) and about half as many sections.
  routes/BENCH                display name "BENCH": a local tsection.dat whose
                              sections and track paths start at --local-base
                              (below the reserved range, so both offsets are
                              not 0), and N world files with TrackObj, Dyntrack
                              and Static, Forest, Signal, Speedpost, Platform
                              and Transfer objects, plus a world sound file
                              (.ws) beside every tenth world file.
                              Its track database BENCH.tdb has a vector node
                              for every TrackObj and Dyntrack of the world
                              files, with an entry for each section they use,
                              named by the world file's tile and the UiD, and
                              a junction after every other vector node.
  routes/R001 ... R(R-1)      small routes "Branch Line 001" ...: a .trk, two
                              tiny world files, every other one a local
                              tsection.dat.
  routes/BENCHHALF            with --half-route: display name "BENCHHALF", hard
                              links (or copies) of the first half of BENCH's
                              world files, in name order, and of its
                              tsection.dat, and BENCHHALF.tdb for their track
                              objects.
  routes/BIGFILE              with --one-file-mb X: display name "BIGFILE", a
                              local tsection.dat and one world file of about X
                              MiB.
  bench-transforms.txt        five shape files of the catalogue that the world
                              files use, one per line as SOURCE<TAB>TARGET, for
                              the five transform rows; one target is -delete-.
  bench-install.json          the options the folder was written with.

In BENCH's world files a share of the TrackObj carry an id other than the
catalogue's (--wrong-id-share), a few name shapes that are not in the
catalogue (--unknown-share), and Dyntrack objects make up --dynamic-share of
all objects. A share of the world files (--clean-share) holds no Dyntrack, no
wrong id and no transform source: a Check leaves those alone and writes all the
others. Sizes are MiB of UTF-16 text (2**20 bytes).

OUTPUT_FOLDER is deleted and written anew, but only when it is empty or holds
a bench-install.json; with --reuse nothing is written when the folder is
complete and was written with the same options by this same script.
"""

import argparse
import hashlib
import json
import math
import multiprocessing
import os
import random
import shutil
import sys
import time
from pathlib import Path

HEADER_GLOBAL_TSECTION = "SIMISA@@@@@@@@@@JINX0F0t______"
HEADER_LOCAL_TSECTION = "SIMISA@@@@@@@@@@JINX0T0t______"
HEADER_WORLD = "SIMISA@@@@@@@@@@JINX0w0t______"
HEADER_ROUTE = "SIMISA@@@@@@@@@@JINX0r1t______"

NL = "\r\n"
UNUSED = 4294967295
MIB = 1 << 20
MARKER = "bench-install.json"
TRANSFORMS = "bench-transforms.txt"
KNOWN_TOP_LEVEL = {"global", "routes", "kelvane", MARKER, TRANSFORMS}

BIG_ROUTE = "BENCH"
HALF_ROUTE = "BENCHHALF"
BIGFILE_ROUTE = "BIGFILE"

# Tile of the first world file; the tiles of a route fill a square, row by row.
TILE_X0 = -5700
TILE_Z0 = 15000


def file_bytes(header, body):
    """The bytes of one simulator text file; body already has CR LF line ends."""
    return b"\xff\xfe" + (header + NL + NL + body).encode("utf-16-le")


def tile_name(index, width):
    x = TILE_X0 + index % width
    z = TILE_Z0 + index // width
    return "w%+07d%+07d" % (x, z), x, z


# ---------------------------------------------------------------------------
# The shape catalogue
# ---------------------------------------------------------------------------

FAMILIES = ["A1t", "A2t", "A3t", "A4t", "A5t", "A6t", "A1tG", "A2tG", "DB1t", "DB2t",
            "NR1t", "NR2t", "US1t", "US2t", "SR1t", "XT1t", "XT2t", "V4t"]
ROAD_FAMILIES = ["R1t", "R2t", "RW1t"]
PACKS = ["", "", "", "", "HC_", "JP2_", "KB_", "NW_", "ST_", "MZ_", "QL_", "OV_", "PR_", "TX_",
         "GB_", "FR_", "IT_", "CZ_", "PL_", "NL_", "SE_", "AT_", "CH_", "NO_", "DK_", "ES_"]
LENGTHS = ["0m5", "1m", "2m5", "5m", "10m", "15m", "20m", "25m", "40m", "50m", "75m", "100m",
           "200m", "250m", "500m"]
RADII = [100, 120, 150, 200, 250, 300, 350, 400, 500, 600, 700, 800, 1000, 1200, 1500, 2000,
         2500, 3000, 4000, 5000, 8000]
DEGREES = [1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 20, 22, 30, 45]
VARIANTS = ["", "", "", "Elv", "Brg", "Cut", "Tun", "Man", "Sdg", "Emb", "Plt", "Ws", "Ss", "Cb"]


def shape_candidate(rng):
    """A made-up track shape file name and the kind of its entry."""
    pack = rng.choice(PACKS)
    roll = rng.random()
    if roll < 0.08:
        family = rng.choice(ROAD_FAMILIES)
        if rng.random() < 0.5:
            return pack + family + rng.choice(LENGTHS) + "Strt.s", "road"
        return pack + "%s%dr%dd.s" % (family, rng.choice(RADII), rng.choice(DEGREES)), "road"
    family = rng.choice(FAMILIES)
    variant = rng.choice(VARIANTS)
    if roll < 0.38:
        kind = "tunnel" if variant == "Tun" else "straight"
        return pack + family + rng.choice(LENGTHS) + "Strt" + variant + ".s", kind
    if roll < 0.78:
        kind = "tunnel" if variant == "Tun" else "curve"
        return pack + "%s%dr%dd%s.s" % (family, rng.choice(RADII), rng.choice(DEGREES),
                                        variant), kind
    if roll < 0.93:
        side = rng.choice(["Lft", "Rgt"])
        return pack + "%sPnt%dd%s%s.s" % (family, rng.choice(DEGREES), side, variant), "points"
    if roll < 0.97:
        return pack + "%sXover%dm%s.s" % (family, rng.choice([4, 5, 6]), variant), "xover"
    return pack + "%sLvlXing%s%s.s" % (family, rng.choice(LENGTHS), variant), "straight"


def make_catalogue(seed, count):
    """count shapes: a list of (id, name, kind), names unique without regard to case."""
    rng = random.Random("%s:catalogue" % seed)
    seen = set()
    shapes = []
    while len(shapes) < count:
        name, kind = shape_candidate(rng)
        if name.lower() in seen:
            # The name space runs out for large catalogues: number the repeat.
            stem = name[:-2]
            name = "%s_%d.s" % (stem, len(shapes))
            if name.lower() in seen:
                continue
        seen.add(name.lower())
        shapes.append((len(shapes) + 1, name, kind))
    return shapes


def global_tsection(seed, shapes):
    rng = random.Random("%s:global" % seed)
    section_count = max(16, len(shapes) // 2)
    parts = [
        "_INFO ( Track section and shape addition, Build 60 )" + NL,
        "_INFO ( Synthetic catalogue of Velmar's benchmark: %d shapes )" % len(shapes) + NL,
        "TrackSections ( 40000" + NL,
        "\t_SKIP ( Sections of straight track come first, then curves )" + NL,
    ]
    for index in range(1, section_count + 1):
        if index % 3:
            parts.append("\tTrackSection ( %d%s\t\tSectionSize ( 1.5 %.6g )%s\t)%s"
                         % (index, NL, rng.uniform(0.5, 500), NL, NL))
        else:
            radius = rng.choice(RADII)
            degrees = rng.choice(DEGREES) * rng.choice([1, -1])
            length = abs(degrees) * math.pi / 180 * radius
            parts.append("\tTrackSection ( %d%s\t\tSectionSize ( 1.5 %.6g )%s"
                         "\t\tSectionCurve ( %d %d )%s\t)%s"
                         % (index, NL, length, NL, radius, degrees, NL, NL))
    parts.append(")" + NL)
    parts.append("TrackShapes ( 40000" + NL)

    def section_idx(sections, offset):
        return "\t\tSectionIdx ( %d %s 0 0 0 %s )%s" % (
            len(sections), offset, " ".join(str(s) for s in sections), NL)

    def some_sections():
        return [rng.randint(1, section_count) for _ in range(rng.choice([1, 1, 1, 2, 2, 3, 5]))]

    for shape_id, name, kind in shapes:
        entry = ["\tTrackShape ( %d%s\t\tFileName ( %s )%s" % (shape_id, NL, name, NL)]
        if kind in ("points", "xover"):
            paths = 2 if kind == "points" else 4
            entry.append("\t\tNumPaths ( %d )%s\t\tMainRoute ( 0 )%s\t\tClearanceDist ( %d )%s"
                         % (paths, NL, NL, rng.choice([9, 12, 15]), NL))
            for path in range(paths):
                entry.append(section_idx(some_sections(), "0" if path % 2 == 0 else "-2.5"))
            if kind == "xover":
                entry.append("\t\tCrossoverShape ( )%s\t\tXoverPts ( 1%s\t\t\tXoverPt ( 0 0 %.6g )"
                             "%s\t\t)%s" % (NL, NL, rng.uniform(5, 20), NL, NL))
            elif rng.random() < 0.3:
                entry.append("\t\tManualJunctionShape ( )" + NL)
        else:
            paths = 2 if "2t" in name else 1
            entry.append("\t\tNumPaths ( %d )%s" % (paths, NL))
            for path in range(paths):
                entry.append(section_idx(some_sections(), "0" if path == 0 else "-2.5"))
            if kind == "tunnel":
                entry.append("\t\tTunnelShape ( )" + NL)
            elif kind == "road":
                entry.append("\t\tRoadShape ( )" + NL)
        entry.append("\t)" + NL)
        parts.append("".join(entry))
    # Repeated names, in another letter case, as in the simulator's own database.
    next_id = len(shapes) + 1
    for repeat in range(max(1, len(shapes) // 5000)):
        _, name, _ = shapes[rng.randrange(len(shapes))]
        parts.append("\tTrackShape ( %d%s\t\tFileName ( %s )%s\t\tNumPaths ( 1 )%s"
                     "%s\t)%s" % (next_id + repeat, NL, name.lower(), NL, NL,
                                  section_idx([1], "0"), NL))
    parts.append("\t_SKIP ( Withdrawn:" + NL + "\t\tTrackShape ( 1 FileName ( gone.s ) )" + NL
                 + "\t)" + NL)
    parts.append(")" + NL)
    return "".join(parts)


# ---------------------------------------------------------------------------
# Route files and local track sections
# ---------------------------------------------------------------------------

def route_file(folder, display_name, description):
    return "".join([
        "Tr_RouteFile (", NL,
        "\tRouteID ( %s )" % folder, NL,
        "\tName ( \"%s\" )" % display_name, NL,
        "\tFileName ( %s )" % folder, NL,
        "\tDescription ( \"%s\" )" % description, NL,
        "\tMaxLineVoltage ( 0 )", NL,
        "\tRouteStart ( %d %d 100.5 -200.25 )" % (TILE_X0, TILE_Z0), NL,
        "\tEnvironment (", NL,
        "\t\tSpringClear ( sun.env )", NL, "\t\tSpringRain ( rain.env )", NL,
        "\t\tSummerClear ( sun.env )", NL, "\t\tSummerRain ( rain.env )", NL,
        "\t\tAutumnClear ( sun.env )", NL, "\t\tAutumnRain ( rain.env )", NL,
        "\t\tWinterClear ( sun.env )", NL, "\t\tWinterSnow ( snow.env )", NL,
        "\t)", NL,
        "\tMilepostUnitsMiles ( )", NL,
        "\tElectrified ( 00000000 )", NL,
        "\tMountains ( 00000001 )", NL,
        "\tOverheadWireHeight ( 6 )", NL,
        "\tSpeedLimit ( 26.8224 )", NL,
        "\tTerrainErrorScale ( 1 )", NL,
        "\tDefaultSignalSMS ( signal.sms )", NL,
        ")", NL,
    ])


def section_values(index):
    """Kind and values of local section number index (0-based): even straight, odd curve."""
    if index % 2 == 0:
        return 0, "%d 0" % (5 + (index * 37) % 196)
    angle = ((index * 53) % 60 - 30) / 100.0 or 0.05
    return 1, "%.6g %d" % (angle, RADII[(index * 7) % len(RADII)])


def local_tsection(base, sections, paths):
    parts = ["TrackSections ( %d" % (base + sections), NL]
    for index in range(sections):
        kind, values = section_values(index)
        parts.append("\tTrackSection ( SectionCurve ( %d ) %d %s )%s"
                     % (kind, base + index, values, NL))
    parts.append(")" + NL)
    parts.append("SectionIdx ( %d" % paths + NL)
    cursor = 0
    for path in range(paths):
        count = 1 + path % 3
        members = []
        for _ in range(count):
            members.append(str(base + cursor % sections))
            cursor += 1
        parts.append("\tTrackPath ( %d %d %s )%s" % (base + path, count, " ".join(members), NL))
    parts.append(")" + NL)
    return "".join(parts)


# ---------------------------------------------------------------------------
# World files
# ---------------------------------------------------------------------------

TRACKOBJ = NL.join([
    "\tTrackObj (",
    "\t\tUiD ( %d )",
    "\t\tSectionIdx ( %d )",
    "\t\tElevation ( 0 )",
    "\t\tJNodePosn ( %d %d %.6g %.6g %.6g )",
    "\t\tCollideFlags ( 39 )",
    "\t\tFileName ( %s )",
    "\t\tStaticFlags ( 00200180 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

DYNTRACK_HEAD = NL.join(["\tDyntrack (", "\t\tUiD ( %d )", "\t\tTrackSections (", ""])
DYNTRACK_SLOT = NL.join(["\t\t\tTrackSection (", "\t\t\t\tSectionCurve ( %d ) %s", "\t\t\t)", ""])
DYNTRACK_TAIL = NL.join([
    "\t\t)",
    "\t\tSectionIdx ( %d )",
    "\t\tElevation ( 0 )",
    "\t\tCollideFlags ( 583 )",
    "\t\tStaticFlags ( 00100000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

STATIC = NL.join([
    "\tStatic (",
    "\t\tUiD ( %d )",
    "\t\tFileName ( %s )",
    "\t\tStaticFlags ( 00000000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( %s %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

FOREST = NL.join([
    "\tForest (",
    "\t\tUiD ( %d )",
    "\t\tTreeTexture ( %s )",
    "\t\tScaleRange ( 0.8 1.3 )",
    "\t\tArea ( %d %d )",
    "\t\tPopulation ( %d )",
    "\t\tTreeSize ( 7 14 )",
    "\t\tStaticFlags ( 00000100 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 0 0 1 )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

SIGNAL = NL.join([
    "\tSignal (",
    "\t\tUiD ( %d )",
    "\t\tFileName ( %s )",
    "\t\tStaticFlags ( 00000000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t\tSignalSubObj ( 00000001 )",
    "\t\tSignalUnits ( 1",
    "\t\t\tSignalUnit ( 0",
    "\t\t\t\tTrItemRef ( 0 %d )",
    "\t\t\t)",
    "\t\t)",
    "\t)", ""])

SPEEDPOST = NL.join([
    "\tSpeedpost (",
    "\t\tUiD ( %d )",
    "\t\tSpeed_Digit_Tex ( speeddigits.ace )",
    "\t\tSpeed_Sign_Shape ( 1 0 1.1 0.05 0 )",
    "\t\tSpeed_Text_Size ( 0.18 0.12 0 )",
    "\t\tTrItemIds ( 1",
    "\t\t\tTrItemId ( 0 %d )",
    "\t\t)",
    "\t\tFileName ( %s )",
    "\t\tStaticFlags ( 00000000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

PLATFORM = NL.join([
    "\tPlatform (",
    "\t\tUiD ( %d )",
    "\t\tTrItemIds ( 2",
    "\t\t\tTrItemId ( 0 %d )",
    "\t\t\tTrItemId ( 1 %d )",
    "\t\t)",
    "\t\tStaticFlags ( 00000000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t\tPlatformData ( 00000002 )",
    "\t)", ""])

TRANSFER = NL.join([
    "\tTransfer (",
    "\t\tUiD ( %d )",
    "\t\tWidth ( %.6g )",
    "\t\tHeight ( %.6g )",
    "\t\tFileName ( %s )",
    "\t\tStaticFlags ( 00000000 )",
    "\t\tPosition ( %.6g %.6g %.6g )",
    "\t\tQDirection ( 0 %.6g 0 %.6g )",
    "\t\tVDbId ( 4294967294 )",
    "\t)", ""])

WORLD_TAIL = NL.join([
    "\tViewDbSphere (",
    "\t\tVDbId ( 0 )",
    "\t\tPosition ( 0 0 0 )",
    "\t\tRadius ( 1448.15 )",
    "\t)",
    ")", ""])

STATIC_SHAPES = ["house%d.s" % n for n in range(1, 13)] + [
    "barn1.s", "shed2.s", "church.s", "fence10m.s", "wall20m.s", "lamp_post.s", "tree_oak.s",
    "platform_end.s", "station_small.s", "water_tower.s", "coal_stage.s", "bridge_girder.s",
    "telegraph_pole.s", "hedge25m.s", "footbridge.s", "goods_shed.s", "signal_box.s"]
TREE_TEXTURES = ["pines.ace", "oaks.ace", "birches.ace", "willows.ace", "shrubs.ace"]
SIGNAL_SHAPES = ["sem_home.s", "sem_distant.s", "col_2asp.s", "col_3asp.s", "shunt_disc.s"]
SPEEDPOST_SHAPES = ["milepost.s", "speedboard.s", "whistle_board.s"]
TRANSFER_TEXTURES = ["gravel.ace", "ballast_dirty.ace", "tarmac.ace", "grass_worn.ace"]
UNKNOWN_SHAPES = ["XX_custom_%02d.s" % n for n in range(1, 21)]

OTHER_KINDS = ["static", "forest", "signal", "speedpost", "platform", "transfer"]
OTHER_WEIGHTS = [0.65, 0.12, 0.08, 0.05, 0.03, 0.07]


class WorldContext:
    """What every world file of an installation is made from; set once per worker."""

    def __init__(self, options, used_names, used_ids, cum_weights, sources, catalogue_size):
        self.track_share = options.track_share
        self.dynamic_share = options.dynamic_share
        self.wrong_id_share = options.wrong_id_share
        self.unknown_share = options.unknown_share
        self.local_base = options.local_base
        self.local_sections = options.local_sections
        self.local_paths = options.local_paths
        self.used_names = used_names
        self.used_ids = used_ids
        self.cum_weights = cum_weights
        self.source_slots = {i for i, name in enumerate(used_names) if name in sources}
        # What a world file that a Check leaves alone uses instead of a transform source.
        self.clean_slot = min(set(range(len(used_names))) - self.source_slots, default=0)
        self.catalogue_size = catalogue_size


CONTEXT = None


def set_context(context):
    global CONTEXT
    CONTEXT = context


def dyntrack_slots(rng, ctx):
    """The five section entries of one dynamic track object."""
    used = rng.choices((1, 2, 3), (0.5, 0.35, 0.15))[0]
    first = rng.randrange(2)  # the first used slot: 0 straight or 1 curve
    slots = []
    for slot in range(5):
        kind = slot % 2
        if first <= slot < first + used:
            index = rng.randrange(ctx.local_sections // 2) * 2 + kind
            index = min(index, ctx.local_sections - 1)
            _, values = section_values(index)
            slots.append(DYNTRACK_SLOT % (kind, "%d %s" % (ctx.local_base + index, values)))
        else:
            slots.append(DYNTRACK_SLOT % (kind, "%d 0 0" % UNUSED))
    return "".join(slots)


def world_text(seed, route, index, tile_x, tile_z, objects, clean, entries=None):
    """The text of one world file with about `objects` objects; with `entries`, a list, the
    track database's vector sections of its track objects are appended to it, one list of
    (section, shape, uid) per object."""
    ctx = CONTEXT
    rng = random.Random("%s:%s:%d" % (seed, route, index))
    rand = rng.random
    uniform = rng.uniform
    track_cut = ctx.track_share
    dynamic_cut = track_cut + (0 if clean else ctx.dynamic_share)
    wrong_share = 0 if clean else ctx.wrong_id_share
    unknown_share = ctx.unknown_share
    # Shapes of all the static track, drawn at once.
    slots = rng.choices(range(len(ctx.used_names)), cum_weights=ctx.cum_weights,
                        k=max(1, int(objects * track_cut * 1.5) + 8))
    slot_at = 0
    others = rng.choices(OTHER_KINDS, OTHER_WEIGHTS, k=objects)
    out = ["Tr_Worldfile (" + NL]
    append = out.append
    uid = 0
    for number in range(objects):
        uid += 1
        roll = rand()
        x = uniform(-1024, 1024)
        y = uniform(20, 900)
        z = uniform(-1024, 1024)
        angle = uniform(-math.pi, math.pi)
        qy = math.sin(angle / 2)
        qw = math.cos(angle / 2)
        if roll < track_cut:
            if slot_at == len(slots):
                slot_at = 0
            slot = slots[slot_at]
            slot_at += 1
            if clean and slot in ctx.source_slots:
                slot = ctx.clean_slot
            name = ctx.used_names[slot]
            shape_id = ctx.used_ids[slot]
            if unknown_share and rand() < unknown_share:
                name = rng.choice(UNKNOWN_SHAPES)
                shape_id = rng.randint(1, 40000)
            elif wrong_share and rand() < wrong_share:
                shape_id = shape_id + rng.randint(1, 300)
            append(TRACKOBJ % (uid, shape_id, tile_x, tile_z, x, y, z, name, x, y, z, qy, qw))
            if entries is not None:
                entries.append([(rng.randint(1, 7000), shape_id, uid)])
        elif roll < dynamic_cut:
            path = rng.randrange(ctx.local_paths)
            if rand() < 0.002:
                path_index = 0  # an oddity of real files, passed through
            else:
                path_index = ctx.local_base + path
            slot_text = dyntrack_slots(rng, ctx)
            append(DYNTRACK_HEAD % uid + slot_text
                   + DYNTRACK_TAIL % (path_index, x, y, z, qy, qw))
            if entries is not None:
                sections = [int(line.split(") ")[1].split()[0]) for line in slot_text.split(NL)
                            if "SectionCurve" in line]
                entries.append([(section, path_index, uid) for section in sections
                                if section != UNUSED])
        else:
            kind = others[number]
            if kind == "static":
                # Now and then a denormal float, as real files have them.
                qx = "5.19882e-43" if rand() < 0.01 else "0"
                append(STATIC % (uid, rng.choice(STATIC_SHAPES), x, y, z, qx, qy, qw))
            elif kind == "forest":
                append(FOREST % (uid, rng.choice(TREE_TEXTURES), rng.randint(20, 200),
                                 rng.randint(20, 200), rng.randint(10, 300), x, y, z))
            elif kind == "signal":
                append(SIGNAL % (uid, rng.choice(SIGNAL_SHAPES), x, y, z, qy, qw,
                                 rng.randint(0, 5000)))
            elif kind == "speedpost":
                append(SPEEDPOST % (uid, rng.randint(0, 5000), rng.choice(SPEEDPOST_SHAPES),
                                    x, y, z, qy, qw))
            elif kind == "platform":
                item = rng.randint(0, 5000)
                append(PLATFORM % (uid, item, item + 1, x, y, z, qy, qw))
            else:
                append(TRANSFER % (uid, uniform(2, 40), uniform(2, 40),
                                   rng.choice(TRANSFER_TEXTURES), x, y, z, qy, qw))
    append("\tVDbIdCount ( 1 )" + NL)
    append(WORLD_TAIL)
    return "".join(out)


def sound_text(index):
    return "".join(["Tr_Worldsoundfile (", NL, "\tSoundsource (", NL,
                    "\t\tPosition ( %d 10 %d )" % (index % 1000, -index % 1000), NL,
                    "\t\tFileName ( creek%d.sms )" % (index % 3), NL, "\t)", NL, ")", NL])


def write_world(task):
    """Worker: write one world file (and its sound file); returns the bytes written and, for
    the large route, the track database's nodes of its track objects."""
    seed, route, index, path, tile_x, tile_z, objects, clean, with_sound = task
    entries = [] if route == BIG_ROUTE else None
    data = file_bytes(HEADER_WORLD, world_text(seed, route, index, tile_x, tile_z, objects, clean,
                                               entries))
    with open(path, "wb") as handle:
        handle.write(data)
    size = len(data)
    if with_sound:
        sound = file_bytes(HEADER_WORLD, sound_text(index))
        with open(path + "s", "wb") as handle:
            handle.write(sound)
        size += len(sound)
    nodes = None
    if entries is not None:
        # A vector node runs over several track objects, as the track between two junctions
        # does.
        lines = [["\t\t\t\t\t%d %d %d %d %d 0 1 00 %d %d 10.5 100.2 -20.7 0 1.57 0"
                  % (section, shape, tile_x, tile_z, uid, tile_x, tile_z)
                  for section, shape, uid in node] for node in entries]
        # Each node also names its first object, for the junction that the database puts
        # after it.
        nodes = [(NL.join(line for node in lines[at:at + 8] for line in node),
                  next(((shape, tile_x, tile_z, uid) for node in entries[at:at + 8]
                        for _, shape, uid in node), None))
                 for at in range(0, len(lines), 8)]
        nodes = [node for node in nodes if node[0]]
    return size, nodes


def track_database(nodes):
    """BENCH.tdb: the vector nodes of the track objects, in world file order, and after every
    other one a junction named by the first object of that node, as points join the track
    between them."""
    out = []
    number = 0
    for index, (node, first) in enumerate(nodes):
        number += 1
        count = node.count(NL) + 1
        out.append("\t\tTrackNode ( %d%s\t\t\tTrVectorNode (%s\t\t\t\tTrVectorSections ( %d%s"
                   % (number, NL, NL, count, NL))
        out.append(node)
        out.append(NL + "\t\t\t\t)" + NL + "\t\t\t)" + NL + "\t\t)" + NL)
        if index % 2 == 1 and first is not None:
            number += 1
            shape, tile_x, tile_z, uid = first
            out.append("\t\tTrackNode ( %d%s\t\t\tTrJunctionNode ( 0 %d 0 )%s"
                       "\t\t\tUiD ( %d %d %d 0 %d %d 10.5 100.2 -20.7 0 1.57 0 )%s"
                       "\t\t\tTrPins ( 1 2%s\t\t\t\tTrPin ( %d 1 )%s\t\t\t\tTrPin ( %d 1 )%s"
                       "\t\t\t\tTrPin ( %d 1 )%s\t\t\t)%s\t\t)%s"
                       % (number, NL, shape, NL, tile_x, tile_z, uid, tile_x, tile_z, NL, NL,
                          number - 1, NL, number + 1, NL, number + 2, NL, NL, NL))
    head = ["TrackDB (", NL, "\tSerial ( 1 )", NL, "\tTrackNodes ( %d" % number, NL]
    tail = ["\t)" + NL + "\tTrItemTable ( 0 )" + NL + ")" + NL]
    return "".join(head + out + tail)


# ---------------------------------------------------------------------------
# The installation
# ---------------------------------------------------------------------------

def write(path, header, body):
    path.parent.mkdir(parents=True, exist_ok=True)
    data = file_bytes(header, body)
    path.write_bytes(data)
    return len(data)


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def prepare_output(root, marker_text, reuse):
    """True when the folder already holds this installation (with --reuse)."""
    marker = root / MARKER
    if root.exists():
        if not root.is_dir():
            sys.exit(f"{root} is not a folder; not touching it")
        if marker.is_file():
            if reuse and marker.read_text(encoding="utf-8") == marker_text:
                return True
            shutil.rmtree(root)
        elif any(root.iterdir()):
            sys.exit(f"{root} is not empty and has no {MARKER}: not touching it")
    root.mkdir(parents=True, exist_ok=True)
    return False


def options_record(options):
    record = {k: v for k, v in sorted(vars(options).items()) if k not in ("output", "reuse",
                                                                          "jobs")}
    source = Path(__file__).read_bytes()
    record["generator"] = hashlib.sha256(source).hexdigest()
    return record


def size_factors(seed, count, spread):
    """count factors of mean 1: file sizes spread like a log-normal, the largest capped."""
    if count == 0:
        return []
    rng = random.Random("%s:sizes" % seed)
    raw = [min(math.exp(spread * rng.gauss(0, 1)), 25.0) for _ in range(count)]
    mean = sum(raw) / count
    return [r / mean for r in raw]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Write a synthetic MSTS installation for Velmar's benchmark.")
    parser.add_argument("output", type=Path, help="folder to write (deleted and written anew)")
    parser.add_argument("--seed", default="1", help="seed of all random choices (default 1)")
    parser.add_argument("--world-files", type=int, default=3000,
                        help="world files of the route BENCH (default 3000)")
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--objects-per-file", type=int,
                      help="mean number of objects per world file of BENCH")
    size.add_argument("--target-mb", type=float,
                      help="total size of BENCH's world files in MiB (default 600)")
    parser.add_argument("--spread", type=float, default=0.8,
                        help="spread of world file sizes, sigma of a log-normal; 0 gives "
                             "equal files (default 0.8)")
    parser.add_argument("--dynamic-share", type=float, default=0.05,
                        help="fraction of objects that are Dyntrack (default 0.05)")
    parser.add_argument("--track-share", type=float, default=0.45,
                        help="fraction of objects that are TrackObj (default 0.45)")
    parser.add_argument("--wrong-id-share", type=float, default=0.3,
                        help="fraction of TrackObj whose id is not the catalogue's (default 0.3)")
    parser.add_argument("--unknown-share", type=float, default=0.005,
                        help="fraction of TrackObj naming a shape not in the catalogue "
                             "(default 0.005)")
    parser.add_argument("--clean-share", type=float, default=0.1,
                        help="fraction of world files that a Check leaves alone (default 0.1)")
    parser.add_argument("--shapes", type=int, default=15000,
                        help="track shapes in global tsection.dat (default 15000)")
    parser.add_argument("--used-shapes", type=int, default=600,
                        help="how many of them the world files use (default 600)")
    parser.add_argument("--routes", type=int, default=4,
                        help="route folders: BENCH and R-1 small ones (default 4); "
                             "BENCHHALF and BIGFILE come on top")
    parser.add_argument("--half-route", action="store_true",
                        help="add the route BENCHHALF: the first half of BENCH's world files")
    parser.add_argument("--one-file-mb", type=float, default=0,
                        help="add the route BIGFILE with one world file of about X MiB")
    parser.add_argument("--local-base", type=int, default=38000,
                        help="first local section and track path index (default 38000)")
    parser.add_argument("--local-sections", type=int, default=1900,
                        help="sections in BENCH's local tsection.dat (default 1900)")
    parser.add_argument("--local-paths", type=int, default=1000,
                        help="track paths in BENCH's local tsection.dat (default 1000)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="worker processes (default: all processors)")
    parser.add_argument("--reuse", action="store_true",
                        help="leave the folder alone when it already holds this installation")
    options = parser.parse_args(argv)
    if options.objects_per_file is None and options.target_mb is None:
        options.target_mb = 600.0
    if options.routes < 1:
        parser.error("--routes must be at least 1")
    if options.world_files < 0 or options.shapes < 10:
        parser.error("--world-files must be 0 or more and --shapes at least 10")
    if options.local_sections < 2 or options.local_paths < 1:
        parser.error("--local-sections must be at least 2 and --local-paths at least 1")
    if options.track_share + options.dynamic_share > 1:
        parser.error("--track-share and --dynamic-share add up to more than 1")
    return options


def main(argv):
    started = time.monotonic()
    options = parse_arguments(argv)
    root = options.output
    marker_text = json.dumps(dict(options_record(options), complete=True), indent=1) + "\n"
    if prepare_output(root, marker_text, options.reuse):
        print(f"{root}: up to date, reused")
        return
    incomplete = json.loads(marker_text)
    incomplete["complete"] = False
    (root / MARKER).write_text(json.dumps(incomplete, indent=1) + "\n", encoding="utf-8")
    seed = options.seed

    # Catalogue, the shapes the world files use, and the transform rows.
    shapes = make_catalogue(seed, options.shapes)
    total = write(root / "global" / "tsection.dat", HEADER_GLOBAL_TSECTION,
                  global_tsection(seed, shapes))
    rng = random.Random("%s:usage" % seed)
    used = rng.sample(shapes, min(options.used_shapes, len(shapes)))
    used_names = [name for _, name, _ in used]
    used_ids = [shape_id for shape_id, _, _ in used]
    weights = [1.0 / (rank + 1) ** 0.8 for rank in range(len(used))]
    cum_weights = []
    running = 0.0
    for weight in weights:
        running += weight
        cum_weights.append(running)
    source_ranks = [r for r in (3, 9, 17, 30, 50) if r < len(used)]
    sources = [used_names[r] for r in source_ranks]
    used_lower = {name.lower() for name in used_names}
    spare = [name for _, name, _ in shapes if name.lower() not in used_lower]
    target_rng = random.Random("%s:targets" % seed)
    targets = [target_rng.choice(spare or used_names) for _ in sources]
    if targets:
        targets[-1] = "-delete-"
    with open(root / TRANSFORMS, "w", encoding="utf-8", newline="\n") as handle:
        for source, target in zip(sources, targets):
            handle.write(f"{source}\t{target}\n")

    context = WorldContext(options, used_names, used_ids, cum_weights, set(sources), len(shapes))
    set_context(context)

    # Calibrate: bytes per object of a world file written with these shares.
    sample_objects = 20000
    sample = len(file_bytes(HEADER_WORLD, world_text(seed, "sample", 0, 0, 0, sample_objects,
                                                     False)))
    bytes_per_object = sample / sample_objects
    files = options.world_files
    if options.objects_per_file is not None:
        mean_objects = options.objects_per_file
    else:
        mean_objects = options.target_mb * MIB / max(files, 1) / bytes_per_object
    factors = size_factors(seed, files, options.spread)
    clean_rng = random.Random("%s:clean" % seed)

    routes = root / "routes"
    tasks = []
    big = routes / BIG_ROUTE
    (big / "world").mkdir(parents=True, exist_ok=True)
    total += write(big / (BIG_ROUTE + ".trk"), HEADER_ROUTE,
                   route_file(BIG_ROUTE, BIG_ROUTE, "The large route of Velmar's benchmark."))
    total += write(big / "tsection.dat", HEADER_LOCAL_TSECTION,
                   local_tsection(options.local_base, options.local_sections,
                                  options.local_paths))
    width = max(1, math.ceil(math.sqrt(files)))
    world_names = []
    for index in range(files):
        name, tile_x, tile_z = tile_name(index, width)
        world_names.append(name)
        objects = max(1, round(mean_objects * factors[index]))
        clean = clean_rng.random() < options.clean_share
        tasks.append((seed, BIG_ROUTE, index, str(big / "world" / (name + ".w")), tile_x, tile_z,
                      objects, clean, index % 10 == 5))

    if options.one_file_mb > 0:
        folder = routes / BIGFILE_ROUTE
        (folder / "world").mkdir(parents=True, exist_ok=True)
        total += write(folder / (BIGFILE_ROUTE + ".trk"), HEADER_ROUTE,
                       route_file(BIGFILE_ROUTE, BIGFILE_ROUTE,
                                  "One very large world file for Velmar's benchmark."))
        total += write(folder / "tsection.dat", HEADER_LOCAL_TSECTION,
                       local_tsection(options.local_base, options.local_sections,
                                      options.local_paths))
        objects = max(1, round(options.one_file_mb * MIB / bytes_per_object))
        name, tile_x, tile_z = tile_name(0, 1)
        # The largest task goes first, so that the others fill the time beside it.
        tasks.insert(0, (seed, BIGFILE_ROUTE, 0, str(folder / "world" / (name + ".w")), tile_x,
                         tile_z, objects, False, False))

    for number in range(1, options.routes):
        folder_name = "R%03d" % number
        display = "Branch Line %03d" % number
        folder = routes / folder_name
        (folder / "world").mkdir(parents=True, exist_ok=True)
        total += write(folder / (folder_name + ".trk"), HEADER_ROUTE,
                       route_file(folder_name, display, "A small route, one of many."))
        if number % 2:
            total += write(folder / "tsection.dat", HEADER_LOCAL_TSECTION,
                           local_tsection(options.local_base, 20, 10))
        for tile in range(2):
            name, tile_x, tile_z = tile_name(tile, 2)
            tasks.append((seed, folder_name, tile, str(folder / "world" / (name + ".w")), tile_x,
                          tile_z, 12, False, False))

    world_bytes = 0
    nodes_of = {}
    jobs = max(1, min(options.jobs, len(tasks)))
    big_world = {p for p in (t[3] for t in tasks if t[1] == BIG_ROUTE)}
    if jobs > 1 and len(tasks) > 1:
        try:
            start = multiprocessing.get_context("fork")
        except ValueError:
            start = multiprocessing.get_context()
        with start.Pool(jobs, set_context, (context,)) as pool:
            for path, (size, nodes) in zip((t[3] for t in tasks),
                                           pool.imap(write_world, tasks, chunksize=4)):
                total += size
                if path in big_world:
                    world_bytes += size
                    nodes_of[path] = nodes
    else:
        for task in tasks:
            size, nodes = write_world(task)
            total += size
            if task[3] in big_world:
                world_bytes += size
                nodes_of[task[3]] = nodes
    all_nodes = [node for path in sorted(nodes_of) for node in nodes_of[path]]
    tdb_bytes = write(big / (BIG_ROUTE + ".tdb"), HEADER_LOCAL_TSECTION, track_database(all_nodes))
    total += tdb_bytes

    if options.half_route:
        folder = routes / HALF_ROUTE
        (folder / "world").mkdir(parents=True, exist_ok=True)
        total += write(folder / (HALF_ROUTE + ".trk"), HEADER_ROUTE,
                       route_file(HALF_ROUTE, HALF_ROUTE, "The first half of BENCH's world files."))
        link_or_copy(big / "tsection.dat", folder / "tsection.dat")
        half_names = sorted(world_names)[: files // 2]
        for name in half_names:
            for suffix in (".w", ".ws"):
                source = big / "world" / (name + suffix)
                if source.exists():
                    link_or_copy(source, folder / "world" / (name + suffix))
        # Its own track database, of its own track objects: the growth with the number of files
        # then compares routes alike in everything but their size.
        half_paths = {str(big / "world" / (name + ".w")) for name in half_names}
        half_nodes = [node for path in sorted(nodes_of) if path in half_paths
                      for node in nodes_of[path]]
        total += write(folder / (HALF_ROUTE + ".tdb"), HEADER_LOCAL_TSECTION,
                       track_database(half_nodes))

    (root / MARKER).write_text(marker_text, encoding="utf-8")
    elapsed = time.monotonic() - started
    print(f"{root}: {len(shapes)} shapes, {options.routes} routes"
          f"{' + ' + HALF_ROUTE if options.half_route else ''}"
          f"{' + ' + BIGFILE_ROUTE if options.one_file_mb > 0 else ''}; "
          f"{BIG_ROUTE}: {files} world files, {world_bytes / MIB:.1f} MiB, "
          f"track database {tdb_bytes / MIB:.1f} MiB; "
          f"{total / MIB:.1f} MiB written in {elapsed:.1f} s")
    print("transforms: " + ", ".join(f"{s} >> {t}" for s, t in zip(sources, targets)))


if __name__ == "__main__":
    main(sys.argv[1:])

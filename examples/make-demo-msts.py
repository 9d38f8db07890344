#!/usr/bin/env python3
"""Write the Velmar demo installation: a small, made-up MSTS root folder.

Usage:
    python3 examples/make-demo-msts.py [OUTPUT_FOLDER]

OUTPUT_FOLDER defaults to the folder "demo-msts" beside this script. It is
deleted and written anew; nothing else is touched. The output is the same,
byte for byte, on every run.

Every simulator file is written the way the simulator writes its text form:
UTF-16 little-endian with the byte-order mark FF FE, CR LF line ends, tabs for
indentation, a header line and then an empty line.

The texts below are kept readable: each level of indentation is written as
four spaces and becomes one tab in the file, and each "\\n" becomes CR LF.

What the installation holds:

  global/tsection.dat   build 60, reserves 40000 sections and 40000 shapes,
                        34 track shape entries (one file name twice, in
                        another letter case; one name in double quotes) and a
                        withdrawn entry inside a _SKIP block.
  routes/HCREEK         "Hollow Creek Line": dynamic track numbered from
                        38000 in its own tsection.dat, three world files (one
                        without dynamic track) and a world sound file.
  routes/EASTFLD        "Eastfield Yard": no tsection.dat of its own, one
                        world file whose track objects are all right.
  routes/RIDGE_V2       "Ridgeway & Pike": one world file, no dynamic track.
"""

import shutil
import sys
from pathlib import Path

HEADER_GLOBAL_TSECTION = "SIMISA@@@@@@@@@@JINX0F0t______"
HEADER_LOCAL_TSECTION = "SIMISA@@@@@@@@@@JINX0T0t______"
HEADER_WORLD = "SIMISA@@@@@@@@@@JINX0w0t______"
HEADER_ROUTE = "SIMISA@@@@@@@@@@JINX0r1t______"

INDENT = "    "  # one level of indentation in the texts below; a tab in the file

# Top-level entries that a regenerated demo folder may hold. "Kelvane" is the
# work folder that Velmar creates under the simulator root when it checks a
# route of the demo.
KNOWN_TOP_LEVEL = {"global", "routes", "kelvane"}


# ---------------------------------------------------------------------------
# global\tsection.dat
# ---------------------------------------------------------------------------

GLOBAL_TSECTION = """\
_INFO ( Track section and shape addition, Build 60 )
_INFO ( Sections and shapes of the Hollow Creek collection )
TrackSections ( 40000
    _SKIP ( Sections 1 - 6 are straight, 7 - 13 curved, 14 - 15 road )
    TrackSection ( 1
        SectionSize ( 1.5 100 )
    )
    TrackSection ( 2
        SectionSize ( 1.5 50 )
    )
    TrackSection ( 3
        SectionSize ( 1.5 25 )
    )
    TrackSection ( 4
        SectionSize ( 1.5 10 )
    )
    TrackSection ( 5
        SectionSize ( 1.5 5 )
    )
    TrackSection ( 6
        SectionSize ( 1.5 2.5 )
    )
    TrackSection ( 7
        SectionSize ( 1.5 21.8166 )
        SectionCurve ( 250 5 )
    )
    TrackSection ( 8
        SectionSize ( 1.5 43.6332 )
        SectionCurve ( 500 5 )
    )
    TrackSection ( 9
        SectionSize ( 1.5 17.4533 )
        SectionCurve ( 1000 1 )
    )
    TrackSection ( 10
        SectionSize ( 1.5 34.9066 )
        SectionCurve ( 2000 1 )
    )
    TrackSection ( 11
        SectionSize ( 1.5 69.8132 )
        SectionCurve ( 4000 1 )
    )
    TrackSection ( 12
        SectionSize ( 1.5 21.8166 )
        SectionCurve ( 250 -5 )
    )
    TrackSection ( 13
        SectionSize ( 1.5 43.6332 )
        SectionCurve ( 500 -5 )
    )
    TrackSection ( 14
        SectionSize ( 6 20 )
    )
    TrackSection ( 15
        SectionSize ( 6 26.1799 )
        SectionCurve ( 100 15 )
    )
)
TrackShapes ( 40000
    TrackShape ( 1
        FileName ( A1t100mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 1 )
    )
    TrackShape ( 2
        FileName ( A1t50mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 2 )
    )
    TrackShape ( 3
        FileName ( A1t25mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 3 )
    )
    TrackShape ( 4
        FileName ( A1t20mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 4 4 )
    )
    TrackShape ( 5
        FileName ( A1t5mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 5 )
    )
    TrackShape ( 6
        FileName ( A1t2m5Strt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 6 )
    )
    TrackShape ( 7
        FileName ( A1t10mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 4 )
    )
    TrackShape ( 8
        FileName ( A1t250r5d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 7 )
    )
    TrackShape ( 9
        FileName ( A1t250r10d.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 7 7 )
    )
    TrackShape ( 10
        FileName ( A1t500r5d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 8 )
    )
    TrackShape ( 11
        FileName ( A1t500r10d.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 8 8 )
    )
    TrackShape ( 12
        FileName ( A1t1000r1d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 9 )
    )
    TrackShape ( 13
        FileName ( A1t1000r2d.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 9 9 )
    )
    TrackShape ( 14
        FileName ( A1t1000r5d.s )
        NumPaths ( 1 )
        SectionIdx ( 5 0 0 0 0 9 9 9 9 9 )
    )
    TrackShape ( 15
        FileName ( A1t2000r1d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 10 )
    )
    TrackShape ( 16
        FileName ( A1t4000r1d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 11 )
    )
    TrackShape ( 17
        FileName ( A1tPnt5dLft.s )
        NumPaths ( 2 )
        MainRoute ( 0 )
        ClearanceDist ( 9 )
        SectionIdx ( 1 0 0 0 0 3 )
        SectionIdx ( 1 0 0 0 0 12 )
    )
    TrackShape ( 18
        FileName ( A1tPnt5dRgt.s )
        NumPaths ( 2 )
        MainRoute ( 0 )
        ClearanceDist ( 9 )
        SectionIdx ( 1 0 0 0 0 3 )
        SectionIdx ( 1 0 0 0 0 7 )
    )
    TrackShape ( 19
        FileName ( A1tPnt10dLft.s )
        NumPaths ( 2 )
        MainRoute ( 0 )
        ClearanceDist ( 12 )
        SectionIdx ( 1 0 0 0 0 2 )
        SectionIdx ( 2 0 0 0 0 12 12 )
    )
    TrackShape ( 20
        FileName ( A1tPnt10dRgt.s )
        NumPaths ( 2 )
        MainRoute ( 0 )
        ClearanceDist ( 12 )
        SectionIdx ( 1 0 0 0 0 2 )
        SectionIdx ( 2 0 0 0 0 7 7 )
    )
    TrackShape ( 21
        FileName ( A1tDiamond10d.s )
        NumPaths ( 2 )
        SectionIdx ( 1 0 0 0 0 3 )
        SectionIdx ( 1 -2.1869 0 0.1913 10 3 )
        CrossoverShape ( )
        XoverPts ( 1
            XoverPt ( 0 0 12.5 )
        )
    )
    TrackShape ( 22
        FileName ( A2t10mStrt.s )
        NumPaths ( 2 )
        SectionIdx ( 1 -2.5 0 0 0 4 )
        SectionIdx ( 1 2.5 0 0 0 4 )
    )
    TrackShape ( 23
        FileName ( A2t100mStrt.s )
        NumPaths ( 2 )
        SectionIdx ( 1 -2.5 0 0 0 1 )
        SectionIdx ( 1 2.5 0 0 0 1 )
    )
    TrackShape ( 24
        FileName ( "A2t500r5d.s" )
        NumPaths ( 2 )
        SectionIdx ( 1 -2.5 0 0 0 8 )
        SectionIdx ( 1 2.5 0 0 0 8 )
    )
    TrackShape ( 25
        FileName ( A2t1000r1d.s )
        NumPaths ( 2 )
        SectionIdx ( 1 -2.5 0 0 0 9 )
        SectionIdx ( 1 2.5 0 0 0 9 )
    )
    TrackShape ( 26
        FileName ( A2t1000r2d.s )
        NumPaths ( 2 )
        SectionIdx ( 2 -2.5 0 0 0 9 9 )
        SectionIdx ( 2 2.5 0 0 0 9 9 )
    )
    TrackShape ( 27
        FileName ( A1t100mTunnel.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 1 )
        TunnelShape ( )
    )
    TrackShape ( 28
        FileName ( A1tLvlXing10m.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 4 )
    )
    TrackShape ( 29
        FileName ( R1t20mStrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 14 )
        RoadShape ( )
    )
    TrackShape ( 30
        FileName ( R1t100r15d.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 15 )
        RoadShape ( )
    )
    _SKIP ( Withdrawn, the shape file was never shipped:
        TrackShape ( 31
            FileName ( A1t30mStrt.s )
            NumPaths ( 1 )
            SectionIdx ( 3 0 0 0 0 4 4 4 )
        )
    )
    TrackShape ( 102
        FileName ( A1t2000r2d.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 10 10 )
    )
    TrackShape ( 103
        FileName ( A1t4000r2d.s )
        NumPaths ( 1 )
        SectionIdx ( 2 0 0 0 0 11 11 )
    )
    TrackShape ( 104
        FileName ( a1t10mstrt.s )
        NumPaths ( 1 )
        SectionIdx ( 1 0 0 0 0 4 )
    )
    TrackShape ( 105
        FileName ( A1tPnt5dLftMan.s )
        NumPaths ( 2 )
        MainRoute ( 0 )
        ClearanceDist ( 9 )
        SectionIdx ( 1 0 0 0 0 3 )
        SectionIdx ( 1 0 0 0 0 12 )
        ManualJunctionShape ( )
    )
)
"""


# ---------------------------------------------------------------------------
# Route HCREEK: "Hollow Creek Line", dynamic track numbered from 38000
# ---------------------------------------------------------------------------

HCREEK_TRK = """\
Tr_RouteFile (
    RouteID ( HCREEK )
    Name ( "Hollow Creek Line" )
    FileName ( HCREEK )
    Description ( "A single-track branch that climbs from the river flats at Millbrook to the quarry sidings at Hollow Creek." )
    MaxLineVoltage ( 0 )
    RouteStart ( -5655 15119 -412.6 -388.2 )
    Environment (
        SpringClear ( sun.env )
        SpringRain ( rain.env )
        SummerClear ( sun.env )
        SummerRain ( rain.env )
        AutumnClear ( sun.env )
        AutumnRain ( rain.env )
        WinterClear ( sun.env )
        WinterSnow ( snow.env )
    )
    MilepostUnitsMiles ( )
    Electrified ( 00000000 )
    Mountains ( 00000001 )
    OverheadWireHeight ( 6 )
    SpeedLimit ( 17.8816 )
    TerrainErrorScale ( 1 )
    DefaultSignalSMS ( signal.sms )
)
"""

HCREEK_TSECTION = """\
TrackSections ( 38006
    TrackSection ( SectionCurve ( 0 ) 38000 10 0 )
    TrackSection ( SectionCurve ( 1 ) 38001 -0.25 100 )
    TrackSection ( SectionCurve ( 0 ) 38002 25 0 )
    TrackSection ( SectionCurve ( 1 ) 38003 0.1 500 )
    TrackSection ( SectionCurve ( 0 ) 38004 40 0 )
    TrackSection ( SectionCurve ( 1 ) 38005 0.05 1000 )
)
SectionIdx ( 3
    TrackPath ( 38000 2 38000 38001 )
    TrackPath ( 38001 1 38002 )
    TrackPath ( 38002 3 38003 38004 38005 )
)
"""

# Station area: static track with right ids, one old id (72 for
# A1t250r10d.s, which the catalogue lists as 9), two dynamic track objects,
# and objects that Velmar never touches. The station house carries a denormal
# float in its direction, as real files sometimes do.
HCREEK_WORLD_1 = """\
Tr_Worldfile (
    TrackObj (
        UiD ( 1 )
        SectionIdx ( 7 )
        Elevation ( 0 )
        JNodePosn ( -5655 15119 -412.6 612.845 -388.2 )
        CollideFlags ( 39 )
        FileName ( A1t10mStrt.s )
        StaticFlags ( 00200180 )
        Position ( -412.6 612.845 -388.2 )
        QDirection ( 0 0.258819 0 0.965926 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 2 )
        SectionIdx ( 19 )
        Elevation ( 0 )
        JNodePosn ( -5655 15119 -407.6 612.845 -379.54 )
        CollideFlags ( 39 )
        FileName ( A1tPnt10dLft.s )
        StaticFlags ( 00200180 )
        Position ( -407.6 612.845 -379.54 )
        QDirection ( 0 0.258819 0 0.965926 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 3 )
        SectionIdx ( 72 )
        Elevation ( 0 )
        JNodePosn ( -5655 15119 -382.6 612.845 -336.24 )
        CollideFlags ( 39 )
        FileName ( A1t250r10d.s )
        StaticFlags ( 00200180 )
        Position ( -382.6 612.845 -336.24 )
        QDirection ( 0 0.258819 0 0.965926 )
        VDbId ( 4294967294 )
    )
    Dyntrack (
        UiD ( 4 )
        TrackSections (
            TrackSection (
                SectionCurve ( 0 ) 38000 10 0
            )
            TrackSection (
                SectionCurve ( 1 ) 38001 -0.25 100
            )
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 1 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
        )
        SectionIdx ( 38000 )
        Elevation ( 0 )
        CollideFlags ( 583 )
        StaticFlags ( 00100000 )
        Position ( -396.06 612.845 -400.71 )
        QDirection ( 0 0.398749 0 0.917060 )
        VDbId ( 4294967294 )
    )
    Dyntrack (
        UiD ( 5 )
        TrackSections (
            TrackSection (
                SectionCurve ( 0 ) 38002 25 0
            )
            TrackSection (
                SectionCurve ( 1 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 1 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
        )
        SectionIdx ( 38001 )
        Elevation ( 0 )
        CollideFlags ( 583 )
        StaticFlags ( 00100000 )
        Position ( -417.6 612.845 -397.86 )
        QDirection ( 0 -0.965926 0 0.258819 )
        VDbId ( 4294967294 )
    )
    Static (
        UiD ( 6 )
        FileName ( hc_stationhouse.s )
        StaticFlags ( 00000000 )
        Position ( -398.2 613.1 -370.4 )
        QDirection ( 0 0.258819 5.19882e-43 0.965926 )
        VDbId ( 4294967294 )
    )
    Signal (
        UiD ( 7 )
        FileName ( hc_semaphore_home.s )
        StaticFlags ( 00000000 )
        Position ( -377.9 612.845 -326.8 )
        QDirection ( 0 0.258819 0 0.965926 )
        VDbId ( 4294967294 )
        SignalSubObj ( 00000001 )
        SignalUnits ( 1
            SignalUnit ( 0
                TrItemRef ( 0 3 )
            )
        )
    )
    Speedpost (
        UiD ( 8 )
        Speed_Digit_Tex ( hc_speeddigits.ace )
        Speed_Sign_Shape ( 1 0 1.1 0.05 0 )
        Speed_Text_Size ( 0.18 0.12 0 )
        TrItemIds ( 2
            TrItemId ( 0 4 )
            TrItemId ( 1 5 )
        )
        FileName ( hc_milepost.s )
        StaticFlags ( 00000000 )
        Position ( -420.3 612.845 -402.5 )
        QDirection ( 0 0.258819 0 0.965926 )
        VDbId ( 4294967294 )
    )
)
"""

# Quarry approach: a track object that still carries the id 104 of the
# lower-case duplicate entry, one whose shape is not in the catalogue, one
# that is right, and a dynamic track object with three of five slots in use.
HCREEK_WORLD_2 = """\
Tr_Worldfile (
    TrackObj (
        UiD ( 1 )
        SectionIdx ( 104 )
        Elevation ( 0 )
        JNodePosn ( -5654 15119 -1010.4 618.2 212.7 )
        CollideFlags ( 39 )
        FileName ( a1t10mstrt.s )
        StaticFlags ( 00200180 )
        Position ( -1010.4 618.2 212.7 )
        QDirection ( 0 0.5 0 0.866025 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 2 )
        SectionIdx ( 31 )
        Elevation ( 0 )
        JNodePosn ( -5654 15119 -1001.74 618.2 217.7 )
        CollideFlags ( 39 )
        FileName ( A1t30mStrt.s )
        StaticFlags ( 00200180 )
        Position ( -1001.74 618.2 217.7 )
        QDirection ( 0 0.5 0 0.866025 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 3 )
        SectionIdx ( 13 )
        Elevation ( 0 )
        JNodePosn ( -5654 15119 -975.76 618.2 232.7 )
        CollideFlags ( 39 )
        FileName ( A1t1000r2d.s )
        StaticFlags ( 00200180 )
        Position ( -975.76 618.2 232.7 )
        QDirection ( 0 0.5 0 0.866025 )
        VDbId ( 4294967294 )
    )
    Dyntrack (
        UiD ( 4 )
        TrackSections (
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
            TrackSection (
                SectionCurve ( 1 ) 38003 0.1 500
            )
            TrackSection (
                SectionCurve ( 0 ) 38004 40 0
            )
            TrackSection (
                SectionCurve ( 1 ) 38005 0.05 1000
            )
            TrackSection (
                SectionCurve ( 0 ) 4294967295 0 0
            )
        )
        SectionIdx ( 38002 )
        Elevation ( 0 )
        CollideFlags ( 583 )
        StaticFlags ( 00100000 )
        Position ( -960.61 618.2 241.45 )
        QDirection ( 0 0.508385 0 0.861130 )
        VDbId ( 4294967294 )
    )
    Forest (
        UiD ( 5 )
        TreeTexture ( hc_pines.ace )
        ScaleRange ( 0.8 1.3 )
        Area ( 140 60 )
        Population ( 180 )
        TreeSize ( 7 14 )
        StaticFlags ( 00000100 )
        Position ( -930 621.5 180 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
    Static (
        UiD ( 6 )
        FileName ( hc_quarry_hopper.s )
        StaticFlags ( 00000000 )
        Position ( -948.3 618.9 262.1 )
        QDirection ( 0 0.5 0 0.866025 )
        VDbId ( 4294967294 )
    )
)
"""

# Creek bridge: static track only, every id right, one shape file of the
# catalogue that is listed there in double quotes.
HCREEK_WORLD_3 = """\
Tr_Worldfile (
    TrackObj (
        UiD ( 1 )
        SectionIdx ( 25 )
        Elevation ( 0 )
        JNodePosn ( -5655 15120 -640.2 604.3 -980.5 )
        CollideFlags ( 39 )
        FileName ( A2t1000r1d.s )
        StaticFlags ( 00200180 )
        Position ( -640.2 604.3 -980.5 )
        QDirection ( 0 0.130526 0 0.991445 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 2 )
        SectionIdx ( 24 )
        Elevation ( 0 )
        JNodePosn ( -5655 15120 -635.68 604.3 -963.65 )
        CollideFlags ( 39 )
        FileName ( A2t500r5d.s )
        StaticFlags ( 00200180 )
        Position ( -635.68 604.3 -963.65 )
        QDirection ( 0 0.139173 0 0.990268 )
        VDbId ( 4294967294 )
    )
    Static (
        UiD ( 3 )
        FileName ( hc_creekbridge.s )
        StaticFlags ( 00000000 )
        Position ( -638.1 603.9 -972.2 )
        QDirection ( 0 0.130526 0 0.991445 )
        VDbId ( 4294967294 )
    )
    Forest (
        UiD ( 4 )
        TreeTexture ( hc_willows.ace )
        ScaleRange ( 0.9 1.2 )
        Area ( 80 40 )
        Population ( 60 )
        TreeSize ( 5 9 )
        StaticFlags ( 00000100 )
        Position ( -600 602 -1000 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
    Speedpost (
        UiD ( 5 )
        Speed_Digit_Tex ( hc_speeddigits.ace )
        Speed_Sign_Shape ( 1 0 1.1 0.05 0 )
        Speed_Text_Size ( 0.18 0.12 0 )
        TrItemIds ( 1
            TrItemId ( 0 9 )
        )
        FileName ( hc_speedboard.s )
        StaticFlags ( 00000000 )
        Position ( -644.9 604.3 -992.1 )
        QDirection ( 0 0.130526 0 0.991445 )
        VDbId ( 4294967294 )
    )
)
"""

# A world sound file beside the world files; its name does not end in .w.
HCREEK_WORLD_SOUND = """\
Tr_Worldsoundfile (
    Soundsource (
        Position ( -638.1 603.9 -972.2 )
        FileName ( hc_creekwater.sms )
    )
)
"""


# ---------------------------------------------------------------------------
# Route EASTFLD: "Eastfield Yard", no dynamic track
# ---------------------------------------------------------------------------

EASTFLD_TRK = """\
Tr_RouteFile (
    RouteID ( EASTFLD )
    Name ( "Eastfield Yard" )
    FileName ( eastfld )
    Description ( "A small freight yard with a fan of sidings, for shunting practice." )
    MaxLineVoltage ( 0 )
    RouteStart ( -5712 14998 212.4 -35.6 )
    MilepostUnitsKilometers ( )
    Electrified ( 00000000 )
    Mountains ( 00000000 )
    OverheadWireHeight ( 6 )
    SpeedLimit ( 8.33333 )
    TerrainErrorScale ( 1 )
)
"""

EASTFLD_WORLD = """\
Tr_Worldfile (
    TrackObj (
        UiD ( 1 )
        SectionIdx ( 18 )
        Elevation ( 0 )
        JNodePosn ( -5712 14998 212.4 41.02 -35.6 )
        CollideFlags ( 39 )
        FileName ( A1tPnt5dRgt.s )
        StaticFlags ( 00200180 )
        Position ( 212.4 41.02 -35.6 )
        QDirection ( 0 0.707107 0 0.707107 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 2 )
        SectionIdx ( 2 )
        Elevation ( 0 )
        JNodePosn ( -5712 14998 237.4 41.02 -35.6 )
        CollideFlags ( 39 )
        FileName ( A1t50mStrt.s )
        StaticFlags ( 00200180 )
        Position ( 237.4 41.02 -35.6 )
        QDirection ( 0 0.707107 0 0.707107 )
        VDbId ( 4294967294 )
    )
)
"""


# ---------------------------------------------------------------------------
# Route RIDGE_V2: "Ridgeway & Pike", route file Ridgeway.TRK, no dynamic track
# ---------------------------------------------------------------------------

RIDGE_TRK = """\
Tr_RouteFile (
    RouteID ( RIDGEWAY )
    Name ( "Ridgeway & Pike" )
    FileName ( Ridgeway )
    Description ( "Double-track main line over the ridge between Ridgeway and Pike Junction, second edition." )
    MaxLineVoltage ( 25000 )
    RouteStart ( -5590 15230 -120.7 455.3 )
    MilepostUnitsMiles ( )
    Electrified ( 00000001 )
    Mountains ( 00000001 )
    OverheadWireHeight ( 5.8 )
    SpeedLimit ( 35.7632 )
    TerrainErrorScale ( 1 )
)
"""

RIDGE_WORLD = """\
Tr_Worldfile (
    TrackObj (
        UiD ( 1 )
        SectionIdx ( 23 )
        Elevation ( 0 )
        JNodePosn ( -5590 15230 -120.7 288.4 455.3 )
        CollideFlags ( 39 )
        FileName ( A2t100mStrt.s )
        StaticFlags ( 00200180 )
        Position ( -120.7 288.4 455.3 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
    TrackObj (
        UiD ( 2 )
        SectionIdx ( 24 )
        Elevation ( 0 )
        JNodePosn ( -5590 15230 -120.7 288.4 555.3 )
        CollideFlags ( 39 )
        FileName ( A2t500r5d.s )
        StaticFlags ( 00200180 )
        Position ( -120.7 288.4 555.3 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
    Static (
        UiD ( 3 )
        FileName ( rp_signalbox.s )
        StaticFlags ( 00000000 )
        Position ( -132.5 288.9 498.1 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
    Forest (
        UiD ( 4 )
        TreeTexture ( rp_birches.ace )
        ScaleRange ( 0.7 1.1 )
        Area ( 200 90 )
        Population ( 240 )
        TreeSize ( 6 11 )
        StaticFlags ( 00000100 )
        Position ( -40 291 510 )
        QDirection ( 0 0 0 1 )
        VDbId ( 4294967294 )
    )
)
"""


# ---------------------------------------------------------------------------
# The files of the installation: path (below the root), header, text
# ---------------------------------------------------------------------------

FILES = [
    ("global/tsection.dat", HEADER_GLOBAL_TSECTION, GLOBAL_TSECTION),
    ("routes/HCREEK/HCREEK.trk", HEADER_ROUTE, HCREEK_TRK),
    ("routes/HCREEK/tsection.dat", HEADER_LOCAL_TSECTION, HCREEK_TSECTION),
    ("routes/HCREEK/world/w-005655+015119.w", HEADER_WORLD, HCREEK_WORLD_1),
    ("routes/HCREEK/world/w-005654+015119.w", HEADER_WORLD, HCREEK_WORLD_2),
    ("routes/HCREEK/world/w-005655+015120.w", HEADER_WORLD, HCREEK_WORLD_3),
    ("routes/HCREEK/world/w-005655+015120.ws", HEADER_WORLD, HCREEK_WORLD_SOUND),
    ("routes/EASTFLD/eastfld.trk", HEADER_ROUTE, EASTFLD_TRK),
    ("routes/EASTFLD/world/w-005712+014998.w", HEADER_WORLD, EASTFLD_WORLD),
    ("routes/RIDGE_V2/Ridgeway.TRK", HEADER_ROUTE, RIDGE_TRK),
    ("routes/RIDGE_V2/world/w-005590+015230.w", HEADER_WORLD, RIDGE_WORLD),
]


def with_tabs(text):
    """Turn each leading INDENT of every line into a tab."""
    lines = []
    for number, line in enumerate(text.split("\n"), start=1):
        stripped = line.lstrip(" ")
        blanks = len(line) - len(stripped)
        if blanks % len(INDENT):
            raise ValueError(f"line {number}: indentation of {blanks} blanks: {line!r}")
        if stripped != stripped.rstrip():
            raise ValueError(f"line {number}: trailing white space: {line!r}")
        lines.append("\t" * (blanks // len(INDENT)) + stripped)
    return "\n".join(lines)


def file_bytes(header, text):
    """The bytes of one simulator text file in its text form."""
    content = header + "\n\n" + with_tabs(text)
    content = content.replace("\n", "\r\n")
    return b"\xff\xfe" + content.encode("utf-16-le")


def clear_output(root):
    """Delete the output folder after making sure it is a demo installation."""
    if not root.exists():
        return
    if not root.is_dir():
        sys.exit(f"{root} is not a folder; not touching it")
    unknown = sorted(p.name for p in root.iterdir() if p.name.lower() not in KNOWN_TOP_LEVEL)
    if unknown:
        sys.exit(f"{root} holds {', '.join(unknown)}: it does not look like the demo; not touching it")
    shutil.rmtree(root)


def main(argv):
    if len(argv) > 2:
        sys.exit("usage: make-demo-msts.py [OUTPUT_FOLDER]")
    if len(argv) == 2:
        root = Path(argv[1])
    else:
        root = Path(__file__).resolve().parent / "demo-msts"
    clear_output(root)
    for relative, header, text in FILES:
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(file_bytes(header, text))
    print(f"wrote {len(FILES)} files into {root}")


if __name__ == "__main__":
    main(sys.argv)

#pragma once

// The global track database `global\tsection.dat` as far as this program reads it:
//
//     _INFO ( Track section and shape addition, Build 60 )
//     TrackSections ( 40000  ...  )
//     TrackShapes ( 40000
//         TrackShape ( 1
//             FileName ( A1t10mStrt.s )
//             ...
//         )
//     )
//
// The build text comes from the first "Build" anywhere, comment blocks included; the two
// reserved counts and the shape entries are read after "_SKIP" and "_INFO" blocks are removed.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmar {

struct BuildText {
    bool failed = false;         // a ")" too close after "Build", or none at all
    std::optional<QString> text; // absent when the database names no build
};

// `database` is the file's text with blanks removed at both ends.
BuildText readBuildText(QStringView database);

struct ShapeEntry {
    qint32 id = 0;
    QString fileName;
    friend bool operator==(const ShapeEntry&, const ShapeEntry&) = default;
};

struct TrackDatabase {
    std::optional<qint32> reservedSections;
    std::optional<qint32> reservedShapes;
    // Every entry with a file name, in file order, repeated names included.
    QList<ShapeEntry> shapes;
    // False when the reading failed; what was read before the failure is kept above.
    bool complete = false;
};

TrackDatabase readTrackDatabase(QStringView database);

} // namespace velmar

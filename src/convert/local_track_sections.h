#pragma once

// A route's local tsection.dat as far as this program reads it:
//
//     TrackSections ( 40012
//         TrackSection ( SectionCurve ( 1 ) 40000 -0.25 100 )
//         TrackSection ( SectionCurve ( 0 ) 40001 10 0 )
//     )
//     SectionIdx ( 2
//         TrackPath ( 40000 1 40000 )
//         TrackPath ( 40001 2 40001 40002 )
//     )
//
// The renumbering moves every section index by one amount and every path's shape index by
// another, so that the first section and the first path start right at the reserved counts of
// the global database.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmar {

struct LocalConversion {
    // The file does not have the structure the renumbering needs; the caller reports it and
    // takes both offsets as 0. `logLines` still holds what was logged before.
    bool failed = false;
    qint32 sectionOffset = 0;
    qint32 shapeOffset = 0;
    // In order: "SectionIdx changed: ...", "ShapeIdx changed: ...", "Total of ... dynamic tracks".
    QStringList logLines;
    // The renumbered text, when an offset is not 0.
    std::optional<QString> output;
};

LocalConversion convertLocalTrackSections(QStringView text, qint32 reservedSections,
                                          qint32 reservedShapes);

} // namespace velmar

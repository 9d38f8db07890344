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

#include "convert/track_objects.h"

#include <QList>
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
    // The route's own numbers as the file held them, lowest to highest, and the first of each
    // in the file, which the offsets move onto the reserved counts; absent when the file has
    // no section or no path.
    std::optional<NumberRange> sections;
    std::optional<NumberRange> paths;
    double firstSection = 0;
    double firstPath = 0;
};

// Renumbers the file so that its first section gets the index `reservedSections` and its first
// path the shape index `reservedShapes`: the reserved counts of the global database, or where
// firstFreeNumber places them.
LocalConversion convertLocalTrackSections(QStringView text, qint32 reservedSections,
                                          qint32 reservedShapes);

// Where the first of a route's own numbers must go so that all of them, `own` moved as one,
// lie at or after `reserved` and on none of the numbers `taken` (those that a route's Open
// Rails file defines itself). `first` is the number that is moved onto the result. Nothing when
// no such place fits 32 bits.
std::optional<qint32> firstFreeNumber(double first, NumberRange own, qint32 reserved,
                                      QList<qint32> taken);

} // namespace velmar

#pragma once

// A world file (world\*.w in its text form) as far as this program reads it:
//
//     Tr_Worldfile (
//         TrackObj (
//             UiD ( 8 )
//             SectionIdx ( 72 )
//             FileName ( A1tPnt10dLft.s )
//             ...
//         )
//         Dyntrack (
//             TrackSections (
//                 TrackSection (
//                     SectionCurve ( 0 ) 40001 10 0
//                 )
//                 ... five sections in all ...
//             )
//             SectionIdx ( 40000 )
//             ...
//         )
//     )
//
// Dynamic track objects move by the offsets of the local renumbering; static track objects get
// the catalogue's id for their shape, through the transform table, which may also replace the
// shape or delete the object.

#include "catalogue/keyed_collection.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmar {

struct WorldSettings {
    qint32 sectionOffset = 0;
    qint32 shapeOffset = 0;
    bool allSections = false;                             // "Check all track sections"
    const KeyedCollection<qint32>* shapes = nullptr;      // shape file name to id
    const KeyedCollection<QString>* transforms = nullptr; // source shape to target
};

struct WorldConversion {
    enum class Outcome {
        Converted, // `output` holds the new text when something changed
        Binary,    // no "Tr_Worldfile": not a world file in text form
        Failed,    // the file does not have the structure the conversion needs
    };
    Outcome outcome = Outcome::Converted;
    // The lines logged for the file after its heading, in order; for a failure, those logged
    // before it.
    QStringList logLines;
    std::optional<QString> output;
};

WorldConversion convertWorldFile(QStringView text, const WorldSettings& settings);

// The id of a shape file in the catalogue, -1 when it is not there.
qint32 shapeIdOf(const KeyedCollection<qint32>& shapes, const QString& name);

// The target of a shape file in the transform table, or nothing when it is not a source there.
std::optional<QString> transformTargetOf(const KeyedCollection<QString>& transforms,
                                         const QString& name);

} // namespace velmar

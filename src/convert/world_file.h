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
// shape or delete the object. Where the route's own numbers are known, a dynamic track value
// outside them is a placeholder that stays as it is, and a static shape of the route's own that
// sits on one of its paths moves with the path. Each track object is named by the UiD that
// stands first in it, before its first field of track.

#include "catalogue/global_track_database.h"
#include "catalogue/keyed_collection.h"
#include "convert/text_edits.h"
#include "convert/track_objects.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmar {

struct WorldSettings {
    qint32 sectionOffset = 0;
    qint32 shapeOffset = 0;
    bool allSections = false;                             // "Check all track sections"
    const KeyedCollection<qint32>* shapes = nullptr;      // shape file name to id
    const KeyedCollection<QString>* transforms = nullptr; // source shape to target
    // The index of `shapes`, built once for all the files of a pass; without it each call
    // builds its own.
    const NameIndex* shapeIndex = nullptr;
    // Threads that the conversion of one large file may use at most, as far as the process has
    // them free; the results are the same.
    unsigned threads = 1;

    // The route's own numbers as its local tsection.dat held them before this pass: its section
    // indices and its paths' shape indices, lowest to highest. A dynamic track object's section
    // index or path index outside them is a placeholder (0, -2147483648) and stays exactly as
    // it is; a static track object whose shape the catalogue does not know and whose id lies in
    // `localPaths` is a shape of the route's own on one of its paths, and moves with the paths.
    // Absent: every dynamic track value moves, and static track objects only as the catalogue
    // says.
    std::optional<NumberRange> localSections = {};
    std::optional<NumberRange> localPaths = {};
    // The shape ids reserved for the global database: a static track object on `localPaths`
    // whose id lies below this may as well be a global shape, and stays.
    qint32 reservedShapes = 0;
    // Whether the conversion lists every track object of the file with how its numbers changed.
    bool listObjects = false;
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
    // With `listObjects`, every Dyntrack and TrackObj that carries a UiD, in file order. A UiD
    // that is not a whole number names no object. Empty when the conversion failed.
    std::vector<WorldTrackObject> objects;
};

// The conversion with its output as one text and its log line by line.
WorldConversion convertWorldFile(QStringView text, const WorldSettings& settings);

// The same conversion as the check pass takes it, without whole-file copies: the output as the
// input with runs replaced, the log lines in one text.
struct WorldEdit {
    WorldConversion::Outcome outcome = WorldConversion::Outcome::Converted;
    QString log;                     // each line followed by the line break asked for
    std::vector<qsizetype> lineEnds; // where each line ends in `log`, before its break
    bool changed = false;            // there is an output: the input with `edits` applied
    TextEdits edits;
    std::vector<WorldTrackObject> objects; // as in WorldConversion
};

WorldEdit editWorldFile(QStringView text, const WorldSettings& settings, QStringView lineBreak);

// The id of a shape file in the catalogue, -1 when it is not there.
qint32 shapeIdOf(const KeyedCollection<qint32>& shapes, const QString& name);

// The target of a shape file in the transform table, or nothing when it is not a source there.
std::optional<QString> transformTargetOf(const KeyedCollection<QString>& transforms,
                                         const QString& name);

} // namespace velmar

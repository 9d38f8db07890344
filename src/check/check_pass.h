#pragma once

// One check pass over a route: the transform table rebuilt when a row was edited, the work
// folder emptied, the route's local track sections renumbered and its world files converted,
// every changed file written into the work folder.

#include "catalogue/file_system.h"
#include "catalogue/installation.h"
#include "catalogue/keyed_collection.h"
#include "check/pass_report.h"
#include "check/work_area.h"
#include "convert/track_objects.h"
#include "convert/transform_table.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmar {

// What a pass works on, taken once when it starts.
struct PassInputs {
    QString route;           // the display name picked in the route list
    bool dynamicOnly = true; // "Check dynamic track only"
    TransformRows rows;      // the transform panel's rows
    bool rowsEdited = false; // a row was edited since the last completed pass
};

struct PassResult {
    enum class Outcome {
        // The same route and option as the last completed pass, no row edited, and the work
        // folder taken by no other pass since.
        Skipped,
        Done,
        Failed,
    };
    enum class Failure {
        None,
        // A key repeated in the transform table, or a work folder that could not be emptied
        // or created: the pass ended there and is not recorded.
        Preparation,
        // An update of another route was cut short and its files still wait in the work folder,
        // which the pass must not empty: the pass ended there and is not recorded.
        CutShortUpdate,
        // A restore of this route was cut short: its files are partly put back, and nothing is
        // converted until a restore has run to its end. The pass ended there, not recorded.
        CutShortRestore,
        // A world file could not be listed, read (also one whose name cannot be written, or
        // that is not a regular file), converted or written: no later file was taken, but the
        // pass is complete and recorded all the same. Also: a world file in binary form while
        // the route's numbers move, which would leave the route half renumbered, and a track
        // database that could not be read; the pass wrote no manifest, so nothing waits.
        WorldFiles,
        // Something the pass could not go on from, such as memory running out on one of its
        // threads: the pass stopped there, wrote no manifest and is not recorded.
        Stopped,
    };
    Outcome outcome = Outcome::Skipped;
    Failure failure = Failure::None;
    // Once the conversions have run: the amounts by which the local renumbering moved the
    // section indices and the track paths' shape indices (both 0 when the route has no local
    // track sections to renumber), how many world files were checked and how many files the
    // pass wrote into the work folder.
    qint32 sectionOffset = 0;
    qint32 shapeOffset = 0;
    qsizetype worldFilesChecked = 0;
    qsizetype filesWritten = 0;
    // The files that made the pass fail, one line each, for after the failure report.
    QStringList problems;
    // The route folder of the update or restore cut short.
    QString cutShortRoute;

    // The pass is complete: the next one for the same route and option is skipped.
    bool recorded() const {
        return outcome == Outcome::Done ||
               (outcome == Outcome::Failed && failure == Failure::WorldFiles);
    }
};

class CheckPass {
public:
    // Up to `worldThreads` world files are converted at once; 0 takes as many as the process may
    // run on. The pass works in `workArea`, which its command has settled before it runs.
    CheckPass(FileSystem& fs, Installation installation, WorkArea& workArea,
              unsigned worldThreads = 0);

    PassResult run(const PassInputs& inputs, PassReport& report);
    // Whether a pass for `inputs` would be skipped: nothing it depends on changed since the last
    // completed one.
    bool skips(const PassInputs& inputs) const;

    // The next pass runs whatever it is for: what the last one left can no longer be trusted.
    void forget();

private:
    PassResult runPass(const PassInputs& inputs, PassReport& report);

    // What the pass of one route works with besides the installation's own: the ranges that the
    // route's Open Rails file reserves and the sections and shapes it defines, the numbers the
    // route's local sections held before the pass, and the route's track database.
    struct RouteNumbers {
        qint32 reservedSections = 0;
        qint32 reservedShapes = 0;
        bool openRails = false;
        QList<qint32> openRailsSections;
        QList<qint32> openRailsShapes;
        // The catalogue of the pass when the Open Rails file adds shapes to the global one.
        std::optional<KeyedCollection<qint32>> shapes;
        std::optional<NumberRange> localSections;
        std::optional<NumberRange> localPaths;
        std::optional<QString> trackDatabase; // its name in the route folder
    };

    bool readOpenRails(const QString& folder, PassReport& report, PassResult& result,
                       RouteNumbers& numbers);
    void logUnknownTransformSources(const RouteNumbers& numbers, PassReport& report) const;
    // False when the converted file could not be written: the pass ends there.
    bool renumberLocalSections(const std::optional<QString>& folder, PassReport& report,
                               PassResult& result, PassManifest& manifest, RouteNumbers& numbers);
    bool convertWorldFiles(const QString& folder, bool allSections, const RouteNumbers& numbers,
                           PassReport& report, PassResult& result, PassManifest& manifest,
                           TrackObjectTable& objects);
    // The route's track database as it was read, with its stamp and hash for the manifest.
    struct TrackDatabaseRead {
        std::optional<FileStamp> stamp;
        std::optional<QString> text;
        TextEncoding encoding;
        QByteArray hash;
    };
    TrackDatabaseRead readRouteTrackDatabase(const QString& source);
    bool renumberTrackDatabase(const QString& folder, const QString& name,
                               const TrackDatabaseRead& read, const TrackObjectTable& objects,
                               PassReport& report, PassResult& result, PassManifest& manifest);
    std::optional<QString> trackDatabaseOf(const QString& folder);
    // The work area holds no manifest of another pass than this program's last completed one.
    bool holdsOwnPass() const;

    FileSystem& fs_;
    Installation installation_;
    WorkArea& workArea_;
    unsigned worldThreads_;

    // The memo of the last completed pass, and the transform table, which is rebuilt only when
    // a row was edited. The memo holds only while the work area holds no other pass's manifest:
    // another program's pass may have taken the work folder meanwhile.
    QString lastRoute_;
    bool lastDynamicOnly_ = false;
    QString lastPass_;
    KeyedCollection<QString> transforms_;
};

} // namespace velmar

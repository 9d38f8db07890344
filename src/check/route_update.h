#pragma once

// Update: the files that a check pass left in the work folder moved into the route, each
// taking the place of the route file of the same name in one step; and the restore that puts
// back what the last Update of a route replaced.

#include "catalogue/file_system.h"
#include "catalogue/installation.h"
#include "check/pass_report.h"
#include "check/work_area.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmar {

class RouteUpdate {
public:
    // Update and restore work in `workArea`, which their command has settled before.
    RouteUpdate(FileSystem& fs, Installation installation, WorkArea& workArea);

    // True when an update of `route` (a display name) was cut short and its files still wait
    // in the work folder: they are moved as they are, without a pass first, which would refuse
    // to empty them.
    bool finishesCutShortUpdate(const QString& route) const;

    enum class Outcome {
        NothingToMove, // the work folder holds no file
        Moved,
        // The work folder leads elsewhere or cannot be listed, the route is not in the route
        // table, a file has no namesake in the route or one of the two is not free to move, the
        // backup, the note or the sync failed: nothing moved. Or a move failed, or a route file
        // was saved after files had moved: the files not yet moved stay in the work folder with
        // the note that has the next Update finish them, and the route file that the failing one
        // was to replace is unchanged.
        Failed,
        // The work folder does not match the manifest of the last pass (another route, a file
        // the pass did not write or not as it wrote it), or a route file changed since the pass
        // read it, also while this Update ran before anything moved, or a restore of the route
        // was cut short: nothing moved, and the next pass reads the route again.
        Untrusted,
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        // Why it failed or was not trusted, a line for the log under the command's heading;
        // empty when it moved its files or had nothing to move.
        QString reason;
        // Lines for the log before that one, however it ended: the route files that were saved
        // after the check of an update cut short, which this one replaced, and where they are kept.
        QStringList notes;
    };
    // Tells how far it has come through `progress`: the files verified, backed up and moved.
    Result moveIntoRoute(const QString& route, FileWorkProgress& progress = unwatchedProgress());

    struct Restored {
        bool done = false;
        qsizetype files = 0; // how many files were put back
        // The files it replaced became the route's set, for the next restore to put back.
        bool keptReplaced = false;
        // Why nothing or not everything was put back; empty when it was done.
        QString reason;
    };
    // Puts back the route files that the last finished Update or restore of the route in `folder`
    // replaced, each in one step, and keeps the route files it replaces as the route's set in
    // their turn, so that the next restore undoes this one. The files are put back as second
    // names of the set's where the set's have no other and the disk allows, else as copies; all
    // of them on the disk before the first takes its place. Nothing is changed when Kelvane leads
    // elsewhere, `folder` holds no route file that can be read, there is no backup, an update of
    // the route or a restore of another route was cut short, the backup lacks a file its list
    // names, holds one changed or has something else in its place (a link, a folder, a pipe), a
    // file of the backup has no namesake in the route, one is not free to move, or the route's
    // files cannot be kept. When a move after the first fails, the note of the restore stays,
    // and a Check or an Update of the route waits for the next restore to finish it. Tells the
    // files kept and put back through `progress`.
    Restored restoreBackup(const QString& folder, FileWorkProgress& progress = unwatchedProgress());

    // What a restore of the route in `folder` would put back, for the user to confirm.
    struct BackupSet {
        qsizetype files = 0;
        qint64 made = 0; // when it was marked whole: milliseconds since 1970, UTC; 0 unknown
        // Route files of the set's names written after it was made: edits since that Update,
        // which a restore replaces.
        qsizetype changedSince = 0;
        bool byRestore = false; // a restore made it, of what it replaced
    };
    // Nothing when the route has no backup to put back.
    std::optional<BackupSet> backupOf(const QString& folder);
    // Whether there is a backup set of the route in `folder`, asked of the disk once: what a
    // window may ask each time a command ends.
    bool hasBackup(const QString& folder);

private:
    // Whether `folder` is a route as the route list takes one: it holds a route file that can be
    // read and names its route.
    bool isRoute(const QString& folder);
    // A route file saved after its check, as it is now: the index of its work-folder file.
    struct Saved {
        qsizetype index = -1;
        std::optional<FileStamp> stamp;
        QByteArray hash;
    };
    QString untrusted(const QString& folder, const QStringList& files, bool finishing,
                      QList<Saved>& saved, FileWorkProgress& progress);

    FileSystem& fs_;
    Installation installation_;
    WorkArea& workArea_;
};

} // namespace velmar

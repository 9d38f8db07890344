#pragma once

// Update: the files that a check pass left in the work folder moved into the route, each
// taking the place of the route file of the same name in one step.

#include "catalogue/file_system.h"
#include "catalogue/installation.h"
#include "check/work_folder.h"

#include <QString>

namespace velmar {

class RouteUpdate {
public:
    RouteUpdate(FileSystem& fs, Installation installation);

    // True when an update of `route` (a display name) was cut short and its files still wait
    // in the work folder: they are moved as they are, without a pass first, which would refuse
    // to empty them.
    bool finishesCutShortUpdate(const QString& route);
    // The line about a note that finishesCutShortUpdate set aside, once; empty if none.
    QString setAside() { return workFolder_.setAside(); }

    enum class Outcome {
        NothingToMove, // the work folder holds no file
        Moved,
        // The work folder cannot be listed, the route is not in the route table, a file has no
        // namesake in the route or one of the two is not free to move, or a move failed: the
        // files not yet moved stay in the work folder, and the route file that the failing one
        // was to replace is unchanged.
        Failed,
        // The work folder does not match the manifest of the last pass (another route, a file
        // the pass did not write or not as it wrote it), or a route file changed since the pass
        // read it, or a restore of the route was cut short: nothing moved, and problem() says
        // which.
        Untrusted,
    };
    Outcome moveIntoRoute(const QString& route);

    // Puts back the route files that the last finished Update of the route in `folder`
    // replaced, each in one step; the backup stays, to be put back again. Nothing is changed
    // when there is no backup, a file of it has no namesake in the route, or one is not free to
    // move; problem() then says why. False on failure, also of a copy after the first.
    bool restoreBackup(const QString& folder);
    // How many files the last restoreBackup put back.
    qsizetype restored() const { return restored_; }

    // The line that says why the last moveIntoRoute found the work folder untrusted.
    const QString& problem() const { return problem_; }

private:
    bool trusted(const QString& folder, const QStringList& files);

    FileSystem& fs_;
    QString problem_;
    qsizetype restored_ = 0;
    Installation installation_;
    WorkFolder workFolder_;
};

} // namespace velmar

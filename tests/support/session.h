#pragma once

#include "catalogue/file_system.h"
#include "catalogue/keyed_collection.h"
#include "check/check_pass.h"
#include "check/route_update.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace velmar::test {

class FixtureInstall;

inline const QString hollowCreek = QStringLiteral("Hollow Creek");

// The folder of the route "Long <bytes>": a name of that many bytes.
QString longFolder(int bytes);

// The check services as one run of the program holds them: one file system, one work area, one
// check pass and one route update, over an installation as writeHollowCreek writes it, with the
// routes "Hollow Creek" (HC) and "Other Line" (OTHER), and "Long 252" and "Long 255", whose folders
// have names of as many bytes (longFolder), the longest a file name may be. They are called in the
// order in which the Check, Update and restore commands call them, each command settling the work
// area first, without the window's side: its log, its messages, its lock.
class Session final : public PassReport {
public:
    // `threads` world files are converted at once; 0 takes as many as the machine has.
    Session(FileSystem& fs, const QString& root, unsigned threads = 0);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A Check: a pass of `route`.
    PassResult check(const QString& route = hollowCreek);
    // An Update: the files of an update of `route` that was cut short moved as they are, or else
    // a pass first, whose failure ends the Update before anything moves: then nothing.
    std::optional<RouteUpdate::Outcome> update(const QString& route = hollowCreek);
    // A restore of the backup of the route in `folder`.
    bool restore(const QString& folder);

    CheckPass& pass() { return pass_; }
    RouteUpdate& routeUpdate() { return update_; }
    WorkArea& workArea() { return area_; }
    // The result of the last pass that ran.
    const PassResult& lastPass() const { return lastPass_; }
    // Why the last Update or restore moved nothing or not everything; empty when it did all.
    const QString& reason() const { return reason_; }
    // Everything the passes told and the lines the commands set aside, in order, each line ended
    // as the log ends it.
    const QString& told() const { return told_; }

    void logLine(QStringView text) override;
    void append(QStringView text) override;
    void progress(qsizetype, qsizetype) override {}

private:
    // What every command does first: the work area settled, and the notes it set aside told.
    void begin();
    PassResult runPass(const QString& route);

    KeyedCollection<QString> routes_;
    KeyedCollection<qint32> shapes_;
    WorkArea area_;
    CheckPass pass_;
    RouteUpdate update_;
    PassResult lastPass_;
    QString reason_;
    QString told_;
};

// The files that an uninterrupted pass of Hollow Creek writes into the work folder, by name:
// what each converted file must read, wherever it ends up. From a copy of the installation's
// global and routes folders, so that the installation itself is not touched.
std::map<QString, QByteArray> convertedFiles(const FixtureInstall& install);

} // namespace velmar::test

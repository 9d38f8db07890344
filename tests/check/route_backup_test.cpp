// The backup of an Update, and the restore of it: the files an Update replaces are kept byte for
// byte, a new set takes the place of the last only once its Update has finished, and a restore
// puts the whole set back or changes nothing, whatever step a kill cuts short.

#include "check/route_backup.h"

#include "catalogue/local_file_system.h"
#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/route_texts.h"
#include "support/session.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::dyntrack;
using test::trackObj;
using test::world;
using Op = test::FaultyFileSystem::Op;
using Fault = test::FaultyFileSystem::Fault;

// The route files that an Update of Hollow Creek replaces, and where their backup is.
const QString replacedFiles[] = {u"routes/HC/tsection.dat"_s, u"routes/HC/world/w-1.w"_s,
                                 u"routes/HC/world/w-2.w"_s};

// What those files hold now.
std::map<QString, QByteArray> replacedNow(const test::FixtureInstall& install) {
    std::map<QString, QByteArray> bytes;
    for (const QString& file : replacedFiles)
        bytes[file] = install.readBytes(file);
    return bytes;
}

QString backupPath(const QString& routeFile) {
    const QString name = QFileInfo(routeFile).fileName();
    return u"Kelvane/backup/HC/"_s + (name == u"tsection.dat" ? name : u"World/"_s + name);
}

struct Ran {
    bool succeeded = false; // the Update moved its files, or the restore put the set back
    QString problem;        // what the restore or the Update said was wrong
    QString told;
};

// A Check and an Update of Hollow Creek, or a restore of the route in `folder`, in a session of
// their own, as a run of velmar-cli would do them.
Ran run(const test::FixtureInstall& install, std::vector<Fault> faults, bool restore,
        const QString& folder = u"HC"_s) {
    test::FaultyFileSystem fs(std::move(faults));
    test::Session session(fs, install.root());
    Ran ran;
    if (restore) {
        ran.succeeded = session.restore(folder);
    } else {
        session.check();
        ran.succeeded = session.update() == RouteUpdate::Outcome::Moved;
    }
    ran.problem = session.reason();
    ran.told = session.told();
    return ran;
}

void updated(const test::FixtureInstall& install) {
    const Ran ran = run(install, {}, false);
    ASSERT_TRUE(ran.succeeded) << ran.told.toStdString();
}

// Updated, then the route edited back to something an Update converts again.
void updatedAndEditedAgain(const test::FixtureInstall& install) {
    updated(install);
    install.writeText(u"routes/HC/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(6, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38002)));
}

// Updated, then the files `paths` of the backup removed and, with `instead`, something else put
// in their places.
std::function<void(const test::FixtureInstall&)>
updatedAndBroken(const QStringList& paths,
                 std::function<void(const test::FixtureInstall&, const QString&)> instead = {}) {
    return [paths, instead](const test::FixtureInstall& install) {
        updated(install);
        for (const QString& path : paths) {
            QFile::remove(install.path(path));
            if (instead)
                instead(install, path);
        }
    };
}

// Updated, then the file or folder `path` of the set moved out of the installation, whole, and a
// link to it left in its place: only the link itself gives it away.
std::function<void(const test::FixtureInstall&)> updatedAndLinkedOut(const QString& path) {
    return [path](const test::FixtureInstall& install) {
        updated(install);
        install.makeFolder(u"elsewhere"_s);
        const QString outside = install.path(u"elsewhere/"_s + QFileInfo(path).fileName());
        ASSERT_TRUE(QDir().rename(install.path(path), outside));
        ASSERT_TRUE(QFile::link(outside, install.path(path)));
    };
}

// A pipe where the file `path` was.
void pipe(const test::FixtureInstall& install, const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(install);
    Q_UNUSED(path);
#else
    ASSERT_EQ(::mkfifo(QFile::encodeName(install.path(path)).constData(), 0644), 0);
#endif
}

enum class Backed { Unchanged, RouteBefore, None };
// CutShort: the files before the failing one moved, the failing one (w-2.w) did not.
enum class Routed { Unchanged, Converted, CutShort, AsBackup };

struct BackupCase {
    const char* name;
    std::function<void(const test::FixtureInstall&)> arrange = {};
    std::vector<Fault> faults = {};
    bool restore = false; // a restore of `folder`, else a Check and an Update of Hollow Creek
    QString folder = u"HC"_s;
    bool succeeds = true;
    QString problem = {};
    Routed route = Routed::Unchanged;
    Backed backup = Backed::Unchanged;
    bool posixOnly = false; // made of symbolic links or pipes, which Windows has not
};

void PrintTo(const BackupCase& c, std::ostream* os) {
    *os << c.name;
}

const BackupCase backupCases[] = {
    {.name = "UpdateKeepsTheReplacedFilesByteForByte",
     .route = Routed::Converted,
     .backup = Backed::RouteBefore},
    {.name = "SecondUpdateTakesTheNewestSet",
     .arrange = updatedAndEditedAgain,
     .route = Routed::Converted,
     .backup = Backed::RouteBefore},
    {.name = "FailedUpdateKeepsTheLastSet",
     .arrange = updatedAndEditedAgain,
     .faults = {{Op::Replace, u"*/World/w-2.w"_s}},
     .succeeds = false,
     .problem = u"Could not replace world\\w-2.w, update this route again to finish it"_s,
     .route = Routed::CutShort,
     .backup = Backed::Unchanged},
    {.name = "BackupThatCannotBeWrittenMovesNothing",
     .faults = {{Op::Copy, u"*/Kelvane/backup-new/*/w-2.w"_s}},
     .succeeds = false,
     .problem = u"Could not back up the route files into Kelvane\\backup\\HC, nothing was "
                u"updated"_s,
     .route = Routed::Unchanged,
     .backup = Backed::None},
    // Its moves done, the Update cannot say it finished: the next run puts the set in place.
    {.name = "UpdateWhoseSetCannotTakeItsNameIsNotFinished",
     .arrange = updatedAndEditedAgain,
     .faults = {{Op::RenameFolder, u"*/Kelvane/backup-old/HC"_s}},
     .succeeds = false,
     .problem = u"Could not put the new set of Kelvane\\backup\\HC in its place, update this "
                u"route again to finish it"_s,
     .route = Routed::Converted,
     .backup = Backed::Unchanged},
    // What the restore replaces becomes the set in its turn, for the next restore to undo it.
    {.name = "RestorePutsTheRouteBackByteForByte",
     .arrange = updated,
     .restore = true,
     .route = Routed::AsBackup,
     .backup = Backed::RouteBefore},
    {.name = "RestoreOfTheNewestSet",
     .arrange =
         [](const test::FixtureInstall& install) {
             updatedAndEditedAgain(install);
             updated(install);
         },
     .restore = true,
     .route = Routed::AsBackup,
     .backup = Backed::RouteBefore},
    {.name = "RestoreWithoutBackupChangesNothing",
     .restore = true,
     .succeeds = false,
     .problem = u"No backup of routes\\HC to put back"_s,
     .route = Routed::Unchanged,
     .backup = Backed::None},
    {.name = "RestoreOfAFolderNamedLikeAPathChangesNothing",
     .arrange = updated,
     .restore = true,
     .folder = u"..\\HC"_s,
     .succeeds = false,
     .problem = u"No backup of routes\\..\\HC to put back"_s,
     .route = Routed::Unchanged,
     .backup = Backed::Unchanged},
    {.name = "RestoreWithARouteFileMissingChangesNothing",
     .arrange =
         [](const test::FixtureInstall& install) {
             updated(install);
             QFile::remove(install.path(u"routes/HC/world/w-2.w"_s));
         },
     .restore = true,
     .succeeds = false,
     .problem = u"world\\w-2.w cannot be put back, nothing was restored"_s,
     .route = Routed::Unchanged,
     .backup = Backed::Unchanged},
    // A set that is not what its Update wrote puts nothing back, and names every file of it that
    // is not.
    {.name = "RestoreOfASetThatLacksAWorldFileChangesNothing",
     .arrange = updatedAndBroken({u"Kelvane/backup/HC/World/w-1.w"_s}),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC lacks World\\w-1.w, nothing was restored"_s,
     .backup = Backed::Unchanged},
    {.name = "RestoreOfASetThatLacksTwoFilesNamesBoth",
     .arrange = updatedAndBroken(
         {u"Kelvane/backup/HC/tsection.dat"_s, u"Kelvane/backup/HC/World/w-2.w"_s}),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC lacks tsection.dat, nothing was restored\r\n"
                u"The backup of routes\\HC lacks World\\w-2.w, nothing was restored"_s,
     .backup = Backed::Unchanged},
    {.name = "RestoreOfASetWithAFolderForAWorldFileChangesNothing",
     .arrange = updatedAndBroken({u"Kelvane/backup/HC/World/w-1.w"_s},
                                 [](const test::FixtureInstall& install, const QString& path) {
                                     install.makeFolder(path);
                                 }),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has a folder in place of World\\w-1.w, nothing was "
                u"restored"_s,
     .backup = Backed::Unchanged},
    // A link in the set is never followed, even to a file that holds what the list says: the
    // set would no longer be the program's own.
    {.name = "RestoreOfASetWithALinkToAnOutsideFileChangesNothing",
     .arrange = updatedAndLinkedOut(u"Kelvane/backup/HC/World/w-1.w"_s),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has a link in place of World\\w-1.w, nothing was "
                u"restored"_s,
     .backup = Backed::Unchanged,
     .posixOnly = true},
    {.name = "RestoreOfASetWhoseWorldFolderIsALinkChangesNothing",
     .arrange = updatedAndLinkedOut(u"Kelvane/backup/HC/World"_s),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has a link in place of World, nothing was restored"_s,
     .backup = Backed::Unchanged,
     .posixOnly = true},
    {.name = "RestoreOfASetWithAPipeForAWorldFileChangesNothing",
     .arrange = updatedAndBroken({u"Kelvane/backup/HC/World/w-2.w"_s}, pipe),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has a pipe or a device in place of World\\w-2.w, "
                u"nothing was restored"_s,
     .backup = Backed::Unchanged,
     .posixOnly = true},
    // A set may be named after a folder of routes that is no route, or no longer one.
    {.name = "RestoreIntoAFolderWithoutItsRouteFileChangesNothing",
     .arrange = updatedAndBroken({u"routes/HC/HC.trk"_s}),
     .restore = true,
     .succeeds = false,
     .problem = u"routes\\HC holds no route file that can be read, nothing was restored"_s,
     .backup = Backed::Unchanged},
    {.name = "RestoreIntoAFolderWhoseRouteFileCannotBeReadChangesNothing",
     .arrange = updatedAndBroken({u"routes/HC/HC.trk"_s},
                                 [](const test::FixtureInstall& install, const QString& path) {
                                     install.writeText(path, u"no route here"_s);
                                 }),
     .restore = true,
     .succeeds = false,
     .problem = u"routes\\HC holds no route file that can be read, nothing was restored"_s,
     .backup = Backed::Unchanged},
    {.name = "RestoreOfASetWithAChangedFileChangesNothing",
     .arrange = updatedAndBroken({u"Kelvane/backup/HC/World/w-2.w"_s},
                                 [](const test::FixtureInstall& install, const QString& path) {
                                     install.writeText(path, world(dyntrack(38009)));
                                 }),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has a changed World\\w-2.w, nothing was restored"_s,
     .backup = Backed::Unchanged},
    // A set without its list, as an older Velmar wrote it, may lack a file without a sign.
    {.name = "RestoreOfASetWithoutItsListChangesNothing",
     .arrange = updatedAndBroken({u"Kelvane/backup/HC/backup.list"_s}),
     .restore = true,
     .succeeds = false,
     .problem = u"The backup of routes\\HC has no list of its files that can be read, nothing "
                u"was restored"_s,
     .backup = Backed::Unchanged},
    {.name = "RestoreOfAFileHeldOpenChangesNothing",
     .arrange = updated,
     .faults = {{Op::CanReplace, u"*/World/w-2.w"_s}},
     .restore = true,
     .succeeds = false,
     .problem = u"world\\w-2.w cannot be put back, nothing was restored"_s,
     .route = Routed::Unchanged,
     .backup = Backed::Unchanged},
};

class Backups : public testing::TestWithParam<BackupCase> {};

TEST_P(Backups, KeepWhatUpdateReplacedAndPutItBackWhole) {
    const BackupCase& c = GetParam();
#ifdef Q_OS_WIN
    if (c.posixOnly)
        GTEST_SKIP() << "Windows: made of symbolic links or pipes";
#endif
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    if (c.arrange)
        c.arrange(install);
    if (HasFatalFailure())
        return;
    const test::Tree before = test::snapshot(install.root());
    std::map<QString, QByteArray> routeBefore;
    std::map<QString, QByteArray> backupBefore;
    for (const QString& file : replacedFiles) {
        routeBefore[file] = install.readBytes(file);
        // Never opened: a pipe would block the test.
        if (QFileInfo(install.path(backupPath(file))).isFile())
            backupBefore[file] = install.readBytes(backupPath(file));
    }

    const Ran ran = run(install, c.faults, c.restore, c.folder);
    EXPECT_EQ(ran.succeeded, c.succeeds) << ran.told.toStdString();
    EXPECT_EQ(ran.problem, c.problem);

    const test::Tree after = test::snapshot(install.root());
    QStringList routeChanges;
    QStringList backupChanges;
    for (const QString& path : test::changes(before, after)) {
        if (path.startsWith(u"routes/"_s))
            routeChanges.append(path);
        // A set being written may stay beside the set, which the next Update removes.
        if (path == u"Kelvane/backup/HC" || path.startsWith(u"Kelvane/backup/HC/"_s))
            backupChanges.append(path);
    }
    switch (c.route) {
    case Routed::Unchanged:
        EXPECT_EQ(routeChanges, QStringList());
        break;
    case Routed::Converted:
        for (const QString& file : replacedFiles)
            EXPECT_NE(install.readBytes(file), routeBefore[file]) << file.toStdString();
        break;
    case Routed::CutShort:
        EXPECT_NE(install.readBytes(replacedFiles[0]), routeBefore[replacedFiles[0]]);
        EXPECT_EQ(install.readBytes(replacedFiles[2]), routeBefore[replacedFiles[2]]);
        break;
    case Routed::AsBackup:
        for (const QString& file : replacedFiles) {
            EXPECT_FALSE(backupBefore[file].isEmpty()) << file.toStdString();
            EXPECT_EQ(install.readBytes(file), backupBefore[file]) << file.toStdString();
        }
        break;
    }
    switch (c.backup) {
    case Backed::Unchanged:
        EXPECT_EQ(backupChanges, QStringList());
        break;
    case Backed::RouteBefore:
        for (const QString& file : replacedFiles)
            EXPECT_EQ(install.readBytes(backupPath(file)), routeBefore[file]) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/backup/HC/World/w-3.w"_s)))
            << "a file the update left alone is no part of its backup";
        break;
    case Backed::None:
        EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/backup/HC"_s)));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Backups, testing::ValuesIn(backupCases),
                         [](const testing::TestParamInfo<BackupCase>& info) {
                             return std::string(info.param.name);
                         });

// The backup shares nothing with the route files that took the replaced ones' places: a route
// file written in place afterwards, by Update's successor or after a restore, leaves it as it was.
TEST(Backups, StayAsTheyWereWhenTheRouteIsWrittenInPlaceAfterwards) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> before = replacedNow(install);
    const auto writeInPlace = [&install](const char* text) {
        for (const QString& file : replacedFiles) {
            QFile route(install.path(file));
            ASSERT_TRUE(route.open(QIODevice::ReadWrite));
            route.write(text);
        }
    };
    updated(install);
    writeInPlace("edited in place");
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), before.at(file)) << file.toStdString();

    const std::map<QString, QByteArray> edited = replacedNow(install);
    const Ran restored = run(install, {}, true);
    EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();
    writeInPlace("edited again");
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), edited.at(file)) << file.toStdString();
}

// A restore keeps what it replaces as the route's set, so that the next one undoes it: Update,
// restore and restore again give the converted route back, byte for byte, and the set then holds
// the route as it was before the Update. Neither restore asks as though the route had been
// edited since. The set's files are put back as second names where they have no other, and as
// copies, which keep their time, where they have.
struct RoundTrip {
    const char* name;
    bool nameBesides; // each file of the set has a second name outside the installation
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrips : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, SecondRestoreGivesTheConvertedRouteBack) {
    const RoundTrip& c = GetParam();
#ifdef Q_OS_WIN
    if (c.nameBesides)
        GTEST_SKIP() << "Windows: the second names are made with link(2)";
#endif
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> original = replacedNow(install);
    updated(install);
    if (HasFatalFailure())
        return;
    const std::map<QString, QByteArray> converted = replacedNow(install);
    const auto besides = [&install](const QString& file) {
        return install.path(u"elsewhere/"_s + QFileInfo(file).fileName());
    };
    struct Step {
        const char* name;
        const std::map<QString, QByteArray>& route; // after the restore
        const std::map<QString, QByteArray>& set;
    };
    for (const Step& step : {Step{"first restore", original, converted},
                             Step{"second restore", converted, original}}) {
        SCOPED_TRACE(step.name);
#ifndef Q_OS_WIN
        if (&step.route == &converted && c.nameBesides) {
            install.makeFolder(u"elsewhere"_s);
            for (const QString& file : replacedFiles) {
                ASSERT_EQ(::link(QFile::encodeName(install.path(backupPath(file))).constData(),
                                 QFile::encodeName(besides(file)).constData()),
                          0);
            }
        }
#endif
        const Ran restored = run(install, {}, true);
        EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();
        {
            LocalFileSystem fs;
            test::Session session(fs, install.root());
            const std::optional<RouteUpdate::BackupSet> backup =
                session.routeUpdate().backupOf(u"HC"_s);
            ASSERT_TRUE(backup.has_value());
            EXPECT_EQ(backup->changedSince, 0) << "a file put back counts as edited since";
            EXPECT_TRUE(backup->byRestore);
        }
        for (const QString& file : replacedFiles) {
            EXPECT_EQ(install.readBytes(file), step.route.at(file)) << file.toStdString();
            EXPECT_EQ(install.readBytes(backupPath(file)), step.set.at(file)) << file.toStdString();
        }
        for (const QString& left :
             {u"Kelvane/backup-new/HC"_s, u"Kelvane/backup-old/HC"_s, u"Kelvane/restore.pending"_s})
            EXPECT_FALSE(QFileInfo::exists(install.path(left))) << left.toStdString();
    }
    // A copy, not the file that the other name edits.
    if (c.nameBesides) {
        for (const QString& file : replacedFiles) {
            QFile other(besides(file));
            ASSERT_TRUE(other.open(QIODevice::ReadWrite));
            other.write("edited elsewhere");
            other.close();
            EXPECT_EQ(install.readBytes(file), converted.at(file)) << file.toStdString();
        }
    }
    // The route is converted as a pass converts it: nothing is left to move.
    LocalFileSystem fs;
    test::Session session(fs, install.root());
    EXPECT_EQ(session.update(), RouteUpdate::Outcome::NothingToMove)
        << session.told().toStdString();
}

const RoundTrip roundTrips[] = {
    {"SetMadeOfTheReplacedFiles", false},
    {"SetWhoseFilesHaveANameBesides", true},
};

INSTANTIATE_TEST_SUITE_P(Table, RoundTrips, testing::ValuesIn(roundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.name);
                         });

// The sets of a route are named after its folder alone, so that every name a route folder may
// have fits, up to the 255 bytes of a file name.
TEST(Backups, FitEveryNameARouteFolderMayHave) {
    for (const int bytes : {252, 255}) {
        SCOPED_TRACE(bytes);
        test::FixtureInstall install;
        test::writeHollowCreek(install);
        const QString folder = test::longFolder(bytes);
        const QString route = u"Long "_s + QString::number(bytes);
        install.copyTree(install.path(u"routes/HC"_s), u"routes/"_s + folder);
        const auto inRoute = [&folder](const QString& file) {
            return u"routes/"_s + folder + file.sliced(QStringView(u"routes/HC").size());
        };
        const auto update = [&install, &route] {
            LocalFileSystem fs;
            test::Session session(fs, install.root());
            const std::optional<RouteUpdate::Outcome> outcome = session.update(route);
            EXPECT_EQ(outcome, RouteUpdate::Outcome::Moved) << session.reason().toStdString();
        };
        update();
        install.writeText(inRoute(replacedFiles[0]),
                          test::localHeader + test::crlf(test::localBefore));
        install.writeText(inRoute(replacedFiles[1]),
                          world(trackObj(6, u"A.s"_s) + dyntrack(38000)));
        install.writeText(inRoute(replacedFiles[2]), world(dyntrack(38002)));
        std::map<QString, QByteArray> before;
        for (const QString& file : replacedFiles)
            before[file] = install.readBytes(inRoute(file));
        update();

        LocalFileSystem fs;
        test::Session session(fs, install.root());
        EXPECT_TRUE(session.restore(folder)) << session.reason().toStdString();
        for (const QString& file : replacedFiles)
            EXPECT_EQ(install.readBytes(inRoute(file)), before.at(file)) << file.toStdString();
    }
}

// An Update killed at each of its steps, after an earlier Update of the route: the next session
// finishes what was cut short, and a restore then puts back the route as the newest Update
// found it, or, when the killed one never came to move a file, as the earlier one found it.
enum class PutBack { BeforeTheKilledUpdate, BeforeTheEarlierUpdate };

struct KillMoment {
    const char* name;
    Fault dies;
    bool updateAgain; // the next session's Update finishes the moves before the restore
    PutBack putBack;
};

void PrintTo(const KillMoment& c, std::ostream* os) {
    *os << c.name;
}

Fault dying(Op op, const QString& pattern) {
    return {op, pattern, 0, true};
}

const KillMoment killMoments[] = {
    {"BeforeTheNewSetIsWhole", dying(Op::Write, u"*/Kelvane/backup-new/HC/backup.list"_s), false,
     PutBack::BeforeTheEarlierUpdate},
    {"BeforeTheNote", dying(Op::Write, u"*/Kelvane/update.pending"_s), false,
     PutBack::BeforeTheEarlierUpdate},
    {"BeforeTheLocalSectionsMove", dying(Op::Replace, u"*/tsection.dat"_s), true,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeAWorldFileMoves", dying(Op::Replace, u"*/World/w-2.w"_s), true,
     PutBack::BeforeTheKilledUpdate},
    {"AfterTheLastMove", dying(Op::Sync, u"*/Routes/HC"_s), false, PutBack::BeforeTheKilledUpdate},
    {"BeforeTheEarlierSetIsGivenUp", dying(Op::RenameFolder, u"*/Kelvane/backup-old/HC"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BetweenTheTwoRenamesOfTheSets", dying(Op::RenameFolder, u"*/Kelvane/backup/HC"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeTheEarlierSetGoes", dying(Op::RemoveFolder, u"*/Kelvane/backup-old/HC"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeTheNoteGoes", dying(Op::Delete, u"*/Kelvane/update.pending"_s), false,
     PutBack::BeforeTheKilledUpdate},
};

class KilledUpdates : public testing::TestWithParam<KillMoment> {};

TEST_P(KilledUpdates, RestoreUndoesTheNewestUpdateThatMovedAFile) {
    const KillMoment& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> beforeEarlier = replacedNow(install);
    updatedAndEditedAgain(install);
    if (HasFatalFailure())
        return;
    const std::map<QString, QByteArray> beforeKilled = replacedNow(install);

    EXPECT_THROW(run(install, {c.dies}, false), test::FaultyFileSystem::Killed);
    if (c.updateAgain) {
        const Ran again = run(install, {}, false);
        EXPECT_TRUE(again.succeeded) << again.told.toStdString();
        for (const QString& file : replacedFiles)
            EXPECT_NE(install.readBytes(file), beforeKilled.at(file)) << file.toStdString();
    }
    const std::map<QString, QByteArray> beforeRestore = replacedNow(install);
    const Ran restored = run(install, {}, true);
    EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();

    const std::map<QString, QByteArray>& expected =
        c.putBack == PutBack::BeforeTheKilledUpdate ? beforeKilled : beforeEarlier;
    for (const QString& file : replacedFiles) {
        EXPECT_EQ(install.readBytes(file), expected.at(file)) << file.toStdString();
        EXPECT_EQ(install.readBytes(backupPath(file)), beforeRestore.at(file))
            << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/backup-old/HC"_s)));
}

INSTANTIATE_TEST_SUITE_P(Table, KilledUpdates, testing::ValuesIn(killMoments),
                         [](const testing::TestParamInfo<KillMoment>& info) {
                             return std::string(info.param.name);
                         });

// Two Updates of the route with something in the way of its sets from the start, or the second
// one failing or killed as its new set takes the name: once the next run has settled what is
// left, a restore puts back the route as the second Update found it, from the set of that
// Update, and nothing in the way was followed or lost.
struct Rotation {
    const char* name;
    std::function<void(const test::FixtureInstall&)> arrange = {};
    std::vector<Fault> faults = {}; // of the second Update
    bool killed = false;
    QString problem = {}; // of the second Update, which succeeds without one
    QString setAside = {};
    std::function<void(const test::FixtureInstall&)> verify = {};
};

void PrintTo(const Rotation& c, std::ostream* os) {
    *os << c.name;
}

void outside(const test::FixtureInstall& install, const QString& link) {
    install.writeText(u"elsewhere/keep.txt"_s, u"not the program's"_s);
    install.makeFolder(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(install.path(u"elsewhere"_s), install.path(link)));
}

void leftOutsideAlone(const test::FixtureInstall& install) {
    EXPECT_EQ(test::filesIn(install.path(u"elsewhere"_s)), QStringList{u"keep.txt"_s});
    EXPECT_EQ(install.readBytes(u"elsewhere/keep.txt"_s), test::utf16File(u"not the program's"_s));
}

std::function<void(const test::FixtureInstall&)> aFileAt(const QString& path) {
    return [path](const test::FixtureInstall& install) { install.writeText(path, u"left over"_s); };
}

std::function<void(const test::FixtureInstall&)> keptAside(const QString& path) {
    return [path](const test::FixtureInstall& install) {
        EXPECT_EQ(install.readBytes(path), test::utf16File(u"left over"_s));
    };
}

const Rotation rotations[] = {
    {.name = "FileWhereTheSetGivenUpBelongs",
     .arrange = aFileAt(u"Kelvane/backup-old/HC"_s),
     .setAside = u"Set aside Kelvane\\backup-old\\HC, which is no backup set"_s,
     .verify = keptAside(u"Kelvane/backup-old/HC.set-aside"_s)},
    {.name = "FileWhereTheNewSetBelongs",
     .arrange = aFileAt(u"Kelvane/backup-new/HC"_s),
     .setAside = u"Set aside Kelvane\\backup-new\\HC, which is no backup set"_s,
     .verify = keptAside(u"Kelvane/backup-new/HC.set-aside"_s)},
    {.name = "FileWhereTheFolderOfNewSetsBelongs",
     .arrange = aFileAt(u"Kelvane/backup-new"_s),
     .setAside = u"Set aside Kelvane\\backup-new, which is no backup set"_s,
     .verify = keptAside(u"Kelvane/backup-new.set-aside"_s)},
    {.name = "FileWhereTheSetBelongs",
     .arrange = aFileAt(u"Kelvane/backup/HC"_s),
     .setAside = u"Set aside Kelvane\\backup\\HC, which is no backup set"_s,
     .verify = keptAside(u"Kelvane/backup/HC.set-aside"_s)},
    {.name = "FileSetAsideBeforeNextToOneSetAsideEarlier",
     .arrange =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/backup-old/HC.set-aside"_s, u"earlier"_s);
             install.writeText(u"Kelvane/backup-old/HC"_s, u"left over"_s);
         },
     .setAside = u"Set aside Kelvane\\backup-old\\HC, which is no backup set"_s,
     .verify = keptAside(u"Kelvane/backup-old/HC.set-aside-2"_s)},
    {.name = "LinkOutsideWhereTheSetBelongs",
     .arrange =
         [](const test::FixtureInstall& install) { outside(install, u"Kelvane/backup/HC"_s); },
     .setAside = u"Set aside Kelvane\\backup\\HC, which is no backup set"_s,
     .verify = leftOutsideAlone},
    {.name = "LinkOutsideWhereTheSetGivenUpBelongs",
     .arrange =
         [](const test::FixtureInstall& install) { outside(install, u"Kelvane/backup-old/HC"_s); },
     .setAside = u"Set aside Kelvane\\backup-old\\HC, which is no backup set"_s,
     .verify = leftOutsideAlone},
    {.name = "SetThatCannotTakeItsName",
     .faults = {{Op::RenameFolder, u"*/Kelvane/backup-old/HC"_s}},
     .problem = u"Could not put the new set of Kelvane\\backup\\HC in its place, update this "
                u"route again to finish it"_s},
    {.name = "KilledAfterTheLastMove",
     .faults = {dying(Op::Sync, u"*/Routes/HC"_s)},
     .killed = true},
    {.name = "KilledAsTheNewSetTakesTheName",
     .faults = {dying(Op::RenameFolder, u"*/Kelvane/backup/HC"_s)},
     .killed = true},
};

class Rotations : public testing::TestWithParam<Rotation> {};

TEST_P(Rotations, RestoreGivesTheRouteAsTheLastUpdateFoundIt) {
    const Rotation& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    if (c.arrange)
        c.arrange(install);
    if (HasFatalFailure())
        return;
    const Ran first = run(install, {}, false);
    ASSERT_TRUE(first.succeeded) << first.told.toStdString();
    QString told = first.told;
    install.writeText(u"routes/HC/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(6, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38002)));
    const std::map<QString, QByteArray> beforeLast = replacedNow(install);

    if (c.killed) {
        EXPECT_THROW(run(install, c.faults, false), test::FaultyFileSystem::Killed);
    } else {
        const Ran second = run(install, c.faults, false);
        EXPECT_EQ(second.succeeded, c.problem.isEmpty()) << second.told.toStdString();
        EXPECT_EQ(second.problem, c.problem);
        told += second.told;
    }
    for (const QString& file : replacedFiles)
        EXPECT_NE(install.readBytes(file), beforeLast.at(file)) << file.toStdString();
    // The next run, whatever it is, finishes what was left.
    const Ran check = run(install, {}, false);
    EXPECT_EQ(check.problem, QString());
    told += check.told;
    const std::map<QString, QByteArray> beforeRestore = replacedNow(install);
    const Ran restored = run(install, {}, true);
    EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();
    for (const QString& file : replacedFiles) {
        EXPECT_EQ(install.readBytes(file), beforeLast.at(file)) << file.toStdString();
        EXPECT_EQ(install.readBytes(backupPath(file)), beforeRestore.at(file))
            << file.toStdString();
    }
    for (const QString& set : {u"Kelvane/backup-new/HC"_s, u"Kelvane/backup-old/HC"_s})
        EXPECT_FALSE(QFileInfo::exists(install.path(set))) << set.toStdString();
    if (!c.setAside.isEmpty()) {
        EXPECT_EQ(told.count(c.setAside), 1) << told.toStdString();
    }
    if (c.verify)
        c.verify(install);
}

INSTANTIATE_TEST_SUITE_P(Table, Rotations, testing::ValuesIn(rotations),
                         [](const testing::TestParamInfo<Rotation>& info) {
                             return std::string(info.param.name);
                         });

// What a Velmar before this one left, which kept its working sets beside the set as HC.new and
// HC.old: the sets that a killed run of this one left, moved there, each with its list replaced
// by the mark that Velmar wrote, and the set without its list.
void inFormerLayout(const test::FixtureInstall& install) {
    QDir kelvane(install.path(u"Kelvane"_s));
    for (const auto& [from, to] : {std::pair{u"backup-new/HC"_s, u"backup/HC.new"_s},
                                   std::pair{u"backup-old/HC"_s, u"backup/HC.old"_s}}) {
        if (!kelvane.exists(from))
            continue;
        ASSERT_TRUE(kelvane.rename(from, to));
        QFile::remove(kelvane.filePath(to + u"/backup.list"_s));
        install.writeText(u"Kelvane/"_s + to + u"/backup.whole"_s, u"HC"_s);
    }
    QFile::remove(install.path(u"Kelvane/backup/HC/backup.list"_s));
}

struct FormerLayout {
    const char* name;
    Fault dies;
    bool updateAgain; // the moves were cut short, for the next Update to finish
};

void PrintTo(const FormerLayout& c, std::ostream* os) {
    *os << c.name;
}

const FormerLayout formerLayouts[] = {
    {"UpdateCutShortBetweenItsMoves", dying(Op::Replace, u"*/World/w-2.w"_s), true},
    {"KilledAfterItsLastMove", dying(Op::Sync, u"*/Routes/HC"_s), false},
    {"KilledBetweenTheTwoRenamesOfTheSets", dying(Op::RenameFolder, u"*/Kelvane/backup/HC"_s),
     false},
};

class FormerLayouts : public testing::TestWithParam<FormerLayout> {};

// The set the former Update was writing is finished and takes the name, never lost nor taken for
// the set of a route named HC.new; as it has no list, a restore then refuses it.
TEST_P(FormerLayouts, SetOfTheUpdateCutShortTakesTheName) {
    const FormerLayout& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    updatedAndEditedAgain(install);
    if (HasFatalFailure())
        return;
    const std::map<QString, QByteArray> beforeKilled = replacedNow(install);
    EXPECT_THROW(run(install, {c.dies}, false), test::FaultyFileSystem::Killed);
    inFormerLayout(install);
    if (HasFatalFailure())
        return;

    const Ran next = run(install, {}, false);
    EXPECT_EQ(next.succeeded, c.updateAgain) << next.told.toStdString();
    EXPECT_EQ(next.problem, QString());
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), beforeKilled.at(file)) << file.toStdString();
    for (const QString& set : {u"Kelvane/backup/HC.new"_s, u"Kelvane/backup/HC.old"_s,
                               u"Kelvane/backup-new/HC"_s, u"Kelvane/backup-old/HC"_s})
        EXPECT_FALSE(QFileInfo::exists(install.path(set))) << set.toStdString();
    const Ran restored = run(install, {}, true);
    EXPECT_FALSE(restored.succeeded);
    EXPECT_EQ(restored.problem, u"The backup of routes\\HC has no list of its files that can be "
                                u"read, nothing was restored"_s);
}

INSTANTIATE_TEST_SUITE_P(Table, FormerLayouts, testing::ValuesIn(formerLayouts),
                         [](const testing::TestParamInfo<FormerLayout>& info) {
                             return std::string(info.param.name);
                         });

// A set named like a working set of the former layout belongs to the route of that name while
// there is one.
TEST(FormerLayouts, SetOfARouteNamedLikeAWorkingSetStaysItsOwn) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    install.makeFolder(u"routes/HC.old"_s);
    install.writeText(u"Kelvane/backup/HC.old/tsection.dat"_s, u"of HC.old"_s);
    const std::map<QString, QByteArray> before = replacedNow(install);
    const Ran ran = run(install, {}, false);
    EXPECT_TRUE(ran.succeeded) << ran.told.toStdString();
    EXPECT_EQ(install.readBytes(u"Kelvane/backup/HC.old/tsection.dat"_s),
              test::utf16File(u"of HC.old"_s));
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), before.at(file)) << file.toStdString();
}

// A restore killed at each of its steps, after an Update: once the note of the restore is written
// the route counts as half put back, and neither a Check's pass nor an Update converts it until a
// restore has run to its end. That restore puts back the route as the Update found it, keeps the
// converted files as the route's set, whichever set the kill left with the name, and removes
// what the kill left of the files it staged in the route.
struct RestoreKill {
    const char* name;
    Fault dies;
    bool noted = true; // killed after the note of the restore was written
};

void PrintTo(const RestoreKill& c, std::ostream* os) {
    *os << c.name;
}

const RestoreKill restoreKills[] = {
    {"BeforeTheNote", dying(Op::Write, u"*/Kelvane/restore.pending"_s), false},
    {"WhileKeepingTheRouteFiles", dying(Op::Copy, u"*/Kelvane/backup-new/HC/World/w-2.w"_s)},
    {"BeforeTheKeptSetIsWhole", dying(Op::Write, u"*/Kelvane/backup-new/HC/backup.list"_s)},
    {"WhileStagingTheFilesToPutBack", dying(Op::Copy, u"*/Routes/HC/World/w-2.w"_s)},
    {"BeforeTheStagedFilesAreOnTheDisk", dying(Op::Sync, u"*/.velmar-*.part"_s)},
    {"BeforeAWorldFileIsPutBack", dying(Op::Replace, u"*/Routes/HC/World/w-2.w"_s)},
    {"AfterTheLastFileIsBack", dying(Op::Sync, u"*/Routes/HC"_s)},
    {"BeforeThePutBackSetIsGivenUp", dying(Op::RenameFolder, u"*/Kelvane/backup-old/HC"_s)},
    {"BetweenTheTwoRenamesOfTheSets", dying(Op::RenameFolder, u"*/Kelvane/backup/HC"_s)},
    {"BeforeThePutBackSetGoes", dying(Op::RemoveFolder, u"*/Kelvane/backup-old/HC"_s)},
    {"BeforeTheNoteGoes", dying(Op::Delete, u"*/Kelvane/restore.pending"_s)},
};

class KilledRestores : public testing::TestWithParam<RestoreKill> {};

TEST_P(KilledRestores, NextRestoreFinishesItAndKeepsWhatItReplaced) {
    const RestoreKill& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> beforeUpdate = replacedNow(install);
    updated(install);
    if (HasFatalFailure())
        return;
    const std::map<QString, QByteArray> converted = replacedNow(install);
    EXPECT_THROW(run(install, {c.dies}, true), test::FaultyFileSystem::Killed);
    for (const QString& file : replacedFiles) {
        const QByteArray now = install.readBytes(file);
        EXPECT_TRUE(now == converted.at(file) || now == beforeUpdate.at(file))
            << "not whole: " << file.toStdString();
    }
    // What a kill in the middle of a copy leaves of it.
    install.writeText(u"routes/HC/world/.velmar-a1B2c3.part"_s, u"half a copy"_s);
    install.writeText(u"routes/HC/.velmar-d4E5f6.part"_s, u"half a copy"_s);
    if (c.noted) {
        const test::Tree halfRestored = test::snapshot(install.root());
        for (const bool update : {false, true}) {
            SCOPED_TRACE(update ? "Update" : "Check");
            LocalFileSystem fs;
            test::Session session(fs, install.root());
            if (update) {
                EXPECT_EQ(session.update(), std::nullopt);
            } else {
                session.check();
            }
            EXPECT_EQ(session.lastPass().failure, PassResult::Failure::CutShortRestore);
            EXPECT_EQ(session.lastPass().cutShortRoute, u"HC"_s);
            // Only a rotation of the sets that the kill cut short is finished on the way.
            QStringList changed = test::changes(halfRestored, test::snapshot(install.root()));
            changed.removeIf(
                [](const QString& path) { return path.startsWith(u"Kelvane/backup"); });
            EXPECT_EQ(changed, QStringList());
        }
    }

    const Ran restored = run(install, {}, true);
    EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();
    for (const QString& file : replacedFiles) {
        EXPECT_EQ(install.readBytes(file), beforeUpdate.at(file)) << file.toStdString();
        EXPECT_EQ(install.readBytes(backupPath(file)), converted.at(file)) << file.toStdString();
    }
    for (const QString& left :
         {u"Kelvane/backup-new/HC"_s, u"Kelvane/backup-old/HC"_s, u"Kelvane/restore.pending"_s})
        EXPECT_FALSE(QFileInfo::exists(install.path(left))) << left.toStdString();
    EXPECT_EQ(test::filesIn(install.path(u"routes/HC"_s)),
              (QStringList{u"HC.trk"_s, u"tsection.dat"_s}));
    EXPECT_EQ(test::filesIn(install.path(u"routes/HC/world"_s)),
              (QStringList{u"w-1.w"_s, u"w-2.w"_s, u"w-3.w"_s}));
}

INSTANTIATE_TEST_SUITE_P(Table, KilledRestores, testing::ValuesIn(restoreKills),
                         [](const testing::TestParamInfo<RestoreKill>& info) {
                             return std::string(info.param.name);
                         });

// The note of a restore that a Velmar before this one cut short names the route alone: that
// restore kept nothing of what it replaced, and half of that is put back by now. It is finished
// as that Velmar would have, from the set it was putting back, which stays.
TEST(KilledRestores, OfAVelmarBeforeThisOneIsFinishedFromItsSet) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> beforeUpdate = replacedNow(install);
    updated(install);
    if (HasFatalFailure())
        return;
    install.writeBytes(u"routes/HC/tsection.dat"_s, beforeUpdate.at(u"routes/HC/tsection.dat"_s));
    install.writeText(u"Kelvane/restore.pending"_s, u"HC"_s);
    const test::Tree before = test::snapshot(install.path(u"Kelvane/backup"_s));

    const Ran restored = run(install, {}, true);
    EXPECT_TRUE(restored.succeeded) << restored.problem.toStdString();
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(file), beforeUpdate.at(file)) << file.toStdString();
    EXPECT_EQ(test::changes(before, test::snapshot(install.path(u"Kelvane/backup"_s))),
              QStringList());
    EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/restore.pending"_s)));
}

} // namespace
} // namespace velmar

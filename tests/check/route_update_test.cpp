// Update when what it is to move is not what the last check wrote or read, and when an Update
// was stopped between its moves: nothing of an older content takes a route file's place, and no
// converted file is lost.

#include "check/route_update.h"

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

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::dyntrack;
using test::filesIn;
using test::trackObj;
using test::world;
using Op = test::FaultyFileSystem::Op;
using Fault = test::FaultyFileSystem::Fault;

const QStringList allConverted{u"tsection.dat"_s, u"w-1.w"_s, u"w-2.w"_s};

// Between a Check and the Update that follows, the route or the work folder changes under the
// program: a route editor saves a world file, someone edits a converted file, or the Check read
// a file while it was being saved. Update must then move nothing and say which file, rather than
// put a conversion of older content in its place.
struct EditCase {
    const char* name;
    std::function<void(const test::FixtureInstall&)> edit = {};
    std::vector<Fault> checkFaults = {}; // while the Check runs
    QString line;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const QString notAsWritten =
    u"Kelvane\\tmp does not hold what the last check wrote, nothing was updated"_s;

const EditCase editCases[] = {
    {.name = "WorldFileSavedByTheRouteEditor",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"routes/HC/world/w-2.w"_s,
                               world(dyntrack(38001) + trackObj(10, u"A.s"_s)));
         },
     .line = u"world\\w-2.w has changed since it was checked, nothing was updated"_s},
    {.name = "LocalTsectionEdited",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"routes/HC/tsection.dat"_s,
                               test::localHeader + test::crlf(test::localBefore) + u"\r\n"_s);
         },
     .line = u"tsection.dat has changed since it was checked, nothing was updated"_s},
    {.name = "WorldFileRewrittenWhileTheCheckReadIt",
     .checkFaults = {{Op::TornRead, u"*/routes/HC/world/w-2.w"_s}},
     .line = u"world\\w-2.w has changed since it was checked, nothing was updated"_s},
    {.name = "ConvertedFileEditedInTheWorkFolder",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/tmp/w-1.w"_s, world(dyntrack(12345)));
         },
     .line = notAsWritten},
    {.name = "FileAddedToTheWorkFolder",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/tmp/w-3.w"_s, world(dyntrack(12345)));
         },
     .line = notAsWritten},
    {.name = "ManifestRemoved",
     .edit =
         [](const test::FixtureInstall& install) {
             QFile::remove(install.path(u"Kelvane/pass.manifest"_s));
         },
     .line = notAsWritten},
    {.name = "ManifestOfAnotherRoute",
     .edit =
         [](const test::FixtureInstall& install) {
             QByteArray bytes = install.readBytes(u"Kelvane/pass.manifest"_s);
             bytes.replace(QByteArray("\"\0H\0C\0\"\0", 8), QByteArray("\"\0X\0Y\0\"\0", 8));
             install.writeBytes(u"Kelvane/pass.manifest"_s, bytes);
         },
     .line = notAsWritten},
    // As an older version wrote it, without the kind of its hashes.
    {.name = "ManifestOfAnOlderVersion",
     .edit =
         [](const test::FixtureInstall& install) {
             QByteArray bytes = install.readBytes(u"Kelvane/pass.manifest"_s);
             bytes.replace(QByteArray("\"\0h\0a\0s\0h\0\"\0", 12),
                           QByteArray("\"\0h\0a\0s\0x\0\"\0", 12));
             install.writeBytes(u"Kelvane/pass.manifest"_s, bytes);
         },
     .line = notAsWritten},
};

class EditsBeforeUpdate : public testing::TestWithParam<EditCase> {};

TEST_P(EditsBeforeUpdate, MoveNothingAndSayWhich) {
    const EditCase& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    test::FaultyFileSystem fs;
    test::Session session(fs, install.root(), 1);
    for (const Fault& fault : c.checkFaults)
        fs.inject(fault);
    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    fs.clear();
    ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted);
    if (c.edit)
        c.edit(install);
    const test::Tree before = test::snapshot(install.root());

    // The Update's pass is skipped, as the same route was just checked: it trusts the manifest.
    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Untrusted);
    EXPECT_EQ(session.lastPass().outcome, PassResult::Outcome::Skipped);
    EXPECT_EQ(session.reason(), c.line);
    EXPECT_EQ(test::changes(before, test::snapshot(install.root())), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, EditsBeforeUpdate, testing::ValuesIn(editCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// Every way an Update or a restore stops with nothing or not everything done, each made to happen
// by the disk, a hand or another program, and the line that tells the user why.
struct Stop {
    const char* name;
    bool restore = false; // of the route after its Update, else an Update right after a Check
    std::function<void(const test::FixtureInstall&)> arrange = {};
    std::vector<Fault> faults = {};
    QString reason;
    QString route = test::hollowCreek;
    bool links = false; // made of symbolic links, which Windows gives ordinary users none of
};

void PrintTo(const Stop& c, std::ostream* os) {
    *os << c.name;
}

// The work folder, or what it holds, reached through a link.
void workFolderLinked(const test::FixtureInstall& install) {
    ASSERT_TRUE(QDir().rename(install.path(u"Kelvane/tmp"_s), install.path(u"Kelvane/real"_s)));
    ASSERT_TRUE(QFile::link(install.path(u"Kelvane/real"_s), install.path(u"Kelvane/tmp"_s)));
}

const QString sameAsChecked = u"*/routes/HC/world/w-2.w"_s;

const Stop stops[] = {
    {.name = "UpdateThroughAWorkFolderThatIsALink",
     .arrange = workFolderLinked,
     .reason = u"Kelvane or Kelvane\\tmp is a link or a junction, nothing was updated"_s,
     .links = true},
    {.name = "UpdateOfAWorkFolderThatCannotBeListed",
     .faults = {{Op::ListFiles, u"*/Kelvane/tmp"_s}},
     .reason = u"Could not read Kelvane\\tmp, nothing was updated"_s},
    {.name = "UpdateOfARouteThatIsNotInTheList",
     .reason = u"The route list has no route Pine Vale, nothing was updated"_s,
     .route = u"Pine Vale"_s},
    {.name = "UpdateOfAFileWithoutNamesake",
     .arrange =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/tmp/w-9.w"_s, world(dyntrack(40000)));
         },
     .reason = u"world\\w-9.w is not in the route, nothing was updated"_s},
    {.name = "UpdateOfARouteFileHeldOpen",
     .faults = {{Op::CanReplace, sameAsChecked}},
     .reason = u"world\\w-2.w cannot be replaced, nothing was updated"_s},
    {.name = "UpdateOfAWaitingFileHeldOpen",
     .faults = {{Op::CanReplace, u"*/Kelvane/tmp/w-1.w"_s}},
     .reason = u"Kelvane\\tmp\\w-1.w cannot be moved, nothing was updated"_s},
    {.name = "UpdateThroughABackupFolderThatIsALink",
     .arrange =
         [](const test::FixtureInstall& install) {
             install.makeFolder(u"elsewhere"_s);
             ASSERT_TRUE(
                 QFile::link(install.path(u"elsewhere"_s), install.path(u"Kelvane/backup"_s)));
         },
     .reason = u"Kelvane\\backup is a link or a junction, nothing was updated"_s,
     .links = true},
    {.name = "UpdateWhoseBackupCannotBeWritten",
     .faults = {{Op::Copy, u"*/Kelvane/backup-new/HC/World/w-2.w"_s}},
     .reason =
         u"Could not back up the route files into Kelvane\\backup\\HC, nothing was updated"_s},
    {.name = "UpdateWhoseNoteCannotBeWritten",
     .faults = {{Op::Write, u"*/Kelvane/update.pending"_s}},
     .reason = u"Could not write Kelvane\\update.pending, nothing was updated"_s},
    {.name = "UpdateWhoseFilesCannotBeSynced",
     .faults = {{Op::Sync, u"*/Kelvane/tmp/w-2.w"_s}},
     .reason = u"Could not sync Kelvane\\tmp to the disk, nothing was updated"_s},
    {.name = "UpdateWhoseMoveFails",
     .faults = {{Op::Replace, u"*/World/w-1.w"_s}},
     .reason = u"Could not replace world\\w-1.w, update this route again to finish it"_s},

    {.name = "RestoreThroughAWorkFolderThatIsALink",
     .restore = true,
     .arrange = workFolderLinked,
     .reason = u"Kelvane or Kelvane\\tmp is a link or a junction, nothing was restored"_s,
     .links = true},
    {.name = "RestoreWithoutBackup",
     .restore = true,
     .arrange =
         [](const test::FixtureInstall& install) {
             QDir(install.path(u"Kelvane/backup"_s)).removeRecursively();
         },
     .reason = u"No backup of routes\\HC to put back"_s},
    {.name = "RestoreWhileAnUpdateOfTheRouteWaits",
     .restore = true,
     .arrange =
         [](const test::FixtureInstall& install) {
             // Edited back, so that the Check converts it again.
             install.writeText(u"routes/HC/tsection.dat"_s,
                               test::localHeader + test::crlf(test::localBefore));
             LocalFileSystem fs;
             test::Session session(fs, install.root());
             ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done);
             install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);
         },
     .reason = u"An update of routes\\HC was cut short, update that route first to finish it"_s},
    {.name = "RestoreWhileARestoreOfAnotherRouteWaits",
     .restore = true,
     .arrange =
         [](const test::FixtureInstall& install) {
             install.makeFolder(u"routes/OTHER"_s);
             install.makeFolder(u"Kelvane/backup/OTHER"_s);
             install.writeText(u"Kelvane/restore.pending"_s, u"OTHER"_s);
         },
     .reason =
         u"A restore of routes\\OTHER was cut short, restore that route first to finish it"_s},
    {.name = "RestoreOfARouteFileHeldOpen",
     .restore = true,
     .faults = {{Op::CanReplace, sameAsChecked}},
     .reason = u"world\\w-2.w cannot be put back, nothing was restored"_s},
    {.name = "RestoreWhoseNoteCannotBeWritten",
     .restore = true,
     .faults = {{Op::Write, u"*/Kelvane/restore.pending"_s}},
     .reason = u"Could not write Kelvane\\restore.pending, nothing was restored"_s},
    {.name = "RestoreWhoseCopyFails",
     .restore = true,
     .faults = {{Op::Copy, u"*/Routes/HC/World/w-2.w"_s}},
     .reason = u"Could not put back world\\w-2.w from Kelvane\\backup\\HC"_s},
};

class Stops : public testing::TestWithParam<Stop> {};

TEST_P(Stops, TellWhy) {
    const Stop& c = GetParam();
#ifdef Q_OS_WIN
    if (c.links)
        GTEST_SKIP() << "Windows: made of symbolic links";
#endif
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    test::FaultyFileSystem fs;
    test::Session session(fs, install.root(), 1);
    if (c.restore) {
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    } else {
        ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done)
            << session.told().toStdString();
    }
    if (c.arrange)
        c.arrange(install);
    if (HasFatalFailure())
        return;
    for (const Fault& fault : c.faults)
        fs.inject(fault);

    if (c.restore) {
        EXPECT_FALSE(session.restore(u"HC"_s));
        EXPECT_EQ(session.reason(), c.reason);
    } else {
        // As an Update right after the Check, whose pass is skipped.
        session.workArea().settle();
        const RouteUpdate::Result moved = session.routeUpdate().moveIntoRoute(c.route);
        EXPECT_EQ(moved.outcome, RouteUpdate::Outcome::Failed);
        EXPECT_EQ(moved.reason, c.reason);
    }
    EXPECT_EQ(fs.failures() > 0, !c.faults.empty()) << "a fault never struck";
}

INSTANTIATE_TEST_SUITE_P(Table, Stops, testing::ValuesIn(stops),
                         [](const testing::TestParamInfo<Stop>& info) {
                             return std::string(info.param.name);
                         });

// An Update stopped between its moves (a file held open, a crash, the power gone) leaves the
// route's tsection.dat renumbered and some world files in the work folder. A pass in the next
// session would find nothing to renumber and empty the work folder, losing those converted world
// files and leaving the route half updated: the pass must leave them, and the next Update must
// finish the moves instead.
TEST(InterruptedUpdate, TheNextSessionLosesNoConvertedFile) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> converted = test::convertedFiles(install);
    {
        test::FaultyFileSystem fs{{Op::Replace, u"*/World/w-1.w"_s}};
        test::Session session(fs, install.root());
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Failed) << session.told().toStdString();
    }
    const QStringList waiting = filesIn(install.path(u"Kelvane/tmp"_s));
    ASSERT_EQ(waiting, (QStringList{u"w-1.w"_s, u"w-2.w"_s}));

    LocalFileSystem fs;
    test::Session session(fs, install.root());
    const PassResult pass = session.check();
    EXPECT_EQ(pass.failure, PassResult::Failure::CutShortUpdate);
    EXPECT_EQ(pass.cutShortRoute, u"HC"_s);
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), waiting);

    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    for (const QString& file : {u"tsection.dat"_s, u"world/w-1.w"_s, u"world/w-2.w"_s}) {
        EXPECT_EQ(install.readBytes(u"routes/HC/"_s + file),
                  converted.at(file.sliced(file.lastIndexOf(u'/') + 1)))
            << file.toStdString();
    }
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), QStringList());
}

// Two programs share the installation: one updates, another restores that Update. The first one's
// memo of its pass must not hold then, or its next Check says that no update is needed for a
// route that needs it again.
TEST(RestoreByAnotherProgram, MakesTheNextCheckReadTheRouteAgain) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    LocalFileSystem fs;
    test::Session first(fs, install.root());
    ASSERT_EQ(first.check().outcome, PassResult::Outcome::Done);
    ASSERT_EQ(first.update(), RouteUpdate::Outcome::Moved) << first.told().toStdString();
    // Right after its own Update the memo holds: nothing is waiting and the route is converted.
    ASSERT_EQ(first.check().outcome, PassResult::Outcome::Skipped);

    LocalFileSystem other;
    test::Session second(other, install.root());
    ASSERT_TRUE(second.restore(u"HC"_s)) << second.reason().toStdString();

    const PassResult again = first.check();
    EXPECT_EQ(again.outcome, PassResult::Outcome::Done);
    EXPECT_GT(again.filesWritten, 0);
}

} // namespace
} // namespace velmar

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
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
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

// A route editor saves a route file while Update runs, at one moment or another of it, as a new
// file renamed over the old one or written into the old one in place. The edit must never be
// lost: the Update stops before that file, and whatever replaces it later is kept in the backup.
struct SaveMoment {
    const char* name;
    Op op;
    QString pattern;
    bool after = false;
    bool cutShort = false; // files before it have moved already
};

const SaveMoment saveMoments[] = {
    {"BeforeItsBackup", Op::Copy, u"*/Kelvane/backup-new/HC/World/w-2.w"_s},
    {"AfterItsBackup", Op::Copy, u"*/Kelvane/backup-new/HC/World/w-2.w"_s, true},
    {"WhileTheFilesAreSynced", Op::Sync, u"*/Kelvane/tmp/w-2.w"_s},
    {"RightAfterTheMoveBeforeIt", Op::Replace, u"*/world/w-1.w"_s, true, true},
};

struct SaveStyle {
    const char* name;
    void (*save)(const QString& path, const QByteArray& bytes);
};

void PrintTo(const SaveMoment& c, std::ostream* os) {
    *os << c.name;
}

void PrintTo(const SaveStyle& c, std::ostream* os) {
    *os << c.name;
}

const SaveStyle saveStyles[] = {
    {"WrittenAndRenamed",
     [](const QString& path, const QByteArray& bytes) {
         QSaveFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(bytes);
         ASSERT_TRUE(file.commit());
     }},
    {"WrittenInPlace",
     [](const QString& path, const QByteArray& bytes) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         ASSERT_EQ(file.write(bytes), bytes.size());
     }},
};

class SavesWhileUpdating : public testing::TestWithParam<std::tuple<SaveMoment, SaveStyle>> {};

TEST_P(SavesWhileUpdating, LoseNoEditAndTheNextRunRecovers) {
    const auto& [moment, style] = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> converted = test::convertedFiles(install);
    test::FaultyFileSystem fs;
    test::Session session(fs, install.root(), 1);
    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    const QString edited = u"routes/HC/world/w-2.w"_s;
    const QByteArray saved =
        test::utf16File(world(dyntrack(38001) + trackObj(10, u"A.s"_s) + trackObj(11, u"A.s"_s)));
    fs.at(
        moment.op, moment.pattern, [&] { style.save(install.path(edited), saved); }, moment.after);

    EXPECT_EQ(session.update(),
              moment.cutShort ? RouteUpdate::Outcome::Failed : RouteUpdate::Outcome::Untrusted);
    EXPECT_EQ(session.reason(),
              moment.cutShort ? u"world\\w-2.w was saved while it was updated, update this route "
                                u"again to finish it"_s
                              : u"world\\w-2.w has changed since it was checked, nothing was "
                                u"updated"_s);
    EXPECT_EQ(install.readBytes(edited), saved);
    EXPECT_EQ(QFile::exists(install.path(u"Kelvane/update.pending"_s)), moment.cutShort);

    // Cut short, the next Update finishes the route with the conversion it has and keeps the
    // saved file in the backup; with nothing moved, it checks the route as saved first.
    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.reason().toStdString();
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), QStringList());
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/update.pending"_s)));
    EXPECT_EQ(install.readBytes(u"Kelvane/backup/HC/World/w-2.w"_s), saved);
    if (moment.cutShort) {
        EXPECT_EQ(install.readBytes(edited), converted.at(u"w-2.w"_s));
        EXPECT_TRUE(session.told().contains(u"world\\w-2.w was saved after it was checked, kept "
                                            u"as saved in Kelvane\\backup\\HC\r\n"_s))
            << session.told().toStdString();
    } else {
        EXPECT_NE(install.readBytes(edited), saved);
        EXPECT_NE(install.readBytes(edited), converted.at(u"w-2.w"_s));
    }
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s), converted.at(u"w-1.w"_s));
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s), converted.at(u"tsection.dat"_s));

    // The backup is whole by its list: a restore gives the route back with the edit.
    ASSERT_TRUE(session.restore(u"HC"_s)) << session.reason().toStdString();
    EXPECT_EQ(install.readBytes(edited), saved);
}

INSTANTIATE_TEST_SUITE_P(Table, SavesWhileUpdating,
                         testing::Combine(testing::ValuesIn(saveMoments),
                                          testing::ValuesIn(saveStyles)),
                         [](const testing::TestParamInfo<std::tuple<SaveMoment, SaveStyle>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// Where letter case counts, a route may hold two folders or files whose names differ in case
// alone. Update must verify and replace the very file that the pass read, and keep each twin's
// conversion and backup apart from the other's.
struct CaseTwin {
    const char* name;
    QString original;
    QString twin;
    bool twinConverted = false; // a world file of its own, which the pass converts too
};

void PrintTo(const CaseTwin& c, std::ostream* os) {
    *os << c.name;
}

const CaseTwin caseTwins[] = {
    {"WorldFolders", u"routes/HC/world"_s, u"routes/HC/World"_s},
    {"WorldFiles", u"routes/HC/world/w-2.w"_s, u"routes/HC/world/W-2.W"_s, true},
    {"LocalTrackSections", u"routes/HC/tsection.dat"_s, u"routes/HC/TSECTION.DAT"_s},
};

class CaseTwins : public testing::TestWithParam<CaseTwin> {};

TEST_P(CaseTwins, UpdateWritesTheTwinThePassRead) {
    const CaseTwin& c = GetParam();
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows: names differing in letter case alone are one name";
#endif
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> converted = test::convertedFiles(install);
    const QString original = install.path(c.original);
    if (QFileInfo(original).isDir()) {
        install.makeFolder(c.twin);
        for (const QString& name : filesIn(original))
            ASSERT_TRUE(QFile::copy(original + u'/' + name, install.path(c.twin + u'/' + name)));
    } else {
        ASSERT_TRUE(QFile::copy(original, install.path(c.twin)));
    }
    const test::Tree twinBefore = test::snapshot(install.path(c.twin));
    LocalFileSystem fs;
    test::Session session(fs, install.root());

    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.reason().toStdString();
    for (const QString& file : {u"tsection.dat"_s, u"world/w-1.w"_s, u"world/w-2.w"_s}) {
        EXPECT_EQ(install.readBytes(u"routes/HC/"_s + file),
                  converted.at(file.sliced(file.lastIndexOf(u'/') + 1)))
            << file.toStdString();
    }
    if (c.twinConverted) {
        EXPECT_EQ(install.readBytes(c.twin), converted.at(u"w-2.w"_s));
        EXPECT_EQ(install.readBytes(u"Kelvane/backup/HC/World/W-2.W"_s),
                  install.readBytes(u"Kelvane/backup/HC/World/w-2.w"_s));
    } else {
        EXPECT_EQ(test::changes(twinBefore, test::snapshot(install.path(c.twin))), QStringList());
    }
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, CaseTwins, testing::ValuesIn(caseTwins),
                         [](const testing::TestParamInfo<CaseTwin>& info) {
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

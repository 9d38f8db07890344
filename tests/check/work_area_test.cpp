// The notes beside the work folder that name an update or a restore cut short, when they do not
// match what is on the disk, and how often a command asks the disk about them and about the work
// folder.

#include "check/work_area.h"

#include "catalogue/local_file_system.h"
#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/log.h"
#include "support/route_texts.h"
#include "support/session.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::dyntrack;
using test::world;
using Refusal = FileSystem::LockOutcome::Refusal;

// A note of an update cut short that does not match what is on the disk, left by a crash of an
// older run or put there on purpose: it is set aside with one line, blocks nothing and moves no
// file of one route into another.
struct StaleNote {
    const char* name;
    std::function<void(const test::FixtureInstall&)> arrange;
    bool update; // an Update of "Other Line", else a Check of it
    // What must be kept, moved out of the way, relative to Kelvane.
    QStringList keptAside = {};
    QString note = u"update.pending"_s;
    QString setAside =
        u"Set aside Kelvane\\update.pending, which names no update that is waiting"_s;
};

const QString restoreSetAside =
    u"Set aside Kelvane\\restore.pending, which names no restore that is waiting"_s;

void PrintTo(const StaleNote& c, std::ostream* os) {
    *os << c.name;
}

void checkedHollowCreek(const test::FixtureInstall& install) {
    LocalFileSystem fs;
    test::Session session(fs, install.root());
    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
}

const StaleNote staleNotes[] = {
    {"NamesTheOtherRouteWhileTheWorkFolderHoldsThisOne",
     [](const test::FixtureInstall& install) {
         checkedHollowCreek(install);
         install.writeText(u"Kelvane/update.pending"_s, u"OTHER"_s);
     },
     true},
    {"NamesAFolderThatIsNoRoute",
     [](const test::FixtureInstall& install) {
         checkedHollowCreek(install);
         install.writeText(u"Kelvane/update.pending"_s, u"NOPE"_s);
     },
     false},
    {"HasNoWorkFolder",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);
     },
     false},
    {"HasNoManifest",
     [](const test::FixtureInstall& install) {
         checkedHollowCreek(install);
         QFile::remove(install.path(u"Kelvane/pass.manifest"_s));
         install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);
     },
     false},
    {"IsAFolder",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/update.pending/notes.txt"_s, u"someone's"_s);
     },
     true,
     {u"update.pending.set-aside/notes.txt"_s}},
    {"RestoreNoteNamesARouteWithoutBackup",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/restore.pending"_s, u"OTHER"_s);
     },
     true,
     {},
     u"restore.pending"_s,
     restoreSetAside},
    {"BothNotesNameNothing",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/update.pending"_s, u"NOPE"_s);
         install.writeText(u"Kelvane/restore.pending"_s, u"NOPE"_s);
     },
     true,
     {},
     u"restore.pending"_s,
     u"Set aside Kelvane\\update.pending, which names no update that is waiting\r\n"_s +
         restoreSetAside},
    {"RestoreNoteIsAFolder",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/restore.pending/notes.txt"_s, u"someone's"_s);
     },
     false,
     {u"restore.pending.set-aside/notes.txt"_s},
     u"restore.pending"_s,
     restoreSetAside},
};

class StaleNotes : public testing::TestWithParam<StaleNote> {};

TEST_P(StaleNotes, AreSetAsideAndBlockNothing) {
    const StaleNote& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    install.addRoute(u"OTHER"_s, u"Other Line"_s);
    install.writeText(u"routes/OTHER/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    install.writeText(u"routes/OTHER/world/w-9.w"_s, world(dyntrack(38000)));
    c.arrange(install);
    if (HasFatalFailure())
        return;
    const QByteArray hollowCreek = install.readBytes(u"routes/HC/tsection.dat"_s);

    LocalFileSystem fs;
    test::Session session(fs, install.root());
    if (c.update) {
        EXPECT_EQ(session.update(u"Other Line"_s), RouteUpdate::Outcome::Moved);
    } else {
        EXPECT_EQ(session.check(u"Other Line"_s).outcome, PassResult::Outcome::Done);
    }
    EXPECT_TRUE(test::logHas(session.told(), c.setAside + u"\r\nLocal tsection.dat\r\n"_s,
                             test::At::Start));
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/"_s + c.note)));
    for (const QString& kept : c.keptAside)
        EXPECT_TRUE(QFile::exists(install.path(u"Kelvane/"_s + kept))) << kept.toStdString();
    // Nothing of Hollow Creek reached the other route, nor was Hollow Creek changed.
    EXPECT_EQ(test::filesIn(install.path(u"routes/OTHER/world"_s)), QStringList{u"w-9.w"_s});
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s), hollowCreek);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleNotes, testing::ValuesIn(staleNotes),
                         [](const testing::TestParamInfo<StaleNote>& info) {
                             return std::string(info.param.name);
                         });

// Of two runs that find no Kelvane, the one whose folder the other made first still takes the
// lock, and the lock is then held against a third.
TEST(Lock, HeldByTheRunThatLostTheRaceToMakeKelvane) {
    using Op = test::FaultyFileSystem::Op;
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    test::FaultyFileSystem fs{{Op::RaceToCreate, u"*/Kelvane"_s}};
    const InstallLayout layout(install.root());
    WorkArea area(fs, layout);
    const FileSystem::LockOutcome held = area.lockForWriting();
    ASSERT_EQ(held.refusal, Refusal::None);
    EXPECT_NE(held.lock, nullptr);
    EXPECT_EQ(fs.failures(), 1);

    LocalFileSystem other;
    WorkArea second(other, layout);
    EXPECT_EQ(second.lockForWriting().refusal, Refusal::Held);
}

struct LockLeftover {
    const char* name;
    // Puts something that is no lock file where the lock belongs; false where it cannot be made.
    std::function<bool(const test::FixtureInstall&)> arrange;
};

// A symbolic link; on Windows QFile::link makes a shortcut, a file of its own that the system
// does not follow, so there is none to be had.
bool symbolicLink(const QString& target, const QString& link) {
#ifdef Q_OS_WIN
    (void)target;
    (void)link;
    return false;
#else
    return QFile::link(target, link);
#endif
}

const LockLeftover lockLeftovers[] = {
    {"Folder",
     [](const test::FixtureInstall& install) {
         install.writeText(u"Kelvane/velmar.lock/notes.txt"_s, u"someone's"_s);
         return true;
     }},
    {"LinkToNothing",
     [](const test::FixtureInstall& install) {
         install.makeFolder(u"Kelvane"_s);
         return symbolicLink(install.path(u"gone"_s), install.path(u"Kelvane/velmar.lock"_s));
     }},
    {"LinkToAFolderOutside",
     [](const test::FixtureInstall& install) {
         install.writeText(u"outside/keep.txt"_s, u"kept"_s);
         install.makeFolder(u"Kelvane"_s);
         return symbolicLink(install.path(u"outside"_s), install.path(u"Kelvane/velmar.lock"_s));
     }},
};

class LockLeftovers : public testing::TestWithParam<LockLeftover> {};

// Each was taken for a lock held by another Velmar, and kept every later run out for good.
TEST_P(LockLeftovers, AreSetAsideAndTheLockIsTaken) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    if (!GetParam().arrange(install))
        GTEST_SKIP() << "no symbolic links here";
    LocalFileSystem fs;
    WorkArea area(fs, InstallLayout(install.root()));
    const FileSystem::LockOutcome held = area.lockForWriting();
    ASSERT_EQ(held.refusal, Refusal::None);
    EXPECT_EQ(area.settle().setAside,
              QStringList{u"Set aside Kelvane\\velmar.lock, which is no lock of this program"_s});
    EXPECT_TRUE(QFileInfo(install.path(u"Kelvane/velmar.lock.set-aside"_s)).isSymLink() ||
                QFileInfo::exists(install.path(u"Kelvane/velmar.lock.set-aside/notes.txt"_s)));
    if (QFileInfo::exists(install.path(u"outside"_s))) {
        EXPECT_EQ(install.readBytes(u"outside/keep.txt"_s), test::utf16File(u"kept"_s));
    }

    // The lock is real: another run is kept out while it is held.
    LocalFileSystem other;
    WorkArea second(other, InstallLayout(install.root()));
    EXPECT_EQ(second.lockForWriting().refusal, Refusal::Held);
}

INSTANTIATE_TEST_SUITE_P(Table, LockLeftovers, testing::ValuesIn(lockLeftovers),
                         [](const testing::TestParamInfo<LockLeftover>& info) {
                             return std::string(info.param.name);
                         });

// The pass and Update of one command share what the work area read as the command began: the
// notes are not asked about again by each service that needs to know of them. A Check and an
// Update without notes name them only where the Update writes, syncs and removes its own; the
// Update that finishes one cut short reads its note once, and writes it no more.
TEST(Notes, AreReadOnceACommand) {
    using Op = test::FaultyFileSystem::Op;
    const QString updateNote = u"*/Kelvane/update.pending"_s;
    const QString restoreNote = u"*/Kelvane/restore.pending"_s;
    {
        test::FixtureInstall install;
        test::writeHollowCreek(install);
        test::FaultyFileSystem fs;
        test::Session session(fs, install.root());
        ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done);
        EXPECT_EQ(fs.calls(updateNote), 0);
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
        EXPECT_EQ(fs.calls(updateNote), 3);
        EXPECT_EQ(fs.calls(restoreNote), 0);
    }
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    {
        test::FaultyFileSystem fs{{Op::Replace, u"*/World/w-1.w"_s}};
        test::Session session(fs, install.root());
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Failed) << session.told().toStdString();
    }
    test::FaultyFileSystem fs;
    test::Session session(fs, install.root());
    ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    EXPECT_EQ(fs.calls(updateNote), 4);
    EXPECT_EQ(fs.calls(restoreNote), 0);
}

// A command asks whether Kelvane and the work folder are links as it takes the lock, before it
// makes anything there, and not again as it settles; readying the work folder for the pass goes
// by what settling listed of Kelvane. Each of them is named no more often than that, whether or
// not a pass made the folders before.
struct WorkFolderCalls {
    const char* name;
    bool checkedBefore;
    // The most calls that name Kelvane and the work folder: the lock asks whether each is a link
    // and Kelvane whether it is there (or makes it), settling lists Kelvane's files and folders,
    // readying lists the work folder or makes it.
    int kelvane;
    int work;
};

void PrintTo(const WorkFolderCalls& c, std::ostream* os) {
    *os << c.name;
}

class WorkFolderAsked : public testing::TestWithParam<WorkFolderCalls> {};

TEST_P(WorkFolderAsked, OnceACommand) {
    const WorkFolderCalls& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    if (c.checkedBefore)
        checkedHollowCreek(install);
    test::FaultyFileSystem fs;
    WorkArea area(fs, InstallLayout(install.root()));
    const FileSystem::LockOutcome lock = area.lockForWriting();
    ASSERT_NE(lock.lock, nullptr);
    ASSERT_FALSE(area.settle().leadsElsewhere);
    ASSERT_TRUE(area.readyForPass(u"p"_s));
    EXPECT_LE(fs.calls(u"*/Kelvane"_s), c.kelvane);
    EXPECT_LE(fs.calls(u"*/Kelvane/tmp"_s), c.work);
    // What it made is known from then on: a second pass of the command finds its folder.
    EXPECT_TRUE(area.readyForPass(u"p"_s));
}

const WorkFolderCalls workFolderCalls[] = {
    {"Missing", false, 5, 2},
    {"MadeByALastPass", true, 4, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, WorkFolderAsked, testing::ValuesIn(workFolderCalls),
                         [](const testing::TestParamInfo<WorkFolderCalls>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

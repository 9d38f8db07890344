// What the program does when the disk, the folders or other programs fail it: the exact report,
// and never a route file changed, lost or left half-written.

#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/log.h"
#include "support/recording_host.h"
#include "support/route_texts.h"
#include "support/session.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {
namespace {

using test::dyntrack;
using test::localBefore;
using test::world;

using namespace Qt::StringLiterals;
using Op = test::FaultyFileSystem::Op;
using Fault = test::FaultyFileSystem::Fault;

using test::convertedFiles;
using test::filesIn;
using test::snapshot;
using test::Tree;
using test::writeHollowCreek;

bool runningAsRoot() {
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// Log pieces, each line ended as the log ends it.
const QString checking = u"Checking: Hollow Creek, this will take some time\r\n"_s;
const QString updating = u"Updating: Hollow Creek, this will take some time\r\n"_s;
const QString localLines = u"Local tsection.dat\r\n"
                           u"SectionIdx changed:  38000 ->  40000\r\n"
                           u"ShapeIdx changed:  38000 ->  40000\r\n"
                           u"Total of  1 dynamic tracks\r\n"_s;
const QString noLocal =
    u"No tsection.dat, seems like this route does not use dynamic tracks.\r\n"_s;
// A start-up that could not read the route file of Hollow Creek, which it leaves out.
const QString routeLeftOut = u"Reading installed routes\r\n"
                             u"Could not read routes\\HC\\HC.trk\r\n"
                             u"Reading global\\tsection.dat version '60 '\r\n"
                             u"Ids 102 - 105 are duplicates made by Kuju.\r\n"
                             u" 40000 reserved track sections.\r\n"
                             u" 40000 reserved track shapes,  1 used\r\n"
                             u"\r\nSelect a route above for check/update\r\n"_s;
const QString worldLines = u"\r\nworld\\w-1.w\r\n 1 dynamic tracks\r\n"
                           u"\r\nworld\\w-2.w\r\n 1 dynamic tracks\r\n"
                           u"\r\nworld\\w-3.w\r\n 0 dynamic tracks\r\n"_s;
const QString worldUnmoved = u"\r\nworld\\w-1.w\r\n\r\nworld\\w-2.w\r\n\r\nworld\\w-3.w\r\n"_s;
const QString noUpdate = u"\r\nNo update needed\r\n"_s;

using test::failureReport;
const QString worldFailure = failureReport(u"Had problems reading route w-files!"_s);
const QString checkFailure = failureReport(u"Had problems in Do_Check!"_s);
const QStringList checkingProblem{u"Had problems checking this route!"_s};
const QStringList updatingProblem{u"Had problems updating this route!"_s};

enum class Command {
    StartUp,         // the faults are there from the start
    Check,           // after start-up
    Update,          // without a Check before it
    CheckThenUpdate, // a clean Check, then the faults, then Update
};

struct FaultCase {
    const char* name;
    std::vector<Fault> faults = {};
    Command command = Command::Check;
    QString log = {};
    QStringList messages = {};
    bool failed = false;
    // A command that ends without a message box beeps, but for Update when its pass failed: it
    // ends with the failure report alone. Start-up never beeps.
    int beeps = 0;
    // The work folder afterwards; each file converted as an uninterrupted Check converts it.
    QStringList work = {};
    // Route files (relative to the route folder) that take their converted content.
    QStringList updated = {};
    // Converted files after w-3.w, so that a stop leaves files in flight on other threads.
    int tail = 0;
    unsigned threads = 0; // 0: as many as the machine has
    std::function<void(const test::FixtureInstall&)> arrange = {};
    // Folders made read-only (real permissions, restored afterwards).
    QStringList readOnly = {};
    // A limit on the size of any file the process writes, as a disk that runs full sets one.
    qint64 fileSizeLimit = 0;
    // A failed Stage leaves its truncated temporary beside the work folder.
    bool truncatedLeftovers = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const QStringList allConverted{u"tsection.dat"_s, u"w-1.w"_s, u"w-2.w"_s};

void staleWorkFile(const test::FixtureInstall& install) {
    install.writeText(u"Kelvane/tmp/stale.w"_s, u"left by an earlier pass"_s);
}
void emptyWorkFolder(const test::FixtureInstall& install) {
    install.makeFolder(u"Kelvane/tmp"_s);
}

const FaultCase faultCases[] = {
    {.name = "RoutesCannotBeListed",
     .faults = {{Op::ListFolders, u"*/routes"_s}},
     .command = Command::StartUp,
     .log = failureReport(u"Could not read installed routes!"_s),
     .failed = true,
     .beeps = 0},
    {.name = "RouteFileCannotBeRead",
     .faults = {{Op::Read, u"*/routes/HC/HC.trk"_s}},
     .command = Command::StartUp,
     .log = routeLeftOut,
     .beeps = 0},
    {.name = "GlobalDatabaseCannotBeRead",
     .faults = {{Op::Read, u"*/global/tsection.dat"_s}},
     .command = Command::StartUp,
     .log = test::globalDatabaseFailure(),
     .failed = true,
     .beeps = 0},

    {.name = "WorldFileCannotBeRead",
     .faults = {{Op::Read, u"*/world/w-2.w"_s}},
     .log = worldFailure + u"\r\nCould not read world\\w-2.w\r\n"_s + test::countedFiles(2),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s, u"w-1.w"_s},
     .tail = 30},
    // Memory runs out on a worker while others have files in flight.
    {.name = "WorldFileTooLargeForTheMemoryLeft",
     .faults = {{Op::OutOfMemory, u"*/world/w-2.w"_s}},
     .log =
         checkFailure + u"\r\nNot enough memory to finish the check\r\n"_s + test::countedFiles(2),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s, u"w-1.w"_s},
     .tail = 30},
    {.name = "WorldFolderCannotBeListed",
     .faults = {{Op::ListFiles, u"*/routes/HC/world"_s}},
     .log = worldFailure + test::countedFiles(1),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s}},
    {.name = "LocalTsectionCannotBeRead",
     .faults = {{Op::Read, u"*/routes/HC/tsection.dat"_s}},
     .log = checking + noLocal + worldUnmoved + noUpdate,
     .beeps = 1},
    // A route that needs renumbering must not read as one without dynamic track.
    {.name = "LocalTsectionWriteFailsHalfway",
     .faults = {{Op::Write, u"*/Kelvane/tmp/tsection.dat"_s}},
     .log = checkFailure + u"\r\nCould not write Kelvane\\tmp\\tsection.dat\r\n"_s,
     .failed = true,
     .beeps = 1},
    {.name = "DiskRunsFullWritingTheLocalTsection",
     .log = checkFailure + u"\r\nCould not write Kelvane\\tmp\\tsection.dat\r\n"_s,
     .failed = true,
     .beeps = 1,
     .fileSizeLimit = 64},
    {.name = "StagedWorldFileWriteFailsHalfway",
     .faults = {{Op::Stage, u"*/Kelvane"_s, 1}},
     .log = worldFailure + test::countedFiles(2),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s, u"w-1.w"_s},
     .threads = 1,
     .truncatedLeftovers = true},
    {.name = "DiskRunsFullWhileStaging",
     .log = worldFailure + test::countedFiles(2),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s, u"w-1.w"_s},
     .tail = 30,
     .arrange =
         [](const test::FixtureInstall& install) {
             install.writeText(
                 u"routes/HC/world/w-2.w"_s,
                 world(dyntrack(38001) + u"\tPad ( "_s + QString(300'000, u'x') + u" )\n"_s));
         },
     .fileSizeLimit = 256 * 1024},
    {.name = "RenameIntoTheWorkFolderFails",
     .faults = {{Op::Commit, u"*/Kelvane/tmp/w-2.w"_s}},
     .log = worldFailure + test::countedFiles(2),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s, u"w-1.w"_s},
     .tail = 30},
    {.name = "StaleWorkFileCannotBeDeleted",
     .faults = {{Op::Delete, u"*/Kelvane/tmp/stale.w"_s}},
     .log = checkFailure + test::countedFiles(1),
     .failed = true,
     .beeps = 1,
     .work = {u"stale.w"_s},
     .arrange = staleWorkFile},
    {.name = "WorkFolderCannotBeCreated",
     .faults = {{Op::CreateFolder, u"*/Kelvane/tmp"_s}},
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true,
     .beeps = 0},
    {.name = "KelvaneCannotBeCreated",
     .faults = {{Op::CreateFolder, u"*/Kelvane"_s}},
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true,
     .beeps = 0},
    {.name = "WorkFolderCannotBeListedForEmptying",
     .faults = {{Op::ListFiles, u"*/Kelvane/tmp"_s}},
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true,
     .beeps = 0,
     .arrange = emptyWorkFolder},
    {.name = "WorkFolderCannotBeListedForCounting",
     .faults = {{Op::ListFiles, u"*/Kelvane/tmp"_s}},
     .log = checking + localLines + worldLines,
     .messages = checkingProblem,
     .beeps = 0,
     .work = allConverted},
    // A Check killed while it staged its files left them beside the work folder.
    {.name = "LeftoversOfAKilledCheckAreRemoved",
     .log = checking + localLines + worldLines + test::countedFiles(3),
     .beeps = 1,
     .work = allConverted,
     .arrange =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/.velmar-k1ll3d.part"_s, u"half a world file"_s);
             install.writeText(u"Kelvane/.velmar-Qx02aB.part"_s, u"another"_s);
         }},
    {.name = "ReadOnlyWorkFolderWithAStaleFile",
     .log = checkFailure + test::countedFiles(1),
     .failed = true,
     .beeps = 1,
     .work = {u"stale.w"_s},
     .arrange = staleWorkFile,
     .readOnly = {u"Kelvane/tmp"_s}},
    // A route that needs renumbering must not read as one without dynamic track.
    {.name = "ReadOnlyEmptyWorkFolder",
     .log = checkFailure + u"\r\nCould not write Kelvane\\tmp\\tsection.dat\r\n"_s,
     .failed = true,
     .beeps = 1,
     .arrange = emptyWorkFolder,
     .readOnly = {u"Kelvane/tmp"_s}},
    {.name = "ReadOnlyStagingFolder",
     .log = worldFailure + test::countedFiles(1),
     .failed = true,
     .beeps = 1,
     .work = {u"tsection.dat"_s},
     .tail = 30,
     .arrange = emptyWorkFolder,
     .readOnly = {u"Kelvane"_s}},

    {.name = "UpdateRenameFailsAtTheSecondOfThree",
     .faults = {{Op::Replace, u"*/World/w-1.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating +
            u"\r\nCould not replace world\\w-1.w, update this route again to finish it\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = {u"w-1.w"_s, u"w-2.w"_s},
     .updated = {u"tsection.dat"_s}},
    {.name = "UpdateRenameFailsAtTheFirst",
     .faults = {{Op::Replace, u"*/tsection.dat"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating +
            u"\r\nCould not replace tsection.dat, update this route again to finish it\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    {.name = "UpdateRunsOutOfMemoryComparingAWaitingFile",
     .faults = {{Op::OutOfMemory, u"*/Kelvane/tmp/w-2.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nNot enough memory to compare Kelvane\\tmp with the route, nothing "
                       u"was updated\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    // Found before the first move: the route is not left half updated.
    {.name = "UpdateIntoAReadOnlyWorldFolder",
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nworld\\w-1.w cannot be replaced, nothing was updated\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted,
     .readOnly = {u"routes/HC/world"_s}},
    {.name = "UpdateFindsARouteFileHeldOpen",
     .faults = {{Op::CanReplace, u"*/routes/HC/world/w-2.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nworld\\w-2.w cannot be replaced, nothing was updated\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    // The converted files are not known to be on the disk: none takes a route file's place.
    {.name = "UpdateCannotSyncAWaitingFile",
     .faults = {{Op::Sync, u"*/Kelvane/tmp/w-2.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nCould not sync Kelvane\\tmp to the disk, nothing was updated\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    {.name = "UpdateCannotListTheWorkFolder",
     .faults = {{Op::ListFiles, u"*/Kelvane/tmp"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nCould not read Kelvane\\tmp, nothing was updated\r\n"_s,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    {.name = "UpdateWhosePassFailsMovesNothing",
     .faults = {{Op::Read, u"*/world/w-2.w"_s}},
     .command = Command::Update,
     .log = worldFailure + u"\r\nCould not read world\\w-2.w\r\n"_s,
     .failed = true,
     .beeps = 0,
     .work = {u"tsection.dat"_s, u"w-1.w"_s}},
};

// Sets a limit on the size of the files this process writes, and lifts it again.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
#ifndef Q_OS_WIN
        if (bytes <= 0)
            return;
        active_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        if (!active_)
            return;
        // Past the limit a write fails with EFBIG, rather than ending the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
#else
        (void)bytes;
#endif
    }
    ~FileSizeLimit() {
#ifndef Q_OS_WIN
        if (!active_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
#endif
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
#ifndef Q_OS_WIN
    bool active_ = false;
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
#endif
};

// Makes folders read-only for as long as it lives, so that the fixture can be removed after.
class ReadOnlyFolders {
public:
    ReadOnlyFolders(const test::FixtureInstall& install, const QStringList& folders) {
        for (const QString& folder : folders) {
            const QString path = install.path(folder);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup);
            paths_ << path;
        }
    }
    ~ReadOnlyFolders() {
        for (const QString& path : paths_)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup);
    }
    ReadOnlyFolders(const ReadOnlyFolders&) = delete;
    ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

private:
    QStringList paths_;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ReportExactlyAndLoseNothing) {
    const FaultCase& c = GetParam();
    if (!c.readOnly.isEmpty() && runningAsRoot())
        GTEST_SKIP() << "running as root, whom a read-only folder does not stop from writing";
#ifdef Q_OS_WIN
    if (!c.readOnly.isEmpty())
        GTEST_SKIP() << "Windows: a folder's read-only attribute does not stop writing into it";
    if (c.fileSizeLimit > 0)
        GTEST_SKIP() << "Windows: no limit on the size of the files a process writes";
#endif

    test::FixtureInstall install;
    writeHollowCreek(install, c.tail);
    if (c.arrange)
        c.arrange(install);
    const std::map<QString, QByteArray> converted = convertedFiles(install);

    test::RecordingHost host;
    host.questionAnswer = true;
    test::FaultyFileSystem* fs = nullptr;
    const bool fromStart = c.command == Command::StartUp;
    frmMain form(
        host,
        [&] {
            auto made = std::make_unique<test::FaultyFileSystem>(fromStart ? c.faults
                                                                           : std::vector<Fault>{});
            fs = made.get();
            return made;
        },
        std::make_unique<FixedRootLookup>(install.root()), c.threads);
    form.Form_Init();
    ASSERT_NE(fs, nullptr);

    if (!fromStart) {
        ASSERT_FALSE(form.failed()) << form.log().toStdString();
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        if (c.command == Command::CheckThenUpdate) {
            form.cmdCheck_Click();
            ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted)
                << form.log().toStdString();
        }
    }
    const Tree before = snapshot(install.root());
    if (!fromStart) {
        for (const Fault& fault : c.faults)
            fs->inject(fault);
        host.beeps = 0;
        ReadOnlyFolders readOnly(install, c.readOnly);
        FileSizeLimit limit(c.fileSizeLimit);
        if (c.command == Command::Check)
            form.cmdCheck_Click();
        else
            form.cmdUpdate_Click();
    }

    EXPECT_EQ(form.log(), c.log);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(form.failed(), c.failed);
    EXPECT_EQ(host.beeps, c.beeps);
    if (!c.faults.empty()) {
        EXPECT_GT(fs->failures(), 0) << "the fault never struck";
    }

    const Tree after = snapshot(install.root());
    // Every route file is there, whole: as it was, or converted when the row moved it.
    for (const auto& [path, entry] : before) {
        if (!path.startsWith(u"routes/"_s) || entry.kind != 'f')
            continue;
        const QString inRoute = path.sliced(QStringLiteral("routes/HC/").size());
        const QString name = QFileInfo(path).fileName();
        ASSERT_TRUE(after.count(path)) << "lost: " << path.toStdString();
        if (c.updated.contains(inRoute)) {
            EXPECT_EQ(after.at(path).bytes, converted.at(name)) << path.toStdString();
        } else {
            EXPECT_EQ(after.at(path).bytes, entry.bytes) << "changed: " << path.toStdString();
        }
    }
    for (const auto& [path, entry] : after) {
        if (path.startsWith(u"routes/"_s)) {
            EXPECT_TRUE(before.count(path)) << "appeared in the route: " << path.toStdString();
        }
    }

    // The work folder holds the row's files, each whole, and no temporary.
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), c.work);
    for (const QString& name : filesIn(install.path(u"Kelvane/tmp"_s))) {
        const QString path = u"Kelvane/tmp/"_s + name;
        if (converted.count(name)) {
            EXPECT_EQ(after.at(path).bytes, converted.at(name)) << path.toStdString();
        } else {
            EXPECT_EQ(after.at(path).bytes,
                      before.count(path) ? before.at(path).bytes : QByteArray())
                << path.toStdString();
        }
    }
    QStringList staging = filesIn(install.path(u"Kelvane"_s));
    // An update that stopped halfway leaves its note, so that the next Update finishes it.
    staging.removeAll(u"update.pending"_s);
    // The manifest of the last pass, by which Update knows what it may move.
    staging.removeAll(u"pass.manifest"_s);
    if (c.truncatedLeftovers) {
        QStringList left;
        for (const QString& path : fs->truncatedLeftovers())
            left << QFileInfo(path).fileName();
        left.sort();
        EXPECT_EQ(staging, left);
        for (const QString& name : staging)
            EXPECT_TRUE(name.endsWith(u".part"_s)) << name.toStdString();
    } else {
        EXPECT_EQ(staging, QStringList()) << "left beside the work folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// What the window makes of an Update that the check services refuse: the line that says why
// after the heading, the message, no beep; and the next Check reads the route again, where it
// would otherwise be skipped as the same route was just checked.
TEST(RefusedUpdate, SaysWhyAndTheNextCheckReadsTheRouteAgain) {
    test::FixtureInstall install;
    writeHollowCreek(install);
    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    form.cmdCheck_Click();
    ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted) << form.log().toStdString();
    install.writeText(u"Kelvane/tmp/w-1.w"_s, world(dyntrack(12345)));
    host.beeps = 0;

    form.cmdUpdate_Click();
    EXPECT_EQ(form.log(), updating + u"\r\nKelvane\\tmp does not hold what the last check wrote, "
                                     u"nothing was updated\r\n"_s);
    EXPECT_EQ(host.messages, updatingProblem);
    EXPECT_EQ(host.beeps, 0);

    form.cmdCheck_Click();
    EXPECT_TRUE(test::logHas(form.log(), checking + localLines, test::At::Start));
}

// A route file saved by another program once the moves of an Update have begun: the window says
// which file cut the Update short, and the Update that finishes it says where the saved file is
// kept before it is replaced.
TEST(SaveWhileUpdating, CutsTheUpdateShortAndTheNextOneSaysWhereTheSaveIsKept) {
    test::FixtureInstall install;
    writeHollowCreek(install);
    test::RecordingHost host;
    host.questionAnswer = true;
    test::FaultyFileSystem* fs = nullptr;
    frmMain form(
        host,
        [&fs] {
            auto made = std::make_unique<test::FaultyFileSystem>();
            fs = made.get();
            return made;
        },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    form.cmdCheck_Click();
    ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted) << form.log().toStdString();
    fs->at(
        Op::Replace, u"*/world/w-1.w"_s,
        [&install] { install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38002))); },
        true);
    host.beeps = 0;

    form.cmdUpdate_Click();
    EXPECT_EQ(form.log(), updating + u"\r\nworld\\w-2.w was saved while it was updated, update "
                                     u"this route again to finish it\r\n"_s);
    EXPECT_EQ(host.messages, updatingProblem);
    EXPECT_EQ(host.beeps, 0);

    host.messages.clear();
    form.cmdUpdate_Click();
    EXPECT_EQ(form.log(),
              updating +
                  u"world\\w-2.w was saved after it was checked, kept as saved in "
                  u"Kelvane\\backup\\HC\r\n"
                  u"\r\nFinished updating \r\n"
                  u"Kept the replaced files in Kelvane\\backup\\HC: to undo this Update, restore "
                  u"the route (the log's menu, or velmar-cli restore HC)\r\n"_s);
    EXPECT_EQ(host.messages, QStringList());
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(install.readBytes(u"Kelvane/backup/HC/World/w-2.w"_s),
              test::utf16File(world(dyntrack(38002))));
}

// Another Velmar holds the installation's lock: a Check, an Update or a restore says so and
// changes nothing.
struct Writer {
    const char* name;
    QString heading;
    std::function<void(frmMain&)> command;
};

void PrintTo(const Writer& c, std::ostream* os) {
    *os << c.name;
}

const Writer writers[] = {
    {"Check", checking, [](frmMain& form) { form.cmdCheck_Click(); }},
    {"Update", updating, [](frmMain& form) { form.cmdUpdate_Click(); }},
    {"Restore", u"Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"_s,
     [](frmMain& form) { form.restoreBackup(u"HC"_s); }},
};

class OneWriterAtATime : public testing::TestWithParam<Writer> {};

TEST_P(OneWriterAtATime, ASecondProgramIsToldAndChangesNothing) {
    const Writer& c = GetParam();
    test::FixtureInstall install;
    writeHollowCreek(install);
    {
        // Updated once and edited since, so that any of the commands that went ahead would
        // change the route or the work folder.
        LocalFileSystem fs;
        test::Session session(fs, install.root());
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    }
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38002)));
    QLockFile other(install.path(u"Kelvane/velmar.lock"_s));
    ASSERT_TRUE(other.tryLock(0));
    const Tree before = snapshot(install.root());

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    c.command(form);
    EXPECT_EQ(form.log(), c.heading);
    EXPECT_EQ(host.messages, QStringList{u"Another Velmar is checking or updating this "
                                         u"installation. Try again when it has finished."_s});
    EXPECT_EQ(host.beeps, 0);
    EXPECT_EQ(test::changes(before, snapshot(install.root())), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, OneWriterAtATime, testing::ValuesIn(writers),
                         [](const testing::TestParamInfo<Writer>& info) {
                             return std::string(info.param.name);
                         });

// What lies at the lock's path and can be neither set aside nor locked, here a folder that will
// not move, is no other Velmar to wait for: the message says which file it is and what to do,
// and nothing changes.
TEST(LockInTheWay, IsNamedWithWhatToDo) {
    test::FixtureInstall install;
    writeHollowCreek(install);
    install.writeText(u"Kelvane/velmar.lock/notes.txt"_s, u"someone's"_s);
    const Tree before = snapshot(install.root());

    test::RecordingHost host;
    frmMain form(
        host,
        [] {
            return std::make_unique<test::FaultyFileSystem>(
                std::vector<Fault>{{Op::Replace, u"*/Kelvane/velmar.lock.set-aside"_s}});
        },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    form.cmdCheck_Click();
    EXPECT_EQ(form.log(), checking);
    EXPECT_EQ(host.messages,
              QStringList{u"Another Velmar is checking or updating this installation. Try again "
                          u"when it has finished.\nVelmar cannot take over Kelvane\\velmar.lock "
                          u"under the simulator root: once no Velmar runs on this installation, "
                          u"delete it and try again."_s});
    EXPECT_EQ(host.beeps, 0);
    EXPECT_EQ(test::changes(before, snapshot(install.root())), QStringList());
}

// Notes beside the work folder that name nothing waiting are set aside as a command starts: the
// log tells so right after its heading, the update's note before the restore's, and the command
// goes on.
TEST(StaleNotes, AreToldRightAfterTheHeading) {
    test::FixtureInstall install;
    writeHollowCreek(install);
    install.writeText(u"Kelvane/update.pending"_s, u"NOPE"_s);
    install.writeText(u"Kelvane/restore.pending"_s, u"NOPE"_s);
    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    form.cmdUpdate_Click();
    EXPECT_TRUE(test::logHas(
        form.log(),
        updating +
            u"Set aside Kelvane\\update.pending, which names no update that is waiting\r\n"
            u"Set aside Kelvane\\restore.pending, which names no restore that is waiting\r\n"_s +
            localLines,
        test::At::Start));
    EXPECT_TRUE(test::logHas(form.log(), test::finishedUpdating(u"HC"_s), test::At::End));
    EXPECT_EQ(host.messages, QStringList());
    EXPECT_EQ(host.beeps, 1);
}

// The path-safety tests, which need links and names Windows cannot hold, use these.
#ifndef Q_OS_WIN
using test::changes;
using test::outside;

bool inWorkFolderOrStaging(const QString& path) {
    return path == u"Kelvane" || path.startsWith(u"Kelvane/"_s);
}

// The second route, the unrelated files and a folder outside the installation hold what the
// links point to; none of them may change, not even in its time stamp.
TEST(PathSafety, CheckWritesOnlyIntoTheWorkFolderAndUpdateOnlyIntoTheRoute) {
    test::FixtureInstall install;
    test::FixtureInstall elsewhere;
    writeHollowCreek(install, 5);
    install.addRoute(u"OTHER"_s, u"Other Line"_s);
    install.writeText(u"routes/OTHER/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    install.writeText(u"routes/OTHER/world/w-1.w"_s, world(dyntrack(38000)));
    install.writeText(u"notes.txt"_s, u"not the program's"_s);
    elsewhere.writeText(u"victim.w"_s, world(dyntrack(38000)));
    elsewhere.writeText(u"named-like-a-result.w"_s, world(dyntrack(38000)));
    elsewhere.writeText(u"shared-w-2.w"_s, world(dyntrack(38001)));
    install.makeFolder(u"Kelvane/tmp"_s);
    ASSERT_TRUE(QFile::link(elsewhere.path(u"victim.w"_s), install.path(u"Kelvane/tmp/link.w"_s)));
    ASSERT_TRUE(QFile::link(elsewhere.path(u"named-like-a-result.w"_s),
                            install.path(u"Kelvane/tmp/w-1.w"_s)));
    // A world file that the route shares with another folder through a link.
    QFile::remove(install.path(u"routes/HC/world/w-2.w"_s));
    ASSERT_TRUE(
        QFile::link(elsewhere.path(u"shared-w-2.w"_s), install.path(u"routes/HC/world/w-2.w"_s)));
    const std::map<QString, QByteArray> converted = convertedFiles(install);

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    const Tree untouched = snapshot(elsewhere.root());

    const Tree beforeCheck = snapshot(install.root());
    form.cmdCheck_Click();
    ASSERT_FALSE(form.failed()) << form.log().toStdString();
    const Tree afterCheck = snapshot(install.root());
    EXPECT_EQ(outside(changes(beforeCheck, afterCheck), inWorkFolderOrStaging), QStringList());
    EXPECT_EQ(snapshot(elsewhere.root()), untouched);
    // The links went, not what they point to; the result took the place of its namesake link.
    EXPECT_FALSE(afterCheck.count(u"Kelvane/tmp/link.w"_s));
    ASSERT_TRUE(afterCheck.count(u"Kelvane/tmp/w-1.w"_s));
    EXPECT_EQ(afterCheck.at(u"Kelvane/tmp/w-1.w"_s).kind, 'f');
    EXPECT_EQ(afterCheck.at(u"Kelvane/tmp/w-1.w"_s).bytes, converted.at(u"w-1.w"_s));

    form.cmdUpdate_Click();
    ASSERT_TRUE(test::logHas(form.log(), test::finishedUpdating(u"HC"_s), test::At::End));
    const Tree afterUpdate = snapshot(install.root());
    EXPECT_EQ(outside(changes(afterCheck, afterUpdate),
                      [](const QString& path) {
                          return path == u"routes/HC" || path == u"routes/HC/tsection.dat" ||
                                 path == u"routes/HC/world" ||
                                 path.startsWith(u"routes/HC/world/"_s) || path == u"Kelvane/tmp" ||
                                 path == u"Kelvane" || path.startsWith(u"Kelvane/tmp/"_s) ||
                                 path == u"Kelvane/backup" || path == u"Kelvane/backup/HC" ||
                                 path.startsWith(u"Kelvane/backup/HC/"_s) ||
                                 path == u"Kelvane/backup-new" || path == u"Kelvane/backup-old";
                      }),
              QStringList());
    // The shared world file keeps its link, and what it points to takes the converted content.
    EXPECT_EQ(outside(changes(untouched, snapshot(elsewhere.root())),
                      [](const QString& path) { return path == u"shared-w-2.w"; }),
              QStringList());
    EXPECT_EQ(afterUpdate.at(u"routes/HC/world/w-2.w"_s),
              afterCheck.at(u"routes/HC/world/w-2.w"_s));
    EXPECT_EQ(test::snapshot(elsewhere.root()).at(u"shared-w-2.w"_s).bytes,
              converted.at(u"w-2.w"_s));
}
#else
TEST(PathSafety, CheckWritesOnlyIntoTheWorkFolderAndUpdateOnlyIntoTheRoute) {
    GTEST_SKIP()
        << "Linux only: made of symbolic links, which Windows gives ordinary users none of";
}
#endif

#ifndef Q_OS_WIN
// A file name that Windows cannot hold but another system can: backslashes, which the program
// takes for path separators. Such a route, unpacked from an archive, must not make a check read
// or write outside the route and the work folder, as a listed name joined into a path unchecked
// would: this one leads to <root>/escape.w, and its conversion into the folder above the root.
TEST(PathSafety, WorldFileNamedLikeAPathStaysInsideTheInstallation) {
    test::FixtureInstall sandbox;
    sandbox.writeText(u"msts/global/tsection.dat"_s,
                      test::globalHeader +
                          test::crlf(u"TrackSections ( 40000\n)\nTrackShapes ( 40000\n)\n"_s));
    sandbox.writeText(u"msts/routes/HC/HC.trk"_s,
                      test::routeHeader +
                          test::crlf(u"Tr_RouteFile (\n\tName ( \"Hollow Creek\" )\n)\n"_s));
    sandbox.writeText(u"msts/routes/HC/tsection.dat"_s,
                      test::localHeader + test::crlf(localBefore));
    sandbox.writeText(u"msts/routes/HC/world/w-1.w"_s, world(dyntrack(38000)));
    // Three levels up from the world folder is the simulator root; from the work folder, the
    // folder that holds the installation.
    sandbox.writeText(u"msts/routes/HC/world/..\\..\\..\\escape.w"_s, world(dyntrack(38000)));
    sandbox.writeText(u"msts/escape.w"_s, world(dyntrack(38000)));

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(sandbox.path(u"msts"_s)));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s)) << form.log().toStdString();

    const Tree before = snapshot(sandbox.root());
    form.cmdCheck_Click();
    const QString checkLog = form.log();
    form.cmdUpdate_Click();
    EXPECT_EQ(outside(changes(before, snapshot(sandbox.root())),
                      [](const QString& path) {
                          return path == u"msts" || path == u"msts/routes/HC" ||
                                 path == u"msts/routes/HC/tsection.dat" ||
                                 path == u"msts/routes/HC/world" ||
                                 path.startsWith(u"msts/routes/HC/world/"_s) ||
                                 path == u"msts/Kelvane" || path.startsWith(u"msts/Kelvane/"_s);
                      }),
              QStringList())
        << checkLog.toStdString();
}
#else
TEST(PathSafety, WorldFileNamedLikeAPathStaysInsideTheInstallation) {
    GTEST_SKIP() << "Linux only: Windows holds no file name with a backslash";
}
#endif

// Installations made to trap the program: links that lead out of it, loops, pipes, names that
// cannot be written, folders where files belong. Whatever the trap, nothing outside the
// installation is written or deleted, nothing blocks, no file is passed over without a word,
// and the links the user made for the installation's own folders are followed.

const QString finished = test::finishedUpdating(u"HC"_s);
[[maybe_unused]] QString couldNotRead(const QString& name) {
    return u"\r\nCould not read world\\"_s + name + u"\r\n"_s;
}

using Arrange =
    std::function<void(const test::FixtureInstall& install, const test::FixtureInstall& elsewhere)>;
using Allowed = std::function<bool(const QString&)>;

struct HostileCase {
    const char* name;
    Arrange arrange;
    Command command;
    QString log;
    QStringList messages = {};
    bool failed = false;
    // Paths inside the installation and in the folder outside it that may change.
    Allowed inside = {};
    Allowed elsewhere = {};
    // Files that must end with the converted content: inside ("in:") or outside ("out:").
    std::map<QString, QString> converted = {};
    // Paths that must still be links after the command.
    QStringList links = {};
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

#ifndef Q_OS_WIN
void link(const QString& target, const QString& at) {
    QFile::remove(at);
    QDir(at).removeRecursively();
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}
void fifo(const QString& at) {
    QFile::remove(at);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0) << at.toStdString();
}
// A file whose name is given as bytes, which need not be text.
void rawNamed(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}
// Moves a folder of the installation out of it and leaves a link in its place.
void movedOut(const test::FixtureInstall& install, const test::FixtureInstall& elsewhere,
              const QString& relative, const QString& name) {
    ASSERT_TRUE(QDir().rename(install.path(relative), elsewhere.path(name)));
    link(elsewhere.path(name), install.path(relative));
}
#endif

bool inKelvane(const QString& path) {
    return path == u"Kelvane" || path.startsWith(u"Kelvane/"_s);
}
[[maybe_unused]] bool updatedRoute(const QString& path) {
    return inKelvane(path) || path == u"routes/HC" || path == u"routes/HC/tsection.dat" ||
           path == u"routes/HC/world" || path == u"routes/HC/world/w-1.w" ||
           path == u"routes/HC/world/w-2.w";
}
bool nothing(const QString&) {
    return false;
}
[[maybe_unused]] auto within(const QString& folder) {
    return
        [folder](const QString& path) { return path == folder || path.startsWith(folder + u'/'); };
}

#ifndef Q_OS_WIN
const HostileCase hostileCases[] = {
    {.name = "KelvaneLinksOut",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             elsewhere.writeText(u"tmp/keep.w"_s, world(dyntrack(38000)));
             elsewhere.writeText(u"keep.txt"_s, u"not the program's"_s);
             link(elsewhere.root(), install.path(u"Kelvane"_s));
         },
     .command = Command::Check,
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true},
    {.name = "WorkFolderLinksOut",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             elsewhere.writeText(u"keep.w"_s, world(dyntrack(38000)));
             install.makeFolder(u"Kelvane"_s);
             link(elsewhere.root(), install.path(u"Kelvane/tmp"_s));
         },
     .command = Command::Check,
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true},
    // Sets of the backup where the link leads, named as the program names its own.
    {.name = "BackupFolderLinksOut",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             elsewhere.writeText(u"HC.new/keep.txt"_s, u"not the program's"_s);
             elsewhere.writeText(u"HC.old/keep.txt"_s, u"not the program's"_s);
             install.makeFolder(u"Kelvane"_s);
             link(elsewhere.root(), install.path(u"Kelvane/backup"_s));
         },
     .command = Command::CheckThenUpdate,
     .log = updating + u"\r\nKelvane\\backup is a link or a junction, nothing was updated\r\n"_s,
     .messages = updatingProblem,
     .inside = inKelvane,
     .links = {u"Kelvane/backup"_s}},
    {.name = "WorkFolderIsALinkLoop",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             install.makeFolder(u"Kelvane"_s);
             link(install.path(u"Kelvane/tmp"_s), install.path(u"Kelvane/tmp"_s));
         },
     .command = Command::Check,
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true},
    {.name = "WorldFolderIsALinkLoop",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             link(install.path(u"routes/HC/world"_s), install.path(u"routes/HC/world"_s));
         },
     .command = Command::Check,
     .log = worldFailure + test::countedFiles(1),
     .failed = true,
     .inside = inKelvane},
    {.name = "RouteFolderOnAnotherDisk",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             movedOut(install, elsewhere, u"routes/HC"_s, u"HC"_s);
         },
     .command = Command::CheckThenUpdate,
     .log = updating + finished,
     .inside = inKelvane,
     .elsewhere = within(u"HC"_s),
     .converted = {{u"out:HC/tsection.dat"_s, u"tsection.dat"_s},
                   {u"out:HC/world/w-1.w"_s, u"w-1.w"_s},
                   {u"out:HC/world/w-2.w"_s, u"w-2.w"_s}},
     .links = {u"routes/HC"_s}},
    {.name = "WorldFolderOnAnotherDisk",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             movedOut(install, elsewhere, u"routes/HC/world"_s, u"world"_s);
         },
     .command = Command::CheckThenUpdate,
     .log = updating + finished,
     .inside = updatedRoute,
     .elsewhere = within(u"world"_s),
     .converted = {{u"in:routes/HC/tsection.dat"_s, u"tsection.dat"_s},
                   {u"out:world/w-1.w"_s, u"w-1.w"_s},
                   {u"out:world/w-2.w"_s, u"w-2.w"_s}},
     .links = {u"routes/HC/world"_s}},
    {.name = "RoutesFolderOnAnotherDisk",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             movedOut(install, elsewhere, u"routes"_s, u"routes"_s);
         },
     .command = Command::CheckThenUpdate,
     .log = updating + finished,
     .inside = inKelvane,
     .elsewhere = within(u"routes/HC"_s),
     .converted = {{u"out:routes/HC/world/w-2.w"_s, u"w-2.w"_s}},
     .links = {u"routes"_s}},
    // The route file is shared with another folder: the link stays, what it points to changes.
    {.name = "WorldFileLinksOut",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             elsewhere.writeText(u"shared-w-2.w"_s, world(dyntrack(38001)));
             link(elsewhere.path(u"shared-w-2.w"_s), install.path(u"routes/HC/world/w-2.w"_s));
         },
     .command = Command::CheckThenUpdate,
     .log = updating + finished,
     .inside =
         [](const QString& path) { return updatedRoute(path) && path != u"routes/HC/world/w-2.w"; },
     .elsewhere = [](const QString& path) { return path == u"shared-w-2.w"; },
     .converted = {{u"in:routes/HC/world/w-1.w"_s, u"w-1.w"_s},
                   {u"out:shared-w-2.w"_s, u"w-2.w"_s}},
     .links = {u"routes/HC/world/w-2.w"_s}},
    {.name = "WorldFileIsAPipe",
     .arrange = [](const test::FixtureInstall& install,
                   const test::FixtureInstall&) { fifo(install.path(u"routes/HC/world/w-2.w"_s)); },
     .command = Command::Check,
     .log = worldFailure + couldNotRead(u"w-2.w"_s) + test::countedFiles(2),
     .failed = true,
     .inside = inKelvane},
    {.name = "LocalTsectionIsAPipe",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             fifo(install.path(u"routes/HC/tsection.dat"_s));
         },
     .command = Command::Check,
     .log = checking + noLocal + worldUnmoved + noUpdate,
     .inside = inKelvane},
    {.name = "LocalTsectionIsAFolder",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             QFile::remove(install.path(u"routes/HC/tsection.dat"_s));
             install.makeFolder(u"routes/HC/tsection.dat"_s);
         },
     .command = Command::Check,
     .log = checking + noLocal + worldUnmoved + noUpdate,
     .inside = inKelvane},
    {.name = "RouteFileIsAPipe",
     .arrange = [](const test::FixtureInstall& install,
                   const test::FixtureInstall&) { fifo(install.path(u"routes/HC/HC.trk"_s)); },
     .command = Command::StartUp,
     .log = routeLeftOut},
    {.name = "GlobalTsectionIsAPipe",
     .arrange = [](const test::FixtureInstall& install,
                   const test::FixtureInstall&) { fifo(install.path(u"global/tsection.dat"_s)); },
     .command = Command::StartUp,
     .log = test::globalDatabaseFailure(),
     .failed = true},
    {.name = "WorldFileNamedWithBytesThatAreNoText",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             rawNamed(install.path(u"routes/HC/world"_s), "w-\xff.w",
                      test::utf16File(world(dyntrack(38000))));
         },
     .command = Command::Check,
     .log = worldFailure + couldNotRead(u"w-\uFFFD.w"_s) + test::countedFiles(1),
     .failed = true,
     .inside = inKelvane},
    {.name = "WorldFileNamedWithABackslash",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             rawNamed(install.path(u"routes/HC/world"_s), "w-a\\b.w",
                      test::utf16File(world(dyntrack(38000))));
         },
     .command = Command::Check,
     .log = worldFailure + couldNotRead(u"w-a\\b.w"_s) + test::countedFiles(1),
     .failed = true,
     .inside = inKelvane},
};
#else
const HostileCase hostileCases[] = {
    {.name = "NoneOnWindows", .arrange = {}, .command = Command::Check, .log = {}}};
#endif

class HostileInstalls : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInstalls, TouchNothingOutsideAndNeverBlock) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: made of symbolic links, pipes and names Windows cannot hold";
#endif
    const HostileCase& c = GetParam();
    test::FixtureInstall plain;
    writeHollowCreek(plain);
    const std::map<QString, QByteArray> converted = convertedFiles(plain);
    test::FixtureInstall install;
    test::FixtureInstall elsewhere;
    writeHollowCreek(install);
    c.arrange(install, elsewhere);
    const test::Tree insideBefore = test::snapshot(install.root());
    const test::Tree elsewhereBefore = test::snapshot(elsewhere.root());

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    if (c.command != Command::StartUp) {
        ASSERT_FALSE(form.failed()) << form.log().toStdString();
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        form.cmdCheck_Click();
        if (c.command == Command::CheckThenUpdate) {
            ASSERT_FALSE(form.failed()) << form.log().toStdString();
            form.cmdUpdate_Click();
        }
    }
    EXPECT_EQ(form.log(), c.log);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(form.failed(), c.failed);

    const test::Tree insideAfter = test::snapshot(install.root());
    const test::Tree elsewhereAfter = test::snapshot(elsewhere.root());
    EXPECT_EQ(
        test::outside(test::changes(insideBefore, insideAfter), c.inside ? c.inside : nothing),
        QStringList());
    EXPECT_EQ(test::outside(test::changes(elsewhereBefore, elsewhereAfter),
                            c.elsewhere ? c.elsewhere : nothing),
              QStringList());
    for (const auto& [where, name] : c.converted) {
        const bool in = where.startsWith(u"in:"_s);
        const QString path = where.sliced(in ? 3 : 4);
        const test::Tree& tree = in ? insideAfter : elsewhereAfter;
        ASSERT_TRUE(tree.count(path)) << where.toStdString();
        EXPECT_EQ(tree.at(path).bytes, converted.at(name)) << where.toStdString();
    }
    for (const QString& path : c.links) {
        ASSERT_TRUE(insideAfter.count(path)) << path.toStdString();
        EXPECT_EQ(insideAfter.at(path).kind, 'l') << path.toStdString();
        EXPECT_EQ(insideAfter.at(path).linkTarget, insideBefore.at(path).linkTarget);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInstalls, testing::ValuesIn(hostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// A restore cut short leaves the route half put back: a Check and an Update say which route to
// restore again to finish it, and stop there.
struct CutShortRestore {
    const char* name;
    std::function<void(frmMain&)> command;
    QString problem;
};

void PrintTo(const CutShortRestore& c, std::ostream* os) {
    *os << c.name;
}

const CutShortRestore cutShortRestores[] = {
    {"Check", [](frmMain& form) { form.cmdCheck_Click(); }, u"Had problems checking this route!"_s},
    {"Update", [](frmMain& form) { form.cmdUpdate_Click(); },
     u"Had problems updating this route!"_s},
};

class CutShortRestores : public testing::TestWithParam<CutShortRestore> {};

TEST_P(CutShortRestores, SayWhichRouteToRestoreAgain) {
    const CutShortRestore& c = GetParam();
    test::FixtureInstall install;
    writeHollowCreek(install);
    {
        LocalFileSystem fs;
        test::Session session(fs, install.root());
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    }
    install.writeText(u"Kelvane/restore.pending"_s, u"HC"_s);

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    c.command(form);
    EXPECT_TRUE(test::logHas(form.log(),
                             u"A restore of routes\\HC was cut short, restore that route again "
                             u"to finish it\r\n"_s,
                             test::At::End));
    EXPECT_EQ(host.messages, QStringList{c.problem});
    EXPECT_EQ(host.beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CutShortRestores, testing::ValuesIn(cutShortRestores),
                         [](const testing::TestParamInfo<CutShortRestore>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

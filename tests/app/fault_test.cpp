// What the program does when the disk, the folders or other programs fail it: the exact report,
// and never a route file changed, lost or left half-written.

#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"
#include "support/route_texts.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QDir>
#include <QDirIterator>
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
using test::localAfter;
using test::localBefore;
using test::trackObj;
using test::world;

using namespace Qt::StringLiterals;
using Op = test::FaultyFileSystem::Op;
using Fault = test::FaultyFileSystem::Fault;

QString tailName(int i) {
    return u"w-4"_s + QString::number(i).rightJustified(2, u'0') + u".w"_s;
}

// Route "Hollow Creek" in folder HC: a local tsection.dat to renumber, w-1.w and w-2.w with
// dynamic track (converted), w-3.w without (left alone), then `tail` more converted files.
void writeInstall(const test::FixtureInstall& install, int tail) {
    install.writeGlobal(40000, 40000, u"\tTrackShape ( 10 FileName ( A.s ) )\n"_s);
    install.addRoute(u"HC"_s, u"Hollow Creek"_s);
    install.writeText(u"routes/HC/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(5, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38001)));
    install.writeText(u"routes/HC/world/w-3.w"_s, world(trackObj(10, u"A.s"_s)));
    for (int i = 0; i < tail; ++i)
        install.writeText(u"routes/HC/world/"_s + tailName(i), world(dyntrack(38000)));
}

using test::snapshot;
using test::Tree;

QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// The work folder's files after an uninterrupted Check of the same route: what each converted
// file must read, wherever it ends up.
std::map<QString, QByteArray> convertedFiles(const test::FixtureInstall& install) {
    test::FixtureInstall clean;
    clean.copyTree(install.path(u"global"_s), u"global"_s);
    clean.copyTree(install.path(u"routes"_s), u"routes"_s);
    test::RecordingHost host;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(clean.root()));
    form.Form_Init();
    form.pickRoute(u"Hollow Creek"_s);
    form.cmdCheck_Click();
    EXPECT_FALSE(form.failed()) << form.log().toStdString();
    std::map<QString, QByteArray> converted;
    for (const QString& name : filesIn(clean.path(u"Kelvane/tmp"_s)))
        converted[name] = clean.readBytes(u"Kelvane/tmp/"_s + name);
    return converted;
}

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
    {.name = "LocalTsectionWriteFailsHalfway",
     .faults = {{Op::Write, u"*/Kelvane/tmp/tsection.dat"_s}},
     .log = checking + localLines + noLocal + worldUnmoved + noUpdate,
     .beeps = 1},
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
    {.name = "ReadOnlyEmptyWorkFolder",
     .log = checking + localLines + noLocal + worldUnmoved + noUpdate,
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
     .log = updating,
     .messages = updatingProblem,
     .beeps = 0,
     .work = {u"w-1.w"_s, u"w-2.w"_s},
     .updated = {u"tsection.dat"_s}},
    {.name = "UpdateRenameFailsAtTheFirst",
     .faults = {{Op::Replace, u"*/tsection.dat"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    // Found before the first move: the route is not left half updated.
    {.name = "UpdateIntoAReadOnlyWorldFolder",
     .command = Command::CheckThenUpdate,
     .log = updating,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted,
     .readOnly = {u"routes/HC/world"_s}},
    {.name = "UpdateFindsARouteFileHeldOpen",
     .faults = {{Op::CanReplace, u"*/routes/HC/world/w-2.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    // The converted files are not known to be on the disk: none takes a route file's place.
    {.name = "UpdateCannotSyncAWaitingFile",
     .faults = {{Op::Sync, u"*/Kelvane/tmp/w-2.w"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating,
     .messages = updatingProblem,
     .beeps = 0,
     .work = allConverted},
    {.name = "UpdateCannotListTheWorkFolder",
     .faults = {{Op::ListFiles, u"*/Kelvane/tmp"_s}},
     .command = Command::CheckThenUpdate,
     .log = updating,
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
    writeInstall(install, c.tail);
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

// Between a Check and the Update that follows, the route or the work folder changes under the
// program: a route editor saves a world file, someone edits a converted file, or the Check read
// a file while it was being saved. Update must then move nothing, say which file, and read the
// route again at the next Check, rather than put a conversion of older content in its place.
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
                               test::localHeader + test::crlf(localBefore) + u"\r\n"_s);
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

TEST_P(EditsBeforeUpdate, MoveNothingSayWhichAndCheckAgain) {
    const EditCase& c = GetParam();
    test::FixtureInstall install;
    writeInstall(install, 0);
    test::RecordingHost host;
    host.questionAnswer = true;
    test::FaultyFileSystem* fs = nullptr;
    frmMain form(
        host,
        [&] {
            auto made = std::make_unique<test::FaultyFileSystem>();
            fs = made.get();
            return made;
        },
        std::make_unique<FixedRootLookup>(install.root()), 1);
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    for (const Fault& fault : c.checkFaults)
        fs->inject(fault);
    form.cmdCheck_Click();
    fs->clear();
    ASSERT_FALSE(form.failed()) << form.log().toStdString();
    ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted) << form.log().toStdString();
    if (c.edit)
        c.edit(install);
    const Tree before = snapshot(install.root());

    form.cmdUpdate_Click();
    EXPECT_EQ(form.log(), updating + u"\r\n"_s + c.line + u"\r\n"_s);
    EXPECT_EQ(host.messages, updatingProblem);
    const Tree after = snapshot(install.root());
    // Kelvane changes only in its time stamp, by the lock taken and let go.
    EXPECT_EQ(test::outside(test::changes(before, after),
                            [](const QString& path) { return path == u"Kelvane"; }),
              QStringList());

    // The next Check reads the route as it is now.
    form.cmdCheck_Click();
    EXPECT_TRUE(test::logHas(form.log(), u"Local tsection.dat\r\n"_s));
}

INSTANTIATE_TEST_SUITE_P(Table, EditsBeforeUpdate, testing::ValuesIn(editCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// Another Velmar holds the installation's lock: a Check or an Update says so and changes nothing.
TEST(OneWriterAtATime, ASecondProgramIsToldAndChangesNothing) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update" : "Check");
        test::FixtureInstall install;
        writeInstall(install, 0);
        install.makeFolder(u"Kelvane"_s);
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
        if (update)
            form.cmdUpdate_Click();
        else
            form.cmdCheck_Click();
        EXPECT_EQ(form.log(), update ? updating : checking);
        EXPECT_EQ(host.messages, QStringList{u"Another Velmar is checking or updating this "
                                             u"installation. Try again when it has finished."_s});
        EXPECT_EQ(host.beeps, 0);
        EXPECT_EQ(test::changes(before, snapshot(install.root())), QStringList());
    }
}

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
    test::RecordingHost host;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    form.pickRoute(u"Hollow Creek"_s);
    form.cmdCheck_Click();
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
    writeInstall(install, 0);
    install.addRoute(u"OTHER"_s, u"Other Line"_s);
    install.writeText(u"routes/OTHER/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    install.writeText(u"routes/OTHER/world/w-9.w"_s, world(dyntrack(38000)));
    c.arrange(install);
    const QByteArray hollowCreek = install.readBytes(u"routes/HC/tsection.dat"_s);

    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Other Line"_s));
    if (c.update)
        form.cmdUpdate_Click();
    else
        form.cmdCheck_Click();

    const QString setAside = c.setAside + u"\r\n"_s;
    EXPECT_TRUE(test::logHas(form.log(),
                             (c.update ? u"Updating"_s : u"Checking"_s) +
                                 u": Other Line, this will take some time\r\n"_s + setAside +
                                 u"Local tsection.dat\r\n"_s,
                             test::At::Start));
    EXPECT_TRUE(test::logHas(form.log(),
                             c.update ? u"\r\nFinished updating \r\n"_s
                                      : u"You may look them over before updating\r\n"_s,
                             test::At::End));
    EXPECT_FALSE(form.failed());
    EXPECT_EQ(host.messages, QStringList());
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/"_s + c.note)));
    for (const QString& kept : c.keptAside)
        EXPECT_TRUE(QFile::exists(install.path(u"Kelvane/"_s + kept))) << kept.toStdString();
    // Nothing of Hollow Creek reached the other route, nor was Hollow Creek changed.
    EXPECT_EQ(filesIn(install.path(u"routes/OTHER/world"_s)), QStringList{u"w-9.w"_s});
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s), hollowCreek);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleNotes, testing::ValuesIn(staleNotes),
                         [](const testing::TestParamInfo<StaleNote>& info) {
                             return std::string(info.param.name);
                         });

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
    writeInstall(install, 5);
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
    ASSERT_TRUE(test::logHas(form.log(), u"\r\nFinished updating \r\n"_s, test::At::End));
    const Tree afterUpdate = snapshot(install.root());
    EXPECT_EQ(outside(changes(afterCheck, afterUpdate),
                      [](const QString& path) {
                          return path == u"routes/HC" || path == u"routes/HC/tsection.dat" ||
                                 path == u"routes/HC/world" ||
                                 path.startsWith(u"routes/HC/world/"_s) || path == u"Kelvane/tmp" ||
                                 path == u"Kelvane" || path.startsWith(u"Kelvane/tmp/"_s) ||
                                 path == u"Kelvane/backup" || path == u"Kelvane/backup/HC" ||
                                 path.startsWith(u"Kelvane/backup/HC/"_s);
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

// An Update stopped between its moves (a file held open, a crash, the power gone) leaves the
// route's tsection.dat renumbered and some world files in the work folder. A pass in the next
// session would find nothing to renumber and empty the work folder, losing those converted world
// files and leaving the route half updated: the next Update must finish the moves instead.
TEST(InterruptedUpdate, TheNextSessionLosesNoConvertedFile) {
    test::FixtureInstall install;
    writeInstall(install, 0);
    const std::map<QString, QByteArray> converted = convertedFiles(install);
    {
        test::RecordingHost host;
        host.questionAnswer = true;
        frmMain form(
            host,
            [] {
                return std::make_unique<test::FaultyFileSystem>(
                    std::vector<Fault>{{Op::Replace, u"*/World/w-1.w"_s}});
            },
            std::make_unique<FixedRootLookup>(install.root()));
        form.Form_Init();
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        form.cmdCheck_Click();
        form.cmdUpdate_Click();
        ASSERT_EQ(host.messages, updatingProblem);
    }
    test::RecordingHost host;
    host.questionAnswer = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
    form.cmdUpdate_Click();

    for (const QString& name : {u"w-1.w"_s, u"w-2.w"_s}) {
        const bool inRoute = install.readBytes(u"routes/HC/world/"_s + name) == converted.at(name);
        const bool waiting = install.readBytes(u"Kelvane/tmp/"_s + name) == converted.at(name);
        EXPECT_TRUE(inRoute || waiting) << name.toStdString() << " lost; log:\n"
                                        << form.log().toStdString();
    }
}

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

const QString finished = u"\r\nFinished updating \r\n"_s;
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
     .log = updating,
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
    writeInstall(plain, 0);
    const std::map<QString, QByteArray> converted = convertedFiles(plain);
    test::FixtureInstall install;
    test::FixtureInstall elsewhere;
    writeInstall(install, 0);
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

// The backup of an Update, and velmar-cli's restore of it: the files an Update replaces are kept
// byte for byte, a new set takes the place of the last only once its Update has finished, and a
// restore puts the whole set back or changes nothing.
enum class Backed { Unchanged, RouteBefore, None };
// CutShort: the files before the failing one moved, the failing one (w-2.w) did not.
enum class Routed { Unchanged, Converted, CutShort, AsBackup };

struct BackupCase {
    const char* name;
    std::function<void(const test::FixtureInstall&)> arrange;
    std::vector<Fault> faults;
    bool restore; // velmar-cli's restore of HC, else a Check and an Update of Hollow Creek
    QString folder = u"HC"_s;
    QStringList messages;
    Routed route;
    Backed backup;
    bool locked = false; // another Velmar holds the lock meanwhile
};

void PrintTo(const BackupCase& c, std::ostream* os) {
    *os << c.name;
}

// The route files that an Update of writeInstall's route replaces, and where their backup is.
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

void runBackupCommand(const test::FixtureInstall& install, std::vector<Fault> faults, bool restore,
                      const QString& folder, test::RecordingHost& host, QString* log = nullptr) {
    host.questionAnswer = true;
    frmMain form(
        host, [&faults] { return std::make_unique<test::FaultyFileSystem>(std::move(faults)); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    if (restore) {
        form.restoreBackup(folder);
    } else {
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        form.cmdCheck_Click();
        form.cmdUpdate_Click();
    }
    if (log)
        *log = form.log();
}

void updated(const test::FixtureInstall& install) {
    test::RecordingHost host;
    runBackupCommand(install, {}, false, {}, host);
    ASSERT_EQ(host.messages, QStringList());
}

// Updated, then the route edited back to something an Update converts again.
void updatedAndEditedAgain(const test::FixtureInstall& install) {
    updated(install);
    install.writeText(u"routes/HC/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(6, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38002)));
}

const QStringList restoringProblem{u"Had problems restoring this route!"_s};

const BackupCase backupCases[] = {
    {"UpdateKeepsTheReplacedFilesByteForByte",
     {},
     {},
     false,
     u"HC"_s,
     {},
     Routed::Converted,
     Backed::RouteBefore},
    {"SecondUpdateTakesTheNewestSet",
     updatedAndEditedAgain,
     {},
     false,
     u"HC"_s,
     {},
     Routed::Converted,
     Backed::RouteBefore},
    {"FailedUpdateKeepsTheLastSet",
     updatedAndEditedAgain,
     {{Op::Replace, u"*/World/w-2.w"_s}},
     false,
     u"HC"_s,
     updatingProblem,
     Routed::CutShort,
     Backed::Unchanged},
    {"BackupThatCannotBeWrittenMovesNothing",
     {},
     {{Op::Copy, u"*/Kelvane/backup/*/w-2.w"_s}},
     false,
     u"HC"_s,
     updatingProblem,
     Routed::Unchanged,
     Backed::None},
    {"UpdateWhoseSetCannotTakeItsNameStillUpdates",
     updatedAndEditedAgain,
     {{Op::RenameFolder, u"*/Kelvane/backup/HC.old"_s}},
     false,
     u"HC"_s,
     {},
     Routed::Converted,
     Backed::Unchanged},
    {"RestorePutsTheRouteBackByteForByte",
     updated,
     {},
     true,
     u"HC"_s,
     {},
     Routed::AsBackup,
     Backed::Unchanged},
    {"RestoreOfTheNewestSet",
     [](const test::FixtureInstall& install) {
         updatedAndEditedAgain(install);
         updated(install);
     },
     {},
     true,
     u"HC"_s,
     {},
     Routed::AsBackup,
     Backed::Unchanged},
    {"RestoreWithoutBackupChangesNothing",
     {},
     {},
     true,
     u"HC"_s,
     restoringProblem,
     Routed::Unchanged,
     Backed::None},
    {"RestoreOfAFolderNamedLikeAPathChangesNothing",
     updated,
     {},
     true,
     u"..\\HC"_s,
     restoringProblem,
     Routed::Unchanged,
     Backed::Unchanged},
    {"RestoreWithARouteFileMissingChangesNothing",
     [](const test::FixtureInstall& install) {
         updated(install);
         QFile::remove(install.path(u"routes/HC/world/w-2.w"_s));
     },
     {},
     true,
     u"HC"_s,
     restoringProblem,
     Routed::Unchanged,
     Backed::Unchanged},
    {"RestoreOfAFileHeldOpenChangesNothing",
     updated,
     {{Op::CanReplace, u"*/World/w-2.w"_s}},
     true,
     u"HC"_s,
     restoringProblem,
     Routed::Unchanged,
     Backed::Unchanged},
    {"RestoreWhileAnotherVelmarWritesChangesNothing",
     updated,
     {},
     true,
     u"HC"_s,
     {u"Another Velmar is checking or updating this installation. Try again when it has "
      u"finished."_s},
     Routed::Unchanged,
     Backed::Unchanged,
     true},
};

class Backups : public testing::TestWithParam<BackupCase> {};

TEST_P(Backups, KeepWhatUpdateReplacedAndPutItBackWhole) {
    const BackupCase& c = GetParam();
    test::FixtureInstall install;
    writeInstall(install, 0);
    if (c.arrange)
        c.arrange(install);
    if (HasFatalFailure())
        return;
    const Tree before = snapshot(install.root());
    std::map<QString, QByteArray> routeBefore;
    std::map<QString, QByteArray> backupBefore;
    for (const QString& file : replacedFiles) {
        routeBefore[file] = install.readBytes(file);
        backupBefore[file] = install.readBytes(backupPath(file));
    }
    std::optional<QLockFile> other;
    if (c.locked) {
        other.emplace(install.path(u"Kelvane/velmar.lock"_s));
        ASSERT_TRUE(other->tryLock(0));
    }

    test::RecordingHost host;
    QString log;
    runBackupCommand(install, c.faults, c.restore, c.folder, host, &log);
    EXPECT_EQ(host.messages, c.messages) << log.toStdString();

    const Tree after = snapshot(install.root());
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
    writeInstall(install, 0);
    const std::map<QString, QByteArray> before = replacedNow(install);
    const auto writeInPlace = [&install] {
        for (const QString& file : replacedFiles) {
            QFile route(install.path(file));
            ASSERT_TRUE(route.open(QIODevice::ReadWrite));
            route.write("edited in place");
        }
    };
    updated(install);
    writeInPlace();
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), before.at(file)) << file.toStdString();

    test::RecordingHost host;
    runBackupCommand(install, {}, true, u"HC"_s, host);
    EXPECT_EQ(host.messages, QStringList());
    writeInPlace();
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(backupPath(file)), before.at(file)) << file.toStdString();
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
    {"BeforeTheNewSetIsWhole", dying(Op::Write, u"*/Kelvane/backup/HC.new/backup.whole"_s), false,
     PutBack::BeforeTheEarlierUpdate},
    {"BeforeTheNote", dying(Op::Write, u"*/Kelvane/update.pending"_s), false,
     PutBack::BeforeTheEarlierUpdate},
    {"BeforeTheLocalSectionsMove", dying(Op::Replace, u"*/tsection.dat"_s), true,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeAWorldFileMoves", dying(Op::Replace, u"*/World/w-2.w"_s), true,
     PutBack::BeforeTheKilledUpdate},
    {"AfterTheLastMove", dying(Op::Sync, u"*/Routes/HC"_s), false, PutBack::BeforeTheKilledUpdate},
    {"BeforeTheEarlierSetIsGivenUp", dying(Op::RenameFolder, u"*/Kelvane/backup/HC.old"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BetweenTheTwoRenamesOfTheSets", dying(Op::RenameFolder, u"*/Kelvane/backup/HC"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeTheEarlierSetGoes", dying(Op::RemoveFolder, u"*/Kelvane/backup/HC.old"_s), false,
     PutBack::BeforeTheKilledUpdate},
    {"BeforeTheNoteGoes", dying(Op::Delete, u"*/Kelvane/update.pending"_s), false,
     PutBack::BeforeTheKilledUpdate},
};

class KilledUpdates : public testing::TestWithParam<KillMoment> {};

TEST_P(KilledUpdates, RestoreUndoesTheNewestUpdateThatMovedAFile) {
    const KillMoment& c = GetParam();
    test::FixtureInstall install;
    writeInstall(install, 0);
    const std::map<QString, QByteArray> beforeEarlier = replacedNow(install);
    updatedAndEditedAgain(install);
    if (HasFatalFailure())
        return;
    const std::map<QString, QByteArray> beforeKilled = replacedNow(install);

    test::RecordingHost host;
    EXPECT_THROW(runBackupCommand(install, {c.dies}, false, {}, host),
                 test::FaultyFileSystem::Killed);
    if (c.updateAgain) {
        test::RecordingHost again;
        runBackupCommand(install, {}, false, {}, again);
        EXPECT_EQ(again.messages, QStringList());
        for (const QString& file : replacedFiles)
            EXPECT_NE(install.readBytes(file), beforeKilled.at(file)) << file.toStdString();
    }
    test::RecordingHost restoring;
    QString log;
    runBackupCommand(install, {}, true, u"HC"_s, restoring, &log);
    EXPECT_EQ(restoring.messages, QStringList()) << log.toStdString();

    const std::map<QString, QByteArray>& expected =
        c.putBack == PutBack::BeforeTheKilledUpdate ? beforeKilled : beforeEarlier;
    for (const QString& file : replacedFiles) {
        EXPECT_EQ(install.readBytes(file), expected.at(file)) << file.toStdString();
        EXPECT_EQ(install.readBytes(backupPath(file)), expected.at(file)) << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/backup/HC.old"_s)));
}

INSTANTIATE_TEST_SUITE_P(Table, KilledUpdates, testing::ValuesIn(killMoments),
                         [](const testing::TestParamInfo<KillMoment>& info) {
                             return std::string(info.param.name);
                         });

// A restore killed before its last file: the route is half put back, and neither a Check nor an
// Update converts it, nor takes the place of its backup, until a restore has run to its end.
TEST(KilledRestore, NothingConvertsTheRouteUntilARestoreFinishesIt) {
    test::FixtureInstall install;
    writeInstall(install, 0);
    const std::map<QString, QByteArray> beforeUpdate = replacedNow(install);
    updated(install);
    if (HasFatalFailure())
        return;
    {
        test::RecordingHost host;
        EXPECT_THROW(
            runBackupCommand(install, {dying(Op::Copy, u"*/World/w-2.w"_s)}, true, u"HC"_s, host),
            test::FaultyFileSystem::Killed);
    }
    const Tree halfRestored = snapshot(install.root());
    const QString line = u"A restore of routes\\HC was cut short, restore that route again to "
                         u"finish it\r\n"_s;
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update" : "Check");
        test::RecordingHost host;
        host.questionAnswer = true;
        frmMain form(
            host, [] { return std::make_unique<LocalFileSystem>(); },
            std::make_unique<FixedRootLookup>(install.root()));
        form.Form_Init();
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        if (update)
            form.cmdUpdate_Click();
        else
            form.cmdCheck_Click();
        EXPECT_TRUE(test::logHas(form.log(), line, test::At::End)) << form.log().toStdString();
        EXPECT_EQ(host.messages, QStringList{update ? u"Had problems updating this route!"_s
                                                    : u"Had problems checking this route!"_s});
        QStringList changed = test::changes(halfRestored, snapshot(install.root()));
        changed.removeAll(u"Kelvane"_s); // where the lock was taken and given back
        EXPECT_EQ(changed, QStringList());
    }

    test::RecordingHost host;
    runBackupCommand(install, {}, true, u"HC"_s, host);
    EXPECT_EQ(host.messages, QStringList());
    for (const QString& file : replacedFiles)
        EXPECT_EQ(install.readBytes(file), beforeUpdate.at(file)) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/restore.pending"_s)));
}

} // namespace
} // namespace velmar

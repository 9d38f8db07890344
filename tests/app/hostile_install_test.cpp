// Installations made to trap the program: links that lead out of it, loops, pipes, names that
// cannot be written, folders where files belong. Whatever the trap, nothing outside the
// installation is written or deleted, nothing blocks, no file is passed over without a word,
// and the links the user made for the installation's own folders are followed.

#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"
#include "support/route_texts.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {
namespace {

using test::dyntrack;
using test::localBefore;
using test::trackObj;
using test::world;

using namespace Qt::StringLiterals;

// Route "Hollow Creek" in folder HC: a local tsection.dat to renumber, w-1.w and w-2.w with
// dynamic track (converted), w-3.w without (left alone).
void writeInstall(const test::FixtureInstall& install) {
    // Local ids 38000 and 38001 lie below the 40000 passed twice here, which is what gives Check
    // something to convert in w-1.w and w-2.w.
    install.writeGlobal(40000, 40000, u"\tTrackShape ( 10 FileName ( A.s ) )\n"_s);
    install.addRoute(u"HC"_s, u"Hollow Creek"_s);
    install.writeText(u"routes/HC/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(5, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38001)));
    install.writeText(u"routes/HC/world/w-3.w"_s, world(trackObj(10, u"A.s"_s)));
}

// What an uninterrupted Check of an untrapped copy writes into the work folder.
std::map<QString, QByteArray> convertedFiles() {
    // The reference comes from running the form on a clean installation, not from stored bytes. A
    // trapped run is therefore held to the same result as an untrapped one, and this run's files
    // stay out of the snapshots taken in the test.
    test::FixtureInstall clean;
    writeInstall(clean);
    test::RecordingHost host;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(clean.root()));
    form.Form_Init();
    form.pickRoute(u"Hollow Creek"_s);
    form.cmdCheck_Click();
    std::map<QString, QByteArray> converted;
    // The keys are bare file names such as w-1.w, without a folder. The converted maps in the
    // table use these names as their values.
    for (const QString& name : QDir(clean.path(u"Kelvane/tmp"_s)).entryList(QDir::Files))
        converted[name] = clean.readBytes(u"Kelvane/tmp/"_s + name);
    return converted;
}

// The expected logs are put together from these pieces. The table further down reads them while it
// is being initialised, and objects of one file are initialised from top to bottom, so the pieces
// must stay above the table.
const QString checking = u"Checking: Hollow Creek, this will take some time\r\n"_s;
const QString updating = u"Updating: Hollow Creek, this will take some time\r\n"_s;
const QString localLines = u"Local tsection.dat\r\n"
                           u"SectionIdx changed:  38000 ->  40000\r\n"
                           u"ShapeIdx changed:  38000 ->  40000\r\n"
                           u"Total of  1 dynamic tracks\r\n"_s;
const QString noLocal =
    u"No tsection.dat, seems like this route does not use dynamic tracks.\r\n"_s;
const QString worldLines = u"\r\nworld\\w-1.w\r\n 1 dynamic tracks\r\n"
                           u"\r\nworld\\w-2.w\r\n 1 dynamic tracks\r\n"
                           u"\r\nworld\\w-3.w\r\n 0 dynamic tracks\r\n"_s;
// Without a local tsection.dat the w-files are still listed, w-3.w included, but no count of
// dynamic tracks follows a name.
const QString worldUnmoved = u"\r\nworld\\w-1.w\r\n\r\nworld\\w-2.w\r\n\r\nworld\\w-3.w\r\n"_s;
const QString noUpdate = u"\r\nNo update needed\r\n"_s;
const QString finished = u"\r\nFinished updating \r\n"_s;
// The cases that expect this text expect nothing else in the log, not even the "Checking" line.
const QString checkFailure = test::failureReport(u"Had problems in Do_Check!"_s);
const QString worldFailure = test::failureReport(u"Had problems reading route w-files!"_s);
// The name is given as the log shows it, which can differ from the name on the disk: a byte that
// is no text appears as U+FFFD.
QString couldNotRead(const QString& name) {
    return u"\r\nCould not read world\\"_s + name + u"\r\n"_s;
}

// Says how far the form is driven after Form_Init. StartUp is for traps that make Form_Init itself
// fail; the other two need a start without failure, and the test asserts that before it picks the
// route.
enum class Command {
    StartUp,
    Check,
    CheckThenUpdate, // one Check, then one Update: the log is the Update's
};

using Arrange =
    std::function<void(const test::FixtureInstall& install, const test::FixtureInstall& elsewhere)>;
using Allowed = std::function<bool(const QString&)>;

// Defaults are the strict choice: a row that leaves out messages expects none, and one that leaves
// out inside or elsewhere allows no change there. The table uses designated initialisers, which
// must follow the order of the members here.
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

// GoogleTest finds this through the argument's namespace, so it has to stand beside HostileCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

#ifndef Q_OS_WIN
// QFile::link does not replace an existing name, so whatever stands there goes first, be it a file
// or a whole folder. If it is a link, remove takes the link itself before removeRecursively could
// follow it. The target need not exist, which lets a case link a path to itself.
void link(const QString& target, const QString& at) {
    QFile::remove(at);
    QDir(at).removeRecursively();
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}
// mkfifo fails on a name already in use, so the regular file is removed first. Opening a pipe for
// reading normally waits for a writer, and no case supplies one: code that opens it like a file
// would hang.
void fifo(const QString& at) {
    QFile::remove(at);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0) << at.toStdString();
}
// A file whose name is given as bytes, which need not be text.
void rawNamed(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    // Only the folder goes through encodeName. The name is appended as raw bytes, because a
    // QString could not carry a byte such as 0xff through to the disk unchanged.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}
// Moves a folder of the installation out of it and leaves a link in its place.
void movedOut(const test::FixtureInstall& install, const test::FixtureInstall& elsewhere,
              const QString& relative, const QString& name) {
    // A failed rename ends the helper here, before link would delete the folder that is still in
    // its place. The "other disk" of the case names is simply the second fixture's folder, reached
    // through the link.
    ASSERT_TRUE(QDir().rename(install.path(relative), elsewhere.path(name)));
    link(elsewhere.path(name), install.path(relative));
}
#endif

// The slash in the prefix keeps neighbours out: Kelvane/tmp/w-1.w is accepted, while a folder
// named Kelvane2 would not be. The folder's own entry is accepted as well.
bool inKelvane(const QString& path) {
    return path == u"Kelvane" || path.startsWith(u"Kelvane/"_s);
}
// w-3.w is left out because it has no dynamic track, so a change to it fails the case. The
// predicate only permits changes; that they took place is checked through converted.
bool updatedRoute(const QString& path) {
    return inKelvane(path) || path == u"routes/HC" || path == u"routes/HC/tsection.dat" ||
           path == u"routes/HC/world" || path == u"routes/HC/world/w-1.w" ||
           path == u"routes/HC/world/w-2.w";
}
// Used in place of a predicate the row left empty, since calling an empty std::function throws.
bool nothing(const QString&) {
    return false;
}
// The folder is captured by value because the returned lambda is stored in the table and outlives
// this call. within("HC") accepts HC and HC/world/w-1.w, but not HC2.
auto within(const QString& folder) {
    return
        [folder](const QString& path) { return path == folder || path.startsWith(folder + u'/'); };
}

const QStringList checkingProblem{u"Had problems checking this route!"_s};

#ifndef Q_OS_WIN
// Each arrange runs on an installation that writeInstall has already filled, so it only has to add
// its trap. A row expects one of three outcomes: a failure, a Check that goes on without the local
// file, or an Update that works through the user's link.
const HostileCase hostileCases[] = {
    {.name = "KelvaneLinksOut",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             // Seen through the link this is Kelvane/tmp/keep.w, just where the program keeps its
             // converted files. Emptying or filling the work folder through the link would show as
             // a change outside, and this row allows none.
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
             // Kelvane is a real folder here and only tmp leads out. The row gives no inside
             // predicate, so the refused Check may not leave anything in Kelvane either.
             install.makeFolder(u"Kelvane"_s);
             link(elsewhere.root(), install.path(u"Kelvane/tmp"_s));
         },
     .command = Command::Check,
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true},
    {.name = "WorkFolderIsALinkLoop",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             install.makeFolder(u"Kelvane"_s);
             // A link that names itself can never be resolved: the system gives up with an error
             // instead of reaching a folder.
             link(install.path(u"Kelvane/tmp"_s), install.path(u"Kelvane/tmp"_s));
         },
     .command = Command::Check,
     .log = checkFailure,
     .messages = checkingProblem,
     .failed = true},
    {.name = "WorldFolderIsALinkLoop",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             // link first deletes the real world folder with its three w-files. The failure is
             // expected in the log and in failed() but not as a message, unlike for the work
             // folder, and Kelvane may already have been written to.
             link(install.path(u"routes/HC/world"_s), install.path(u"routes/HC/world"_s));
         },
     .command = Command::Check,
     .log = worldFailure + test::countedFiles(1),
     .failed = true,
     .inside = inKelvane},
    {.name = "RouteFolderOnAnotherDisk",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall& elsewhere) {
             // With the whole route moved, all converted files are looked for outside, and inside
             // the installation only Kelvane may change. The link at routes/HC must survive the
             // Update.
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
             // The local tsection.dat stays in the installation while the w-files lie outside, so
             // one Update has to write on both sides of the link. That is why this row mixes "in:"
             // and "out:" paths.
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
             // Outside, only routes/HC may change: a change to anything else under the moved
             // routes folder fails the case.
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
             // The text equals the one writeInstall gives w-2.w, so the reference content for
             // w-2.w holds for the shared file too.
             elsewhere.writeText(u"shared-w-2.w"_s, world(dyntrack(38001)));
             // Saving by renaming a new file over w-2.w would put a regular file where the link
             // was. The inside predicate therefore excludes this one path, and links requires it
             // to be a link still.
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
             // A pipe here counts as no local file at all: Check goes on, moves no ids, ends with
             // "No update needed" and does not fail.
             fifo(install.path(u"routes/HC/tsection.dat"_s));
         },
     .command = Command::Check,
     .log = checking + noLocal + worldUnmoved + noUpdate,
     .inside = inKelvane},
    {.name = "LocalTsectionIsAFolder",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             // The file has to go first, since a folder cannot be made under a name that a file
             // holds. The expected result is the same as for the pipe.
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
     .log = test::failureReport(u"Could not read installed routes!"_s),
     .failed = true},
    {.name = "GlobalTsectionIsAPipe",
     .arrange = [](const test::FixtureInstall& install,
                   const test::FixtureInstall&) { fifo(install.path(u"global/tsection.dat"_s)); },
     .command = Command::StartUp,
     .log = test::failureReport(u"Could not read installed track sections!"_s),
     .failed = true},
    {.name = "WorldFileNamedWithBytesThatAreNoText",
     .arrange =
         [](const test::FixtureInstall& install, const test::FixtureInstall&) {
             // The byte 0xff occurs in no UTF-8 text, so this name cannot be turned into a QString
             // and back. The content is an ordinary world file with a dynamic track: skipping it
             // silently would leave a track unconverted, hence the expected failure.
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
             // The literal stands for the single name w-a\b.w. Linux allows a backslash inside a
             // file name, whereas code that takes it for a separator would look for b.w in a
             // folder w-a.
             rawNamed(install.path(u"routes/HC/world"_s), "w-a\\b.w",
                      test::utf16File(world(dyntrack(38000))));
         },
     .command = Command::Check,
     .log = worldFailure + couldNotRead(u"w-a\\b.w"_s) + test::countedFiles(1),
     .failed = true,
     .inside = inKelvane},
};
#else
// An array needs at least one element, and GoogleTest complains about a parameterised suite
// without cases. The empty arrange is never called, because the test skips itself first.
const HostileCase hostileCases[] = {{.name = "NoneOnWindows"}};
#endif

class HostileInstalls : public testing::TestWithParam<HostileCase> {};

// Runs one row and compares both folders before and after. No time is measured: that nothing
// blocks is shown by the test reaching its end.
TEST_P(HostileInstalls, TouchNothingOutsideAndNeverBlock) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: made of symbolic links, pipes and names Windows cannot hold";
#endif
    const HostileCase& c = GetParam();
    const std::map<QString, QByteArray> converted = convertedFiles();
    test::FixtureInstall install;
    test::FixtureInstall elsewhere;
    writeInstall(install);
    c.arrange(install, elsewhere);
    // Taken after arrange, so that the trap itself does not count as a change, and before the form
    // exists, so that whatever the start writes does.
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
            // The log compared below is the Update's, so a Check that failed has to be caught and
            // printed here, before its log is lost.
            ASSERT_FALSE(form.failed()) << form.log().toStdString();
            form.cmdUpdate_Click();
        }
    }
    // The whole log is compared, so a missing line and an extra one both fail the case.
    EXPECT_EQ(form.log(), c.log);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(form.failed(), c.failed);

    const test::Tree insideAfter = test::snapshot(install.root());
    const test::Tree elsewhereAfter = test::snapshot(elsewhere.root());
    // Of the paths that differ between the snapshots, those the predicate accepts are dropped, and
    // nothing may be left over.
    EXPECT_EQ(
        test::outside(test::changes(insideBefore, insideAfter), c.inside ? c.inside : nothing),
        QStringList());
    EXPECT_EQ(test::outside(test::changes(elsewhereBefore, elsewhereAfter),
                            c.elsewhere ? c.elsewhere : nothing),
              QStringList());
    for (const auto& [where, name] : c.converted) {
        const bool in = where.startsWith(u"in:"_s);
        // Cuts off the marker, three characters for "in:" and four for "out:".
        // "out:HC/tsection.dat" becomes HC/tsection.dat, looked up in the snapshot of the outside
        // folder.
        const QString path = where.sliced(in ? 3 : 4);
        const test::Tree& tree = in ? insideAfter : elsewhereAfter;
        // Must stop the test, because at() in the next line would throw for a path that is not in
        // the snapshot.
        ASSERT_TRUE(tree.count(path)) << where.toStdString();
        EXPECT_EQ(tree.at(path).bytes, converted.at(name)) << where.toStdString();
    }
    for (const QString& path : c.links) {
        ASSERT_TRUE(insideAfter.count(path)) << path.toStdString();
        // The path has to be a link still and point to the same place as before the command, so it
        // was neither replaced by a real file or folder nor led elsewhere.
        EXPECT_EQ(insideAfter.at(path).kind, 'l') << path.toStdString();
        EXPECT_EQ(insideAfter.at(path).linkTarget, insideBefore.at(path).linkTarget);
    }
}

// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Table, HostileInstalls, testing::ValuesIn(hostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

/*
 * Exercises the command-line program in two ways. Most tests call runCli inside the test process
 * through run(), which supplies a CliContext whose callbacks collect both output streams, stand in
 * for terminals and answer questions, so exit status and exact bytes can be compared. The
 * remaining ones start the built executable with QProcess, to cover real exit codes, the demo copy
 * and two system users sharing one lock. The in-process tests work on a temporary installation
 * built by a fixture, and a later run in a test sees the files an earlier one left there. Tables
 * of cases supply arguments and expected outcomes to the parameterized tests.
 */
#include "cli/cli.h"

#include "app/command_line.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/log.h"
#include "support/tree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#ifndef Q_OS_WIN
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

// The outcome of one call, with the two streams kept apart, because many tests demand that a
// message goes to one and not to the other.
struct CliRun {
    // Stays -1 until a run has returned, so a run that never took place cannot pass a comparison
    // with cliOk.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// With `answer`, standard input is a terminal on which Update's question is answered by it;
// with `errorIsTerminal`, standard error is a terminal.
CliRun run(const QStringList& arguments, const std::function<std::optional<QString>()>& answer = {},
           bool errorIsTerminal = false) {
    // The output callbacks below write into this local by reference. That holds because runCli has
    // returned, and with it the last use of the context, before result is handed back.
    CliRun result;
    CliContext context;
    context.errorIsTerminal = [errorIsTerminal] { return errorIsTerminal; };
    // The bytes are appended as they come, with no conversion of line ends, so the tests can tell
    // \r\n in the log from \n in the messages.
    context.writeOut = [&](QByteArrayView b) { result.out += b; };
    context.writeErr = [&](QByteArrayView b) { result.err += b; };
    // Without an answer both callbacks keep the context's defaults; the tests that expect
    // cliNotConfirmed depend on this to get an unanswered question.
    if (answer) {
        context.inputIsTerminal = [] { return true; };
        context.readAnswer = answer;
    }
    context.makeFileSystem = [] { return std::make_unique<LocalFileSystem>(); };
    // Nothing on a test machine should decide where the simulator is.
    context.makeSystemLookup = [] { return std::make_unique<FixedRootLookup>(u"/nonexistent"_s); };
    // The program's name goes in front, as in argv, so callers pass just what a user would type
    // after it.
    result.status = runCli(QStringList{u"velmar-cli"_s} + arguments, context);
    return result;
}

// Gives a test an installation with a single route and one known shape. Googletest constructs the
// fixture anew for each test, so changes that one test makes to the files do not reach the next.
class Cli : public testing::Test {
protected:
    void SetUp() override {
        install.addRoute(u"HC"_s, u"Hollow Creek"_s);
        // The numbers and the single shape reappear in startUpLog as 40000 reserved sections and
        // 40000 reserved shapes with 1 used. Shape 1 is a.s, which is why world files that pair
        // section 5 with a.s get changed to 1. Changing this text means changing those
        // expectations.
        install.writeGlobal(40000, 40000, u"\tTrackShape ( 1\n\t\tFileName ( a.s )\n\t)\n"_s);
    }
    // The root is passed with a slash at its end, while tests that build their own arguments pass
    // it without one, so both spellings are exercised.
    QStringList root() const { return {u"--msts-root"_s, install.root() + u'/'}; }

    test::FixtureInstall install;
};

// What start-up writes for the installation made by Cli::SetUp, down to the \r\n line ends.
// Several tests compare whole output with it, or with it plus further text, so it must stay in
// step with SetUp.
const QByteArray startUpLog = "Reading installed routes\r\n"
                              "Reading global\\tsection.dat version '60 '\r\n"
                              "Ids 102 - 105 are duplicates made by Kuju.\r\n"
                              " 40000 reserved track sections.\r\n"
                              " 40000 reserved track shapes,  1 used\r\n"
                              "\r\n"
                              "Select a route above for check/update\r\n";

TEST_F(Cli, PrintsTheStartUpLogExactly) {
    const CliRun r = run(root());
    EXPECT_EQ(r.status, cliOk);
    EXPECT_EQ(r.out, startUpLog);
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(Cli, RunsActionsAndWritesTheLogFile) {
    const QString saved = install.path(u"saved.txt"_s);
    const QString held = install.path(u"held.txt"_s);
    // The order matters: all-sections comes before source and target because the row is disabled
    // until then, as the DisabledPanel case shows. None of these actions adds to the log, so both
    // files are expected to equal the start-up log.
    const CliRun r =
        run(root() + QStringList{u"--log"_s, held, u"route"_s, u"Hollow Creek"_s, u"all-sections"_s,
                                 u"source"_s, u"0"_s, u"x"_s, u"target"_s, u"0"_s, u"-delete-"_s,
                                 u"save"_s, saved});
    EXPECT_EQ(r.status, cliOk) << r.err.toStdString();
    // The save action and the --log option are separate ways to get the log into a file, and both
    // must give the same bytes as standard output would.
    EXPECT_EQ(install.readBytes(u"saved.txt"_s), startUpLog);
    EXPECT_EQ(install.readBytes(u"held.txt"_s), startUpLog);
}

// One row of the exit status table: what to run after the root option, and what must come back.
struct StatusCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and made of
    // letters and digits.
    const char* name;
    // An @ in an argument stands for the installation's root, which is not known yet when the
    // table is built.
    QStringList actions;
    int status;
    // A part of what goes to standard error; nothing when nothing may go there.
    std::optional<QByteArray> errorPart;
};

// Takes WithParamInterface and not TestWithParam, because Cli already derives from testing::Test
// and TestWithParam would bring in a second copy of that base.
class CliStatus : public Cli, public testing::WithParamInterface<StatusCase> {};

TEST_P(CliStatus, ExitsWithTheStatusOfWhatHappened) {
    QStringList arguments = root() + GetParam().actions;
    // Works on the list in place: @/no/such/dir/log becomes a path below the temporary root whose
    // parent folders do not exist, which makes the save fail.
    arguments.replaceInStrings(u"@"_s, install.root());
    const CliRun r = run(arguments);
    EXPECT_EQ(r.status, GetParam().status);
    // A given part may stand anywhere in standard error; a missing one is the stricter demand that
    // nothing at all was written there.
    if (GetParam().errorPart) {
        EXPECT_TRUE(test::logHas(r.err, *GetParam().errorPart));
    } else {
        EXPECT_EQ(r.err, QByteArray());
    }
}

// The rows separate the kinds of failure: cliUsage for arguments that are unknown, incomplete, out
// of range or name no entry, cliFailed for an action that is disabled at that point,
// cliErrorMessage for an error the program reports as a message, and cliNotConfirmed for a
// question without a yes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliStatus,
    testing::Values(
        StatusCase{"UnknownOption",
                   {u"--bogus"_s, u"check"_s},
                   cliUsage,
                   "velmar-cli: unknown option '--bogus'\nTry 'velmar-cli --help'.\n"},
        StatusCase{"UnknownAction", {u"frobnicate"_s}, cliUsage, "unknown action 'frobnicate'"},
        StatusCase{"MissingArgument", {u"source"_s, u"1"_s}, cliUsage, "source needs 2"},
        StatusCase{"RowOutOfRange", {u"target"_s, u"5"_s, u"a.s"_s}, cliUsage, "0 to 4"},
        StatusCase{"NoSuchTarget",
                   {u"all-sections"_s, u"target"_s, u"1"_s, u"b.s"_s},
                   cliUsage,
                   "Transform shape row 1 target has no entry 'b.s'"},
        StatusCase{"DisabledPanel",
                   {u"source"_s, u"0"_s, u"a"_s},
                   cliFailed,
                   "Transform shape row 0 source is disabled"},
        StatusCase{"SaveFails",
                   {u"save"_s, u"@/no/such/dir/log"_s},
                   cliErrorMessage,
                   "Velmar: Could not save the log!"},
        // No message box: a cancelled dialog is no failure to save.
        StatusCase{"CancelledSave", {u"save"_s, u""_s}, cliOk, std::nullopt},
        StatusCase{"CheckWithoutRoute", {u"check"_s}, cliFailed, "velmar-cli: Check is disabled"},
        StatusCase{"UpdateNotConfirmed",
                   {u"route"_s, u"Hollow Creek"_s, u"update"_s},
                   cliNotConfirmed,
                   "Update was not confirmed"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// One name given to the route action, with either the route it must pick or the message that
// refuses it. A row fills in checked or error, and the test branches on which one it is.
struct RouteNameCase {
    const char* name;
    QString given;
    // The entry of the route that is checked; empty when the name is refused with `error`.
    QByteArray checked;
    // The part of the message between the program's name and the pointer to the route list. It
    // ends with its own ; or : so that the pointer can follow directly. Empty by default, so rows
    // for accepted names leave it out.
    QByteArray error = {};
    // Googletest finds this by argument-dependent lookup and prints the case's name where it would
    // otherwise dump the bytes of the struct.
    friend void PrintTo(const RouteNameCase& c, std::ostream* os) { *os << c.name; }
};

// Does not build on Cli, because it needs a set of routes whose names collide with one another.
class CliRouteName : public testing::TestWithParam<RouteNameCase> {};

// route takes an entry of the route list, or a route's folder, spelled as it is before either in
// other letter case; a name that fits no route, or several, points to the list of both.
TEST_P(CliRouteName, PicksTheOneRouteThatTheNameFits) {
    const RouteNameCase& c = GetParam();
    test::FixtureInstall install;
    // The pairs are chosen to clash: Pine Vale and PINE VALE differ in letter case alone, and the
    // folder YARD matches the entry yard of the folder Y2 once letter case is ignored.
    for (const auto& [folder, entry] :
         {std::pair(u"HC"_s, u"Hollow Creek"_s), std::pair(u"PV"_s, u"Pine Vale"_s),
          std::pair(u"PV2"_s, u"PINE VALE"_s), std::pair(u"YARD"_s, u"Eastfield Yard"_s),
          std::pair(u"Y2"_s, u"yard"_s)}) {
        install.addRoute(folder, entry);
        // Check goes through a route's world folder, so the routes get one, though it holds no
        // files.
        install.makeFolder(u"routes/"_s + folder + u"/world"_s);
    }
    install.writeGlobal(40000, 40000, u"\tTrackShape ( 1\n\t\tFileName ( a.s )\n\t)\n"_s);
    const CliRun r = run({u"--msts-root"_s, install.root(), u"route"_s, c.given, u"check"_s});
    if (c.error.isEmpty()) {
        EXPECT_EQ(r.status, cliOk) << r.out.toStdString() << r.err.toStdString();
        // The heading shows the entry as the list spells it, not as it was typed, so it reveals
        // which route was picked: hc must lead to Hollow Creek.
        EXPECT_TRUE(
            test::logHas(r.out, "\r\nChecking: " + c.checked + ", this will take some time\r\n"));
    } else {
        EXPECT_EQ(r.status, cliUsage);
        // Compared whole, so a refusal must be the single message on standard error.
        EXPECT_EQ(r.err,
                  "velmar-cli: " + c.error +
                      " velmar-cli routes lists the entries, with --folders their folders\n");
        // The check action stands after the refused route and must not have run on some other
        // route.
        EXPECT_FALSE(test::logHas(r.out, "Checking: "));
    }
}

// An exact spelling wins over a match in other letter case: yard picks the entry yard of Y2, YARD
// picks the folder YARD with the entry Eastfield Yard. Without an exact match, two candidates are
// refused. The name pv2 fits one folder alone, but selecting its entry PINE VALE would land on
// Pine Vale in PV, so it is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Names, CliRouteName,
    testing::Values(
        RouteNameCase{"Entry", u"Hollow Creek"_s, "Hollow Creek"},
        RouteNameCase{"EntryInOtherLetterCase", u"hollow CREEK"_s, "Hollow Creek"},
        RouteNameCase{"Folder", u"HC"_s, "Hollow Creek"},
        RouteNameCase{"FolderInOtherLetterCase", u"hc"_s, "Hollow Creek"},
        // Each also names the other route in other letter case.
        RouteNameCase{"EntryAsSpelledFirst", u"yard"_s, "yard"},
        RouteNameCase{"FolderAsSpelledFirst", u"YARD"_s, "Eastfield Yard"},
        RouteNameCase{"SeveralInOtherLetterCase",
                      u"pine vale"_s,
                      {},
                      "'pine vale' names several routes in other letter case: 'Pine Vale' in "
                      "Routes\\PV, 'PINE VALE' in Routes\\PV2;"},
        // The window's list takes entries that differ in letter case alone for one.
        RouteNameCase{"FolderWhoseEntryPicksAnother",
                      u"pv2"_s,
                      {},
                      "the route list's entry 'PINE VALE' picks Routes\\PV, not Routes\\PV2;"},
        RouteNameCase{"None",
                      u"Nowhere"_s,
                      {},
                      "the route list has no entry 'Nowhere' and no route is in "
                      "Routes\\Nowhere, in any letter case:"}),
    [](const testing::TestParamInfo<RouteNameCase>& info) { return info.param.name; });

TEST_F(Cli, UpdateAsksAndWithoutATerminalTheAnswerIsCancel) {
    // Section 5 is paired with a.s, but the global file gives a.s the number 1, so there is
    // exactly one thing for an update to change.
    install.writeText(u"routes/HC/world/w-1.w"_s,
                      test::worldHeader +
                          u"Tr_Worldfile ( TrackObj ( SectionIdx ( 5 ) FileName ( a.s ) ) )"_s);
    // Holds the steps shared by both runs. It contains no check action itself, so the first run
    // asks for an update with no check before it.
    const QStringList check =
        root() + QStringList{u"route"_s, u"Hollow Creek"_s, u"all-sections"_s};

    CliRun r = run(check + QStringList{u"update"_s});
    EXPECT_EQ(r.status, cliNotConfirmed);
    EXPECT_TRUE(test::logHas(r.err, "Update was not confirmed"));
    // The output must end with the start-up log: the question comes before any checking, and an
    // unconfirmed update adds nothing to the log.
    EXPECT_TRUE(test::logHas(r.out, "Select a route above for check/update\r\n", test::At::End));
    // A cancelled update must not even create the work folder.
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane"_s)));

    // With --yes the question counts as confirmed, so the update goes through although no terminal
    // is there to answer on.
    r = run(QStringList{u"--yes"_s} + check + QStringList{u"check"_s, u"update"_s});
    EXPECT_EQ(r.status, cliOk) << r.err.toStdString();
    EXPECT_TRUE(test::logHas(r.out, "Checking: Hollow Creek, this will take some time\r\n"
                                    "No tsection.dat, seems like this route does not use dynamic "
                                    "tracks.\r\n\r\nworld\\w-1.w\r\na.s id:  5 ->  1\r\n"
                                    " 1 track sections has been changed\r\n\r\n"
                                    " 1 updated files are in Kelvane\\tmp\r\n"));
    // Anchored at the end, so nothing may follow the closing text of the update, while the part
    // checked above may stand earlier.
    EXPECT_TRUE(test::logHas(r.out,
                             (u"\r\nUpdating: Hollow Creek, this will take some time\r\n"_s +
                              test::finishedUpdating(u"HC"_s))
                                 .toUtf8(),
                             test::At::End));
    // The world file is UTF-16, so the text 1 ) is 1, 0, space, 0, closing bracket: five bytes
    // when the last zero is left off. The length is passed because a plain C string would end at
    // the first zero byte.
    EXPECT_TRUE(install.readBytes(u"routes/HC/world/w-1.w"_s).contains(QByteArray("1\0 \0)", 5)));
}

// A restore would lose what was saved since the Update: it asks first, and a script that did not
// say --yes is told why nothing was put back.
TEST_F(Cli, RestoreAsksWhenTheRouteChangedSinceItsUpdate) {
    install.writeText(u"routes/HC/world/w-1.w"_s,
                      test::worldHeader +
                          u"Tr_Worldfile ( TrackObj ( SectionIdx ( 5 ) FileName ( a.s ) ) )"_s);
    // Check and update run with --yes, which leaves both an updated route and the backup that the
    // restore attempts below draw on.
    const QStringList update =
        QStringList{u"--yes"_s} + root() +
        QStringList{u"route"_s, u"Hollow Creek"_s, u"all-sections"_s, u"check"_s, u"update"_s};
    ASSERT_EQ(run(update).status, cliOk);
    const QString routeFile = install.path(u"routes/HC/world/w-1.w"_s);
    // Changes the content after the update, so the bytes show afterwards whether the restore
    // replaced the file or left it.
    install.writeText(u"routes/HC/world/w-1.w"_s, u"edited since"_s);
    QFile edited(routeFile);
    // ReadWrite keeps the content, where opening with WriteOnly alone would truncate the file;
    // setFileTime needs the file to be open.
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    // Moves the time a minute ahead. The update and this edit can fall into the same tick of a
    // coarse file clock, and then the file would not count as saved later.
    ASSERT_TRUE(edited.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                   QFileDevice::FileModificationTime));
    edited.close();

    // This run has neither an answer nor --yes, so the question ends as not confirmed and the
    // edited file must survive byte for byte.
    const CliRun asked = run(root() + QStringList{u"restore"_s, u"Hollow Creek"_s});
    EXPECT_EQ(asked.status, cliNotConfirmed);
    EXPECT_TRUE(test::logHas(asked.err, "restore was not confirmed, nothing was put back"));
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s), test::utf16File(u"edited since"_s));

    // The answer is typed in lower case although the prompt offers OK, so letter case must not
    // matter here.
    const CliRun answered = run(root() + QStringList{u"restore"_s, u"Hollow Creek"_s},
                                [] { return std::optional<QString>(u"ok"_s); });
    EXPECT_EQ(answered.status, cliOk) << answered.err.toStdString();
    // The question goes to standard error, which keeps standard output for the log. It counts the
    // files that were saved later, here 1.
    EXPECT_TRUE(test::logHas(answered.err,
                             "Restore: 1 file of the route was saved after its last Update, and "
                             "would lose what changed since. Put back the backup of routes\\HC "
                             "all the same? [OK/Cancel] "));
    // Shows just that the edit is gone; that a restore brings back the original bytes is compared
    // in ShowsProgressOnATerminalOnly and in CliRestore.
    EXPECT_NE(install.readBytes(u"routes/HC/world/w-1.w"_s), test::utf16File(u"edited since"_s));
}

// On a terminal the counts of Check, Update and restore stand on one line of standard error,
// each written over the one before and wiped at the end; elsewhere standard error stays quiet.
TEST_F(Cli, ShowsProgressOnATerminalOnly) {
    install.writeText(u"routes/HC/world/w-1.w"_s,
                      test::worldHeader +
                          u"Tr_Worldfile ( TrackObj ( SectionIdx ( 5 ) FileName ( a.s ) ) )"_s);
    const QByteArray before = install.readBytes(u"routes/HC/world/w-1.w"_s);
    // The actions form a closed circle: the restore undoes the update, so the second run starts
    // from the same route as the first and must give the same output.
    const QStringList actions = QStringList{u"--yes"_s} + root() +
                                QStringList{u"route"_s, u"Hollow Creek"_s, u"all-sections"_s,
                                            u"check"_s, u"update"_s,       u"restore"_s,
                                            u"HC"_s};
    const CliRun quiet = run(actions);
    EXPECT_EQ(quiet.status, cliOk) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err, QByteArray());
    EXPECT_TRUE(test::logHas(quiet.out,
                             (test::finishedUpdating(u"HC"_s) +
                              u"Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"_s +
                              test::finishedRestoring(u"HC"_s, 1))
                                 .toUtf8(),
                             test::At::End));
    // Needed before the second run: if the route were not back in its first state, the comparison
    // of the two outputs below would mean nothing.
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s), before);

    // An empty answer function keeps standard input as before, so the terminal on standard error
    // is the sole difference between the runs.
    const CliRun watched = run(actions, {}, true);
    EXPECT_EQ(watched.status, cliOk);
    // Progress must not leak into the log, whether or not it is shown.
    EXPECT_EQ(watched.out, quiet.out);
    // A line shorter than the one it is written over wipes the rest and steps back over it.
    const auto shown = [](const QByteArray& line, int wipe = 0) {
        return "\r" + line + QByteArray(wipe, ' ') + QByteArray(wipe, '\b');
    };
    // Builds the bytes that clear the line: spaces over its full width, with the cursor back at
    // the start.
    const auto wiped = [](int width) { return "\r" + QByteArray(width, ' ') + "\r"; };
    EXPECT_EQ(watched.err,
              shown("World files checked: 0 of 1") + shown("World files checked: 1 of 1") +
                  wiped(27) + shown("Files verified: 0 of 1") + shown("Files verified: 1 of 1") +
                  shown("Files backed up: 0 of 1") + shown("Files backed up: 1 of 1") +
                  shown("Files moved: 0 of 1", 4) + shown("Files moved: 1 of 1", 4) + wiped(23) +
                  shown("Files backed up: 0 of 1") + shown("Files backed up: 1 of 1") +
                  shown("Files put back: 0 of 1", 1) + shown("Files put back: 1 of 1", 1) +
                  wiped(23));
}

// A restore that cannot begin tells why on standard output, under its heading, before the
// message on standard error.
TEST_F(Cli, RefusedRestoreTellsWhyUnderItsHeading) {
#ifdef Q_OS_WIN
    // Leaves the test here on Windows; the code below it is compiled all the same.
    GTEST_SKIP() << "Windows: made of a symbolic link";
#endif
    install.makeFolder(u"elsewhere"_s);
    install.makeFolder(u"Kelvane"_s);
    // The link points to a folder that exists, so the refusal must come from tmp being a link and
    // not from a target that is missing.
    ASSERT_TRUE(QFile::link(install.path(u"elsewhere"_s), install.path(u"Kelvane/tmp"_s)));
    const CliRun r = run(root() + QStringList{u"restore"_s, u"HC"_s});
    EXPECT_EQ(r.status, cliErrorMessage);
    // Compared whole: start-up log, heading, reason and nothing after that. The reason uses the
    // log's \r\n, while the message on standard error ends in a plain \n.
    EXPECT_EQ(r.out, startUpLog + "Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"
                                  "\r\nKelvane or Kelvane\\tmp is a link or a junction, nothing "
                                  "was restored\r\n");
    EXPECT_EQ(r.err, "Velmar: Had problems restoring this route!\n");
}

// What the work folder holds, file by file.
std::map<QString, QByteArray> workFolder(const test::FixtureInstall& install) {
    // Files directly in the folder are taken, subfolders are not entered. A folder that does not
    // exist lists no entries and so gives an empty map.
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(install.path(u"Kelvane/tmp"_s)).entryList(QDir::Files))
        files[name] = install.readBytes(u"Kelvane/tmp/"_s + name);
    return files;
}

// Returns what stands between the first from and the first to after it. For a[b]c with [ and ] the
// positions are 1 and 3, so one byte is taken from position 2: b. If either mark is missing the
// result is empty, the same as for marks with nothing between them, so callers have to check it.
QByteArray between(const QByteArray& text, const QByteArray& from, const QByteArray& to) {
    const qsizetype start = text.indexOf(from);
    const qsizetype end = start < 0 ? -1 : text.indexOf(to, start + from.size());
    return end < 0 ? QByteArray() : text.sliced(start + from.size(), end - start - from.size());
}

// Another velmar-cli checks the same route with another option while this one's Update waits
// for its answer: the Update runs its own pass again and moves what that pass wrote, and the
// log shows the pass it moved.
TEST(CliTwoRuns, UpdateMovesOnlyWhatItsOwnPassWrote) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const QStringList root{u"--msts-root"_s, install.root()};
    // Filled inside the answer function, at the one moment when the first run's files lie complete
    // in the work folder and the second run has not replaced them.
    std::map<QString, QByteArray> ownCheck;
    CliRun other;
    // The answer function is called while the first run waits at Update's question, after its
    // check. A complete second run is nested there, which gives the overlap of two programs
    // without threads or timing.
    const CliRun r =
        run(root + QStringList{u"route"_s, u"Hollow Creek"_s, u"check"_s, u"update"_s}, [&] {
            // Has to come before the nested run, which writes to the same folder.
            ownCheck = workFolder(install);
            // The extra replacement of A.s by -delete- makes this pass produce different files
            // from the first one's.
            other = run(root + QStringList{u"route"_s, u"Hollow Creek"_s, u"all-sections"_s,
                                           u"source"_s, u"0"_s, u"A.s"_s, u"target"_s, u"0"_s,
                                           u"-delete-"_s, u"check"_s});
            return std::optional<QString>(u"ok"_s);
        });
    // Fails as well if the question was never asked, since the status is then still -1.
    ASSERT_EQ(other.status, cliOk) << other.err.toStdString();
    // With equal files the test could not tell whose pass was moved into the route.
    ASSERT_NE(workFolder(install), ownCheck) << "the other run wrote the same files";
    EXPECT_EQ(r.status, cliOk) << r.err.toStdString();

    // Cuts out what the first run's check logged between its heading and its closing count. The
    // nested run's log is in other.out and cannot get mixed in.
    const QByteArray ownPass =
        between(r.out, "Checking: Hollow Creek, this will take some time\r\n",
                "\r\n 3 updated files are in Kelvane\\tmp\r\n");
    // Also catches an empty result from between(), with which the next expectation would no longer
    // show that the pass is logged again.
    ASSERT_TRUE(ownPass.startsWith("Local tsection.dat\r\n")) << r.out.toStdString();
    EXPECT_TRUE(test::logHas(r.out,
                             (u"\r\nUpdating: Hollow Creek, this will take some time\r\n"_s +
                              QString::fromUtf8(ownPass) + test::finishedUpdating(u"HC"_s))
                                 .toUtf8(),
                             test::At::End));
    ASSERT_EQ(ownCheck.size(), 3u);
    for (const auto& [name, bytes] : ownCheck) {
        SCOPED_TRACE(name.toStdString());
        // The work folder is flat, but in the route tsection.dat lies at the top and the other
        // files in world.
        const QString inRoute = name == u"tsection.dat"_s ? name : u"world/"_s + name;
        EXPECT_EQ(install.readBytes(u"routes/HC/"_s + inRoute), bytes);
    }
    // The files must be moved and not copied, so no file is left in the work folder.
    EXPECT_EQ(workFolder(install), (std::map<QString, QByteArray>{}));
}

// A Check stopped by another route's update cut short counts none of that route's files, says
// it had problems and exits with the status of an error message; the files stay waiting.
TEST_F(Cli, CheckStoppedByAnotherRoutesUpdateCutShortFails) {
    // The second route has no part in the interrupted update; it is there to be the one whose
    // check gets refused.
    install.addRoute(u"OTHER"_s, u"Other Line"_s);
    install.writeText(u"routes/HC/world/w-1.w"_s,
                      test::worldHeader +
                          u"Tr_Worldfile ( TrackObj ( SectionIdx ( 5 ) FileName ( a.s ) ) )"_s);
    // Fills the work folder with Hollow Creek's updated files, which are then waiting to be moved.
    ASSERT_EQ(
        run(root() + QStringList{u"route"_s, u"Hollow Creek"_s, u"all-sections"_s, u"check"_s})
            .status,
        cliOk);
    // As an update killed between its moves leaves things.
    install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);
    const std::map<QString, QByteArray> waiting = workFolder(install);
    // Taken just before the refused run, so the comparisons at the end cover what that run did and
    // nothing earlier.
    const test::Tree routesBefore = test::snapshot(install.path(u"routes"_s));

    const CliRun r = run(root() + QStringList{u"route"_s, u"Other Line"_s, u"check"_s});
    EXPECT_EQ(r.status, cliErrorMessage);
    EXPECT_TRUE(test::logHas(r.out,
                             "\r\nChecking: Other Line, this will take some time\r\n"
                             "An update of routes\\HC was cut short, update that route first to "
                             "finish it\r\n",
                             test::At::End));
    EXPECT_EQ(r.err, "Velmar: Had problems checking this route!\n");
    // The waiting files, the marker and the routes must be unchanged, because the interrupted
    // update still needs them in order to be finished.
    EXPECT_EQ(workFolder(install), waiting);
    EXPECT_EQ(install.readBytes(u"Kelvane/update.pending"_s), test::utf16File(u"HC"_s));
    EXPECT_EQ(test::changes(routesBefore, test::snapshot(install.path(u"routes"_s))),
              QStringList());
}

// One name given to restore, with the heading expected when it is accepted.
struct RestoreName {
    const char* name;
    QString given;
    // Nothing when the name is refused.
    std::optional<QByteArray> heading;
};

// Reuses the installation of Cli, so the expected output can begin with startUpLog.
class CliRestore : public Cli, public testing::WithParamInterface<RestoreName> {};

// restore takes the names that route takes; anything else is refused before anything is read or
// written, pointing to the list of both.
TEST_P(CliRestore, TakesTheDisplayNameOrTheFolder) {
    const RestoreName& c = GetParam();
    const QString world = u"routes/HC/world/w-1.w"_s;
    install.writeText(world, test::worldHeader + u"Tr_Worldfile ( TrackObj ( SectionIdx ( 5 ) "
                                                 u"FileName ( a.s ) ) )"_s);
    const QByteArray original = install.readBytes(world);
    // Updates without a separate check action; --yes stands in for the answer.
    ASSERT_EQ(run(root() + QStringList{u"--yes"_s, u"route"_s, u"Hollow Creek"_s, u"all-sections"_s,
                                       u"update"_s})
                  .status,
              cliOk);
    const QByteArray updated = install.readBytes(world);
    // If the update had changed nothing, a restore that does nothing would pass the comparisons
    // below.
    ASSERT_NE(updated, original);

    // No --yes is needed here: the file has not been saved since the update, so the restore asks
    // nothing. RestoreAsksWhenTheRouteChangedSinceItsUpdate covers the other case.
    const CliRun r = run(root() + QStringList{u"restore"_s, c.given});
    if (c.heading) {
        EXPECT_EQ(r.status, cliOk) << r.err.toStdString();
        EXPECT_EQ(r.out, startUpLog + *c.heading + test::finishedRestoring(u"HC"_s, 1).toUtf8());
        EXPECT_EQ(r.err, QByteArray());
        EXPECT_EQ(install.readBytes(world), original);
    } else {
        // A refused name leaves just the start-up log on standard output, without a heading, and
        // the route stays as the update left it.
        EXPECT_EQ(r.status, cliUsage);
        EXPECT_EQ(r.out, startUpLog);
        EXPECT_EQ(r.err, "velmar-cli: the route list has no entry '" + c.given.toUtf8() +
                             "' and no route is in Routes\\" + c.given.toUtf8() +
                             ", in any letter case: velmar-cli routes lists the entries, with "
                             "--folders their folders\n");
        EXPECT_EQ(install.readBytes(world), updated);
    }
}

// The accepted spellings share one heading, because it names the route's folder as HC however the
// name was typed.
INSTANTIATE_TEST_SUITE_P(
    Names, CliRestore,
    testing::Values(RestoreName{"DisplayName", u"Hollow Creek"_s,
                                "Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"},
                    RestoreName{"FolderName", u"HC"_s,
                                "Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"},
                    // As the file system takes folder names, spelled as the route list has it.
                    RestoreName{"FolderNameInOtherLetterCase", u"hc"_s,
                                "Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"},
                    // As route takes it.
                    RestoreName{"DisplayNameInOtherLetterCase", u"hollow creek"_s,
                                "Restoring: routes\\HC from Kelvane\\backup\\HC\r\n"},
                    RestoreName{"Neither", u"NOSUCH"_s, std::nullopt}),
    [](const testing::TestParamInfo<RestoreName>& info) { return info.param.name; });

TEST(CliHelp, IsTheHelpMadeFromTheOptionsAndActions) {
    // The check action after --help must be ignored: there is no root to run it on, yet the status
    // is cliOk and no start-up log appears.
    const CliRun r = run({u"--help"_s, u"check"_s});
    EXPECT_EQ(r.status, cliOk);
    // Compares with the same function that makes the text, so this shows that the help is printed
    // unaltered and alone; it does not fix the wording.
    EXPECT_EQ(r.out, helpText(Program::Cli).toUtf8());
    EXPECT_EQ(r.err, QByteArray());
}

TEST_F(Cli, FailedStartUpPrintsTheReportAndRefusesActions) {
    // SetUp has written this file already, so taking it away leaves both folders in place and
    // makes reading the global file the one thing that fails.
    QFile::remove(install.path(u"global/tsection.dat"_s));
    const CliRun r = run(root() + QStringList{u"route"_s, u"Hollow Creek"_s});
    EXPECT_EQ(r.status, cliFailed);
    // The report is still the log and goes to standard output; the refusal of the route action
    // goes to standard error.
    EXPECT_EQ(r.out, "Reading installed routes\r\n"
                     "Reading global\\tsection.dat\r\n"
                     "Could not read installed track sections!\r\n"
                     "Velmar needs to run on a computer with MSTS installed!\r\n"
                     "Could not read global\\tsection.dat\r\n");
    // The root holds global and routes: nothing to say of the folder itself.
    EXPECT_EQ(r.err, "velmar-cli: Select route is disabled: this action and the ones after it are "
                     "not run\n");
}

TEST_F(Cli, RoutesPrintsTheRouteListAloneAndStops) {
    // The small e shows the order of the list: by bytes, Hollow Creek would come first, since H
    // precedes e, but ignoring letter case eastfield does.
    install.addRoute(u"EF"_s, u"eastfield Yard"_s);
    // The check after routes would be refused without a selected route, so cliOk shows that it was
    // not reached. The list also replaces the start-up log, so a script reads nothing but names.
    const CliRun r = run(root() + QStringList{u"routes"_s, u"check"_s});
    EXPECT_EQ(r.status, cliOk) << r.err.toStdString();
    EXPECT_EQ(r.out, "eastfield Yard\nHollow Creek\n");
    EXPECT_EQ(r.err, QByteArray());
    // With --folders a tab separates entry and folder, so names containing spaces can still be
    // split.
    const CliRun folders = run(root() + QStringList{u"--folders"_s, u"routes"_s});
    EXPECT_EQ(folders.status, cliOk) << folders.err.toStdString();
    EXPECT_EQ(folders.out, "eastfield Yard\tEF\nHollow Creek\tHC\n");

    // A failed start-up lists nothing: its report goes to standard error with the refusal.
    QFile::remove(install.path(u"global/tsection.dat"_s));
    const CliRun failed = run(root() + QStringList{u"routes"_s});
    EXPECT_EQ(failed.status, cliFailed);
    // Standard output stays empty on failure, so a script reading the list cannot take lines of
    // the report for routes.
    EXPECT_EQ(failed.out, QByteArray());
    EXPECT_TRUE(test::logHas(failed.err, "Could not read installed track sections!"));
    EXPECT_TRUE(test::logHas(failed.err, "Select route is disabled"));
}

// One combination of streams that are terminals, with whether the hint has to begin with a line
// end.
struct HintCase {
    const char* name;
    bool outputIsTerminal;
    bool errorIsTerminal;
    // The failure report ends inside its last line: on one terminal the hint ends that line.
    bool endsTheLine;
};

class CliHint : public testing::TestWithParam<HintCase> {};

TEST_P(CliHint, NamesTheWaysToTheInstallationWhenNoneWasFound) {
    // A lookup that returns an empty result, as on a computer without an installation.
    class NothingFound final : public InstallLookup {
    public:
        InstallLookupResult lookup() override { return {}; }
    };
    const HintCase& c = GetParam();
    test::FixtureInstall empty;
    empty.makeFolder(u"home"_s);
    const QString before = QDir::currentPath();
    // The run starts from an empty folder, so whatever lies where the tests were started cannot
    // influence the result.
    QDir::setCurrent(empty.path(u"home"_s));
    CliRun r;
    CliContext context;
    // The context is built here and not by run(), because the test needs its own lookup and
    // control over whether standard output is a terminal.
    context.writeOut = [&](QByteArrayView b) { r.out += b; };
    context.writeErr = [&](QByteArrayView b) { r.err += b; };
    context.outputIsTerminal = [&c] { return c.outputIsTerminal; };
    context.errorIsTerminal = [&c] { return c.errorIsTerminal; };
    context.makeFileSystem = [] { return std::make_unique<LocalFileSystem>(); };
    context.makeSystemLookup = [] { return std::make_unique<NothingFound>(); };
    r.status = runCli({u"velmar-cli"_s, u"check"_s}, context);
    // The current directory belongs to the whole process. It is set back before the first
    // expectation and before the temporary folder goes away.
    QDir::setCurrent(before);
    EXPECT_EQ(r.status, cliFailed);
    // The report ends without a line end, and this is what makes the hint's first byte depend on
    // the terminals.
    EXPECT_TRUE(test::logHas(r.out,
                             "\r\nCould not read installed routes!\r\nVelmar needs to run on a "
                             "computer with MSTS installed!",
                             test::At::End));
    const QByteArray hint = "velmar-cli: no MSTS installation found; name its folder with "
                            "--msts-root DIR";
    // When both streams share a terminal, the hint would run on behind the report's last line, so
    // it starts with \n. If either stream goes elsewhere, that byte would just leave an empty
    // line.
    EXPECT_TRUE(test::logHas(r.err, (c.endsTheLine ? "\n" : "") + hint, test::At::Start));
    // Once: the refusal after it starts a line of its own.
    EXPECT_TRUE(test::logHas(r.err, "\nvelmar-cli: Check is disabled"));
    // The hint and the refusal each end with \n, which makes 2; the one that finishes the report's
    // line makes 3.
    EXPECT_EQ(r.err.count('\n'), c.endsTheLine ? 3 : 2);
}

// The four combinations of the two flags are covered, and the extra line end is expected in one
// alone.
INSTANTIATE_TEST_SUITE_P(Terminals, CliHint,
                         testing::Values(HintCase{"NoTerminal", false, false, false},
                                         HintCase{"BothOnATerminal", true, true, true},
                                         HintCase{"OutputRedirected", false, true, false},
                                         HintCase{"ErrorRedirected", true, false, false}),
                         [](const testing::TestParamInfo<HintCase>& info) {
                             return info.param.name;
                         });

// One content of the folder given as root, with the words that must describe what is missing.
struct RootCase {
    const char* name;
    QStringList folders; // made in the folder that --msts-root names; nothing: no such folder
    QByteArray problem;
};

// Starts from an installation of its own, because the folder under test is msts below it, which
// has to lack things.
class CliRoot : public testing::TestWithParam<RootCase> {};

// A root that holds no installation fails start-up with its report, and standard error says
// what the folder lacks.
TEST_P(CliRoot, NamesWhatTheFolderLacks) {
    const RootCase& c = GetParam();
    test::FixtureInstall install;
    // An empty list makes nothing, so msts itself does not exist; the entry . creates msts and
    // leaves it empty.
    for (const QString& folder : c.folders)
        install.makeFolder(u"msts/"_s + folder);
    const QString dir = install.path(u"msts"_s);
    const CliRun r = run({u"--msts-root"_s, dir, u"check"_s});
    EXPECT_EQ(r.status, cliFailed);
    EXPECT_TRUE(test::logHas(r.out, "Velmar needs to run on a computer with MSTS installed!"));
    // Two messages in this order: first what is wrong with the folder, then that the check was not
    // run because of it.
    EXPECT_EQ(r.err, "velmar-cli: --msts-root " + dir.toUtf8() + ": " + c.problem +
                         "\nvelmar-cli: Check is disabled: this action and the ones after it "
                         "are not run\n");
}

// The folder GLOBAL must count as global, so in the last row just routes is reported as missing.
INSTANTIATE_TEST_SUITE_P(
    Folders, CliRoot,
    testing::Values(RootCase{"NoSuchFolder", {}, "no such folder"},
                    RootCase{"Empty", {u"."_s}, "no global or routes folder in it"},
                    RootCase{"NoGlobal", {u"routes"_s}, "no global folder in it"},
                    // Spelled as the simulator's setup may spell it.
                    RootCase{"NoRoutes", {u"GLOBAL"_s}, "no routes folder in it"}),
    [](const testing::TestParamInfo<RootCase>& info) { return info.param.name; });

// Covers what the calls of runCli cannot: that the executable starts, passes its arguments on and
// returns the status to the system.
TEST(CliProcess, HelpVersionAndExitStatusOfTheRealProgram) {
    QProcess cli;
    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--version"_s});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_TRUE(cli.readAllStandardOutput().startsWith("velmar-cli "));

    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--help"_s});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_TRUE(cli.readAllStandardOutput().contains("route NAME"));

    // Opens the demo folder without any action, so nothing is checked or updated there.
    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--msts-root"_s, QStringLiteral(VELMAR_DEMO_DIR)});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_TRUE(cli.readAllStandardOutput().endsWith("Select a route above for check/update\r\n"));

    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--bogus"_s});
    ASSERT_TRUE(cli.waitForFinished());
    // The number is written out and not taken from cliUsage, because scripts see the number and a
    // changed constant should fail here.
    EXPECT_EQ(cli.exitCode(), 2);
    EXPECT_EQ(cli.readAllStandardError(),
              "velmar-cli: unknown option '--bogus'\nTry 'velmar-cli --help'.\n");
}

TEST(CliProcess, DemoOpensTheUsersCopyMadeOnceFromThePackagedOne) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows: the documents folder is the Wine prefix's own; "
                    "tests/windows/run-package-test.sh runs --demo from the zip";
#else
    // The documents folder, as Qt finds it on Linux: $HOME/Documents, unless the user's
    // folder settings under $XDG_CONFIG_HOME name another.
    test::FixtureInstall home;
    // Starts from the real environment so that the program still runs, then redirects the two
    // variables that lead to the documents folder. The demo copy thus lands in the temporary home
    // and not in that of whoever runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.root());
    // This folder is never created, so no setting found there can move the documents folder away
    // from Documents.
    environment.insert(u"XDG_CONFIG_HOME"_s, home.path(u"config"_s));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    const QString packaged = QFileInfo(QStringLiteral(VELMAR_CLI_PATH)).absolutePath() + u"/demo"_s;
    const QString copy = home.path(u"Documents/Velmar demo"_s);

    // The check makes the program write a work folder, which shows which of the two installations
    // was opened.
    cli.start(QStringLiteral(VELMAR_CLI_PATH),
              {u"--demo"_s, u"route"_s, u"Hollow Creek Line"_s, u"check"_s});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(copy + u"/Kelvane/tmp"_s).isDir());
    EXPECT_TRUE(QFileInfo(copy + u"/routes/HCREEK/HCREEK.trk"_s).isFile());
    // The packaged demo must stay untouched: the work folder belongs in the user's copy.
    EXPECT_FALSE(QFileInfo::exists(packaged + u"/Kelvane"_s));

    // The copy is the user's from now on: the next run opens it as it is.
    home.writeBytes(u"Documents/Velmar demo/mine.txt"_s, "mine");
    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--demo"_s});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_TRUE(cli.readAllStandardOutput().endsWith("Select a route above for check/update\r\n"));
    EXPECT_EQ(home.readBytes(u"Documents/Velmar demo/mine.txt"_s), "mine");

    // Where no copy can be made, nothing starts.
    test::FixtureInstall other;
    // A plain file in the place of the documents folder makes it impossible to create the copy's
    // folder below it.
    other.writeBytes(u"Documents"_s, "a file");
    environment.insert(u"HOME"_s, other.root());
    // QProcess holds its own copy of the environment, so changing the variable has no effect until
    // it is set again.
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(VELMAR_CLI_PATH), {u"--demo"_s});
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), cliFailed);
    // No start-up log at all: the program must stop before it opens an installation.
    EXPECT_EQ(cli.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(cli.readAllStandardError(),
              "velmar-cli: could not copy the demo installation to " +
                  QFile::encodeName(other.path(u"Documents/Velmar demo"_s)) +
                  ": could not create " + QFile::encodeName(other.path(u"Documents"_s)) + '\n');
#endif
}

// Two ordinary users share one installation and run Velmar in turn. What the first one's run
// left at the lock's path must not keep the second out for good: the second's Check takes over
// what no live run holds, is refused by a live run, and where it can neither take over nor set
// aside what lies there, is told which file it is and what to do.
enum class Leftover { KilledHolder, LiveHolder, UnreadableFile, Folder, Link };
// Nothing means that the check runs through, Held that another run is reported, and Untakable that
// this message is followed by the file to delete.
enum class Told { Nothing, Held, Untakable };

// One state in which the first user leaves the lock's path, with what the second user must then
// experience.
struct SharedCase {
    const char* name;
    // Of Kelvane, which both may write into; with the sticky bit, neither may rename nor
    // delete what the other made there.
    unsigned kelvaneMode;
    Leftover leftover; // what the first user's run left at the lock's path
    Told told;         // what the second user's Check is told
    // Whether the log must say that the thing at the lock's path was moved out of the way. The
    // test checks both values, so the line must be absent where this is false.
    bool setAside = false;
};

// Lets googletest print a case by its name.
void PrintTo(const SharedCase& c, std::ostream* os) {
    *os << c.name;
}

// A lock left by a killed run is expected to be taken over in both modes, so that may not depend
// on renaming or deleting the first user's file. A folder has to be moved away, which mode 0777
// permits. In a sticky folder the second user cannot move the link or the unreadable file, so
// those rows end with the advice.
const SharedCase sharedCases[] = {
    {"KilledHolder", 0777, Leftover::KilledHolder, Told::Nothing},
    {"KilledHolderInAStickyFolder", 01777, Leftover::KilledHolder, Told::Nothing},
    {"LiveHolder", 0777, Leftover::LiveHolder, Told::Held},
    // As an older Velmar left it, killed while its user's umask let nobody else read it.
    {"UnreadableFileInAStickyFolder", 01777, Leftover::UnreadableFile, Told::Untakable},
    {"Folder", 0777, Leftover::Folder, Told::Nothing, true},
    {"LinkInAStickyFolder", 01777, Leftover::Link, Told::Untakable},
};

// Declared on Windows too, where the test is still instantiated and then skips itself.
class TwoUsers : public testing::TestWithParam<SharedCase> {};

#ifndef Q_OS_WIN
// Ordinary users that need no account, their own groups of the same numbers.
constexpr uid_t firstUser = 61001;
// Differs from the first user in group as well, so no access comes through a shared group.
constexpr uid_t secondUser = 61002;

// Prepares a process to run as the given user; it has to be called before start.
void runAs(QProcess& process, uid_t user, const QString& home) {
    // Runs in the child between fork and exec. The groups go first and the user last, because
    // after the user has changed, the child no longer has the right to change its groups. Setting
    // real, effective and saved ids together leaves no way back to root.
    process.setChildProcessModifier([user] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setresuid(user, user, user) != 0)
            ::_exit(125);
    });
    // Starts empty, not from the environment of root, so no variable can lead the program to
    // folders of another user.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
}

// Sets the owner and reports whether that worked; it does not merely ask. It uses lchown so that a
// symbolic link itself changes hands, which the Link case needs because its target does not exist.
bool ownedBy(const QString& path, uid_t user) {
    return ::lchown(QFile::encodeName(path).constData(), user, user) == 0;
}

// Sets the mode with chmod, which the umask does not reduce, so 0777 and the sticky bit arrive as
// given. A false result stops the test.
bool withMode(const QString& path, unsigned mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
#endif

TEST_P(TwoUsers, NoLeftoverOfTheFirstKeepsTheSecondOutForGood) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "POSIX only: Windows keeps QLockFile, and its users are not made so";
#else
    const SharedCase& c = GetParam();
    // Changing to another user and giving files away both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as two ordinary users";
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    install.makeFolder(u"Kelvane"_s);
    install.makeFolder(u"home"_s);
    // Both users have to get through this folder to reach anything below it.
    ASSERT_TRUE(withMode(install.root(), 0755));
    ASSERT_TRUE(withMode(install.path(u"Kelvane"_s), c.kelvaneMode));
    // One home serves both users: either may create files in it, and the sticky bit keeps each
    // from removing the other's.
    ASSERT_TRUE(withMode(install.path(u"home"_s), 01777));
    const QString home = install.path(u"home"_s);
    const QString lock = install.path(u"Kelvane/velmar.lock"_s);

    QProcess holder;
    switch (c.leftover) {
    case Leftover::KilledHolder:
    case Leftover::LiveHolder:
        runAs(holder, firstUser, home);
        holder.start(QStringLiteral(VELMAR_LOCK_HOLDER_PATH), {lock});
        // The holder prints once it has the lock, so waiting for its output makes certain that the
        // lock is held before the second user's check begins.
        ASSERT_TRUE(holder.waitForReadyRead()) << holder.readAllStandardError().toStdString();
        ASSERT_EQ(holder.readAllStandardOutput(), "held\n");
        if (c.leftover == Leftover::KilledHolder) {
            // On Unix this is SIGKILL, which leaves the holder no chance to remove its lock file.
            // Waiting afterwards makes sure that the process is really gone when the check looks
            // for it.
            holder.kill();
            ASSERT_TRUE(holder.waitForFinished());
        }
        break;
    // Writes the file by hand, with a process number, a program name and this computer's name on
    // three lines.
    case Leftover::UnreadableFile:
        // No process has this number: the largest a system may give is one less.
        install.writeBytes(u"Kelvane/velmar.lock"_s,
                           "4194304\nvelmar-cli\n" + QSysInfo::machineHostName().toUtf8() + '\n');
        ASSERT_TRUE(ownedBy(lock, firstUser));
        // With mode 0600 the second user cannot even read whose lock it is, and the sticky folder
        // prevents renaming or deleting it.
        ASSERT_TRUE(withMode(lock, 0600));
        break;
    case Leftover::Folder:
        // The file inside matters: a folder that is not empty cannot simply be removed, and its
        // content belongs to someone.
        install.writeText(u"Kelvane/velmar.lock/notes.txt"_s, u"someone's"_s);
        ASSERT_TRUE(ownedBy(lock + u"/notes.txt"_s, firstUser));
        ASSERT_TRUE(ownedBy(lock, firstUser));
        break;
    case Leftover::Link:
        // The target gone is never made, so anything that follows the link finds nothing there.
        ASSERT_TRUE(QFile::link(install.path(u"gone"_s), lock));
        ASSERT_TRUE(ownedBy(lock, firstUser));
        break;
    }

    // Runs the same check as either user and returns whether it ended in time; status and output
    // stay in the process object for the caller.
    const auto check = [&](QProcess& cli, uid_t user) {
        runAs(cli, user, home);
        cli.start(QStringLiteral(VELMAR_CLI_PATH),
                  {u"--msts-root"_s, install.root(), u"route"_s, u"Hollow Creek"_s, u"check"_s});
        return cli.waitForFinished();
    };
    QProcess cli;
    ASSERT_TRUE(check(cli, secondUser));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // Must not come earlier, because in the LiveHolder case the lock has to be held during the
    // whole check. Where no holder was started or it has already ended, this does nothing.
    holder.kill();
    holder.waitForFinished();

    const QString held = u"Velmar: Another Velmar is checking or updating this installation. "
                         u"Try again when it has finished.\n"_s;
    // Turns the roles around: the second user now holds the lock at this path, and the first
    // user's check must be refused by it.
    if (c.told == Told::Nothing) {
        // What the second took over is a lock all the same, also one it may only read.
        QProcess second;
        runAs(second, secondUser, home);
        second.start(QStringLiteral(VELMAR_LOCK_HOLDER_PATH), {lock});
        ASSERT_TRUE(second.waitForReadyRead());
        QProcess first;
        ASSERT_TRUE(check(first, firstUser));
        // The refusal must be the plain message without the advice to delete the file, since a
        // live run holds the lock.
        EXPECT_EQ(QString::fromUtf8(first.readAllStandardError()), held);
        second.kill();
        second.waitForFinished();
    }
    switch (c.told) {
    case Told::Nothing:
        // These are the results of the second user's check from above, not of the turned-around
        // run.
        EXPECT_EQ(cli.exitCode(), cliOk);
        EXPECT_EQ(err, QString());
        EXPECT_TRUE(test::logHas(out, u"\r\n 3 updated files are in Kelvane\\tmp\r\n"_s));
        break;
    case Told::Held:
        EXPECT_EQ(cli.exitCode(), cliErrorMessage);
        EXPECT_EQ(err, held);
        break;
    case Told::Untakable:
        EXPECT_EQ(cli.exitCode(), cliErrorMessage);
        // The advice is added to the ordinary message and does not replace it, so the user learns
        // both that the lock stands in the way and how to get rid of it.
        EXPECT_EQ(err, held + u"Velmar cannot take over Kelvane\\velmar.lock under the simulator "
                              u"root: once no Velmar runs on this installation, delete it and "
                              u"try again.\n"_s);
        break;
    }
    // A refused check must stop before it creates the work folder, or it could disturb the run
    // that holds the lock.
    if (c.told != Told::Nothing) {
        EXPECT_FALSE(QFileInfo::exists(install.path(u"Kelvane/tmp"_s))) << "went ahead";
    }
    // Compares presence with the expected flag, so a needless mention in the other cases fails
    // too.
    EXPECT_EQ(out.contains(u"\r\nSet aside Kelvane\\velmar.lock, which is no lock of this "
                           u"program\r\n"_s),
              c.setAside)
        << out.toStdString();
#endif
}

// ValuesIn takes its rows from the array, so a new row in sharedCases becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Table, TwoUsers, testing::ValuesIn(sharedCases),
                         [](const testing::TestParamInfo<SharedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

/*
 * Drives frmMain from start-up through route choice, installation picks, edits of the track table
 * and saving of the log, against real folders on disk and a host that records instead of showing
 * windows. A test typically builds a folder, hands its root to the form through an InstallLookup,
 * calls Form_Init, and then compares the log, the enabled controls and what the host recorded.
 * Form_Init reports a failure through the log and failed(), so a test has to look there to learn
 * how the start went. Log comparisons are mostly on the whole text, which means that a changed
 * message, space or line order shows up in several tests at once.
 */
#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

using test::failureReport;

// Answers each lookup with the one result it was built with, so a test can play a found root or a
// lookup that failed. A default-built result plays a registry without an entry.
class FakeLookup final : public InstallLookup {
public:
    explicit FakeLookup(InstallLookupResult result) : result_(std::move(result)) {}
    InstallLookupResult lookup() override { return result_; }

private:
    InstallLookupResult result_;
};

// A small installation that starts up cleanly.
void writeGoodInstall(const test::FixtureInstall& install) {
    install.addRoute(u"HCREEK"_s, u"Hollow Creek Line"_s);
    // The small "e" is deliberate input for the sort: by character code it comes after "H", yet
    // the tests expect "eastfield Yard" before "Hollow Creek Line", so the list must ignore case.
    install.addRoute(u"EAST"_s, u"eastfield Yard"_s);
    install.makeFolder(u"routes/HCREEK/world"_s);
    // Ids are out of order and one name is quoted, so both spellings get read. B.s (12) and b.S
    // (103) differ only in case and count as one shape: three entries give "2 used" and a
    // duplicate line for 103. The two numbers are the reserved counts that the log repeats.
    install.writeGlobal(40000, 39000, uR"(	TrackShape ( 12
		FileName ( B.s )
	)
	TrackShape ( 7
		FileName ( "a.s" )
	)
	TrackShape ( 103
		FileName ( b.S )
	)
)"_s,
                        u"_INFO ( Build 38)\n"_s);
}

// The form keeps writing to the host after construction. Members are destroyed in reverse order,
// so the host has to stay declared first to outlive the form.
struct Started {
    test::RecordingHost host;
    std::unique_ptr<frmMain> form;
};

// Returns the pair behind a pointer because the form is tied to the address of its host: handing
// over the pointer leaves both where they were built.
std::unique_ptr<Started> startUp(const QString& root) {
    auto started = std::make_unique<Started>();
    started->form = std::make_unique<frmMain>(
        started->host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(root));
    started->form->Form_Init();
    return started;
}

TEST(StartUp, LogsRoutesBuildRepeatsAndCounts) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const frmMain& form = *s->form;

    // Each number carries one leading space and is not padded to a width, hence "Id  103", "id
    // 12" and ",  2 used". The version is the text between "Build " and the closing bracket, here
    // 38.
    EXPECT_EQ(form.log(), u"Reading installed routes\r\n"
                          u"Reading global\\tsection.dat version '38'\r\n"
                          u"Id  103 duplicate shape b.S same as id  12\r\n"
                          u"Ids 102 - 105 are duplicates made by Kuju.\r\n"
                          u" 40000 reserved track sections.\r\n"
                          u" 39000 reserved track shapes,  2 used\r\n"
                          u"\r\n"
                          u"Select a route above for check/update\r\n"_s);
    EXPECT_FALSE(form.failed());
    EXPECT_EQ(form.controls().routeEntries.entries(),
              (QStringList{u"eastfield Yard"_s, u"Hollow Creek Line"_s}));
    // The delete entry starts with a space, which is part of its text and has to be matched
    // exactly when it is picked. b.S is absent because B.s already stands for it.
    EXPECT_EQ(form.controls().targetEntries.entries(),
              (QStringList{u" -delete-"_s, u"a.s"_s, u"B.s"_s}));
    // The log grows line by line, each append seen as it happens.
    EXPECT_EQ(s->host.appends.join(QString()), form.log());
    // The first append is one full line with its line end, so the joined text above could not have
    // come from a single append of the finished log.
    EXPECT_EQ(s->host.appends.first(), u"Reading installed routes\r\n"_s);
}

TEST(StartUp, DatabaseWithoutBuildLogsThePlainLine) {
    test::FixtureInstall install;
    // A routes folder with nothing in it is enough to get past the reading of routes; only a
    // missing folder fails, as the NoRoutesFolder case shows.
    install.makeFolder(u"routes"_s);
    install.writeGlobal(1, 2, QString(), QString());
    auto s = startUp(install.root());
    // The "Ids" line has to follow directly, which proves that neither a version nor an empty pair
    // of quotes was written.
    EXPECT_TRUE(test::logHas(s->form->log(),
                             u"Reading installed routes\r\nReading global\\tsection.dat\r\nIds"_s,
                             test::At::Start));
}

TEST(StartUp, LeavesTheFirstStatesAfterSuccess) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const FormControls& c = s->form->controls();
    // Success leaves the route list usable, but check and update stay off until a route is picked,
    // and the table stays off until option 1 is clicked.
    EXPECT_TRUE(c.isEnabled(ControlId::cmbRoutes));
    EXPECT_TRUE(c.isEnabled(ControlId::optDynamic0));
    EXPECT_FALSE(c.allSections);
    EXPECT_FALSE(c.isEnabled(ControlId::Transform));
    EXPECT_FALSE(c.isEnabled(txtTrack(4)));
    EXPECT_FALSE(c.isEnabled(ControlId::cmdCheck));
    EXPECT_FALSE(c.isEnabled(ControlId::cmdUpdate));
    EXPECT_TRUE(c.isEnabled(ControlId::cmdSave));
    EXPECT_TRUE(c.routeText.isEmpty());
}

// One way for a start-up to fail, with the message that its report must carry.
struct FailureCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within the suite.
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture; they get everything
    // from the installation passed in.
    void (*prepare)(const test::FixtureInstall&);
    QString message;
};

class StartUpFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartUpFailure, ReplacesTheLogWithTheFailureReport) {
    test::FixtureInstall install;
    GetParam().prepare(install);
    auto s = startUp(install.root());
    // The global database that could not be read is named below the report.
    const bool global = GetParam().message == u"Could not read installed track sections!";
    // Comparing the whole log shows that the progress lines written before the failure are gone
    // and not merely followed by the report.
    EXPECT_EQ(s->form->log(),
              global ? test::globalDatabaseFailure() : failureReport(GetParam().message));
    EXPECT_TRUE(s->form->failed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    testing::Values(FailureCase{"NoRoutesFolder",
                                [](const test::FixtureInstall& i) {
                                    // The global database is good here, so the missing routes
                                    // folder alone causes the failure.
                                    i.writeGlobal(1, 1, QString());
                                },
                                u"Could not read installed routes!"_s},
                    FailureCase{"NoGlobalDatabase",
                                [](const test::FixtureInstall& i) { i.addRoute(u"a"_s, u"A"_s); },
                                u"Could not read installed track sections!"_s},
                    FailureCase{"BracketRightAfterBuild",
                                [](const test::FixtureInstall& i) {
                                    i.addRoute(u"a"_s, u"A"_s);
                                    // With the bracket straight after "Build" there is no version
                                    // text to take, and the whole database counts as unreadable.
                                    // Compare "Build 38)", which reads as 38, and a file with no
                                    // build at all, which is accepted.
                                    i.writeGlobal(1, 1, QString(), u"_INFO ( Build)\n"_s);
                                },
                                u"Could not read installed track sections!"_s},
                    FailureCase{"NoTrackShapes",
                                [](const test::FixtureInstall& i) {
                                    i.addRoute(u"a"_s, u"A"_s);
                                    // A database that ends before any TrackShapes block is a
                                    // failure and is not taken as one with no shapes.
                                    i.writeText(u"global/tsection.dat"_s,
                                                test::globalHeader + u"TrackSections ( 5 )"_s);
                                },
                                u"Could not read installed track sections!"_s}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(StartUp, FailureKeepsTheRoutesListedInTheDisabledList) {
    test::FixtureInstall install;
    install.addRoute(u"a"_s, u"A"_s);
    auto s = startUp(install.root());
    // Routes are read before the database, so the one route is already listed when the missing
    // database ends the start-up. The failure disables the list without emptying it.
    EXPECT_EQ(s->form->controls().routeEntries.entries(), QStringList{u"A"_s});
    EXPECT_FALSE(s->form->controls().isEnabled(ControlId::cmbRoutes));
}

// One route file that cannot be read, or a global database kept as 8-bit text, must not keep
// the route builder from the other routes.
TEST(StartUp, LeavesOutRoutesWhoseFileCannotBeReadAndReadsEightBitText) {
    test::FixtureInstall install;
    install.addRoute(u"a"_s, u"A"_s);
    // Has a proper header but no route name, so it is reported in the log and left out of the
    // list.
    install.writeText(u"routes/b/b.trk"_s, test::routeHeader + u"Nothing"_s);
    // Just the byte order mark of little-endian UTF-16 with no text after it, another file that is
    // reported and skipped.
    install.writeBytes(u"routes/c/c.trk"_s, "\xFF\xFE");
    // Plain 8-bit text under an upper-case extension: the route must be found and decoded all the
    // same.
    install.writeBytes(u"routes/d/d.TRK"_s,
                       "SIMISA@@@@@@@@@@JINX0r1t______\n\nTr_RouteFile (\n\tName ( \"D\" )\n)\n");
    // The blank before the bracket in "Build 60 )" is kept, which is why the log shows '60 ' with
    // a space inside the quotes. The shape sits on a single line, so the reading cannot depend on
    // line breaks.
    install.writeBytes(u"global/tsection.dat"_s,
                       "SIMISA@@@@@@@@@@JINX0F0t______\n\n_INFO ( Build 60 )\nTrackSections ( 5 "
                       ")\nTrackShapes ( 5\n\tTrackShape ( 1 FileName ( A.s ) )\n)\n");
    auto s = startUp(install.root());
    EXPECT_FALSE(s->form->failed());
    EXPECT_EQ(s->form->controls().routeEntries.entries(), (QStringList{u"A"_s, u"D"_s}));
    EXPECT_EQ(s->form->log(), u"Reading installed routes\r\n"
                              u"Could not read routes\\b\\b.trk\r\n"
                              u"Could not read routes\\c\\c.trk\r\n"
                              u"Reading global\\tsection.dat version '60 '\r\n"
                              u"Ids 102 - 105 are duplicates made by Kuju.\r\n"
                              u" 5 reserved track sections.\r\n"
                              u" 5 reserved track shapes,  1 used\r\n"
                              u"\r\nSelect a route above for check/update\r\n"_s);
}

TEST(StartUp, FailureReportDisablesAllButQuitInOrder) {
    test::FixtureInstall install;
    auto s = startUp(install.root());
    std::vector<std::pair<ControlId, bool>> expected;
    // Stops one short of controlCount because the last id is cmdQuit, which must stay usable after
    // a failure.
    for (int id = 0; id < controlCount - 1; ++id)
        expected.emplace_back(ControlId(id), false);
    // The exact comparison fixes the order of the changes and also shows that no control was
    // switched before the failure.
    EXPECT_EQ(s->host.enabledChanges, expected);
    EXPECT_TRUE(s->form->controls().isEnabled(ControlId::cmdQuit));
    // A handler whose control is disabled returns false and does nothing, so only quitting still
    // works.
    EXPECT_FALSE(s->form->clickSave());
    EXPECT_FALSE(s->form->pickRoute(u"A"_s));
    EXPECT_TRUE(s->form->clickQuit());
    EXPECT_TRUE(s->host.unloaded);
}

TEST(StartUp, FileSystemThatCannotBeCreatedStopsBeforeTheLookup) {
    test::RecordingHost host;
    bool looked = false;
    // Notes whether it was asked at all. It writes through a reference, so the flag has to be
    // declared before the form that owns this lookup.
    class Watch final : public InstallLookup {
    public:
        explicit Watch(bool& looked) : looked_(looked) {}
        InstallLookupResult lookup() override {
            looked_ = true;
            return {};
        }

    private:
        bool& looked_;
    };
    // The factory returns null, which ends the start-up before the installation is looked for.
    frmMain form(
        host, [] { return std::unique_ptr<FileSystem>(); }, std::make_unique<Watch>(looked));
    form.Form_Init();
    EXPECT_EQ(form.log(), failureReport(u"Could not load Velmar!"_s));
    EXPECT_FALSE(looked);
}

TEST(StartUp, RegistryThatCannotBeAskedFailsTheLookup) {
    test::RecordingHost host;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FakeLookup>(
            InstallLookupResult{InstallLookupResult::Outcome::Failed, {}}));
    form.Form_Init();
    EXPECT_EQ(form.log(), failureReport(u"Could not locate your MSTS installation!"_s));
}

TEST(StartUp, NoRegistryEntryLeavesTheRootAboveTheCurrentFolder) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    install.makeFolder(u"cwd"_s);
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after Form_Init,
    // before any check. "cwd" lies inside the installation, which makes the installation its
    // parent folder.
    QDir::setCurrent(install.path(u"cwd"_s));
    test::RecordingHost host;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FakeLookup>(InstallLookupResult{}));
    form.Form_Init();
    QDir::setCurrent(previous);
    EXPECT_FALSE(form.failed()) << form.log().toStdString();
    // The routes of the installation above the current folder.
    EXPECT_EQ(form.controls().routeEntries.entries(),
              (QStringList{u"eastfield Yard"_s, u"Hollow Creek Line"_s}));
}

// A root kept from an earlier start, here in memory.
class KeptRoot final : public RememberedRoot {
public:
    // An empty string stands for nothing kept, which is how a test without an earlier pick leaves
    // it.
    QString recall() override { return root; }
    void keep(const QString& picked) override {
        root = picked;
        // Counted because the root alone cannot tell a folder kept again from one that was never
        // written.
        ++keeps;
    }
    QString root;
    int keeps = 0;
};

// The process works in `folder` for as long as this lives.
class WorkingIn {
public:
    // The old folder is noted in the initialiser, before the body changes it. The new folder is
    // created first, since the process cannot change to one that does not exist.
    explicit WorkingIn(const QString& folder) : before_(QDir::currentPath()) {
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    ~WorkingIn() { QDir::setCurrent(before_); }
    // A copy would put the old folder back a second time, at the end of its own life.
    WorkingIn(const WorkingIn&) = delete;
    WorkingIn& operator=(const WorkingIn&) = delete;

private:
    QString before_;
};

// What the lookup and the memory offer at start-up, and which of the three roots must win.
struct RootCase {
    const char* name;
    bool registryFinds;
    bool kept;
    const char* started; // the route that the root in use holds
};

class RootLookup : public testing::TestWithParam<RootCase> {};

// The registry (or the Wine prefix) comes first, then the folder the user picked at an earlier
// start, then the folder above.
TEST_P(RootLookup, TakesTheRegistryThenTheKeptFolderThenTheOneAbove) {
    // All three installations would start up and differ only in the name of their one route, so
    // the route that is listed tells which root was used.
    test::FixtureInstall registry, kept, above;
    const std::pair<test::FixtureInstall*, QString> installs[] = {
        {&registry, u"Registry"_s}, {&kept, u"Kept"_s}, {&above, u"Above"_s}};
    for (const auto& [install, name] : installs) {
        install->addRoute(u"r"_s, name);
        install->writeGlobal(1, 1, QString());
    }
    // Declared after the installations and so destroyed before them: the process leaves the folder
    // while the installation around it still exists.
    const WorkingIn cwd(above.path(u"cwd"_s));
    KeptRoot memory;
    if (GetParam().kept)
        memory.root = kept.root();
    test::RecordingHost host;
    host.asksForFolder = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FakeLookup>(
            GetParam().registryFinds
                ? InstallLookupResult{InstallLookupResult::Outcome::Found, registry.root()}
                : InstallLookupResult{}),
        0, &memory);
    form.Form_Init();
    EXPECT_FALSE(form.failed()) << form.log().toStdString();
    EXPECT_EQ(form.controls().routeEntries.entries(),
              QStringList{QString::fromLatin1(GetParam().started)});
    // Only a pick is kept, and only where it started up.
    EXPECT_EQ(memory.keeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootLookup,
    testing::Values(RootCase{"RegistryBeforeKept", true, true, "Registry"},
                    RootCase{"KeptWhereTheRegistryHasNone", false, true, "Kept"},
                    RootCase{"AboveWhenNothingIsKept", false, false, "Above"}),
    [](const testing::TestParamInfo<RootCase>& info) { return info.param.name; });

// Folders a user may pick: what each lacks is the line the log gives it.
struct PickFolders {
    PickFolders() {
        globalOnly.writeGlobal(1, 1, QString());
        routesOnly.addRoute(u"a"_s, u"A"_s);
        unreadable.addRoute(u"a"_s, u"A"_s);
        // Has both parts, so it passes as an installation and fails only when its database is
        // read. That gives the failure report instead of a line on what it lacks.
        unreadable.writeGlobal(1, 1, QString(), u"_INFO ( Build)\n"_s);
        writeGoodInstall(good);
    }
    QString root(const QString& name) const {
        if (name == u"globalOnly")
            return globalOnly.root();
        if (name == u"routesOnly")
            return routesOnly.root();
        if (name == u"unreadable")
            return unreadable.root();
        if (name == u"good")
            return good.root();
        // "empty" has no branch of its own, and any other name, a misspelt one included, ends here
        // too.
        return empty.root();
    }
    // The line that says why a pick is no installation, as a pick of the folder gives it.
    QString why(const QString& name) const {
        // Fits only folders that lack something: globalOnly lacks the routes folder, routesOnly
        // the database, and any other name gets the wording for both.
        const QString lacks = name == u"globalOnly" ? u"routes folder"_s
                              : name == u"routesOnly"
                                  ? u"global\\tsection.dat"_s
                                  : u"routes folder and no global\\tsection.dat"_s;
        // The root follows the platform's separators, while the backslash in "global\tsection.dat"
        // is fixed text on every platform.
        return u"No MSTS installation in "_s + QDir::toNativeSeparators(root(name)) +
               u": it has no "_s + lacks + u"\r\n"_s;
    }
    test::FixtureInstall empty, globalOnly, routesOnly, unreadable, good;
};

// Closes the log when the dialog was offered at start-up and cancelled without a good pick.
const QString noFolderPicked = u"No folder picked: pick one later with \"Choose installation "
                               u"folder\u2026\" in this log's context menu\r\n"_s;

// One start-up with neither a registry entry nor an installation above, so only the kept folder
// and the picks decide the outcome.
struct PickCase {
    const char* name;
    bool asks;         // false: velmar-cli, which has no dialog
    const char* kept;  // the folder picked at an earlier start, or none
    QStringList picks; // in the dialog, in turn; then Cancel
    // A function and not a finished text, because the expected lines name folders that exist only
    // once the test has built its PickFolders.
    QString (*log)(const PickFolders&);
    bool startsUp; // on the good installation, which is kept for the next start
};

class Picks : public testing::TestWithParam<PickCase> {};

TEST_P(Picks, SayWhyAWrongPickIsNoneAndAskAgainUntilOneStartsUp) {
    const PickCase& c = GetParam();
    const PickFolders folders;
    // The folder above holds nothing either.
    const WorkingIn cwd(folders.empty.path(u"cwd"_s));
    KeptRoot memory;
    // A null name leaves the memory empty, as at a first start.
    if (c.kept)
        memory.root = folders.root(QString::fromLatin1(c.kept));
    test::RecordingHost host;
    host.asksForFolder = c.asks;
    // Answers are used up in this order; once they run out, the host answers as if the dialog were
    // cancelled.
    for (const QString& pick : c.picks)
        host.folderAnswers << folders.root(pick);
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FakeLookup>(InstallLookupResult{}), 0, &memory);
    // The report of the failure is in the log whenever the dialog is up.
    QStringList logsAsked;
    // Captures the form, so it can be set only after the form exists, and it has to be in place
    // before Form_Init, which puts the dialog up.
    host.folderAsked = [&] { logsAsked << form.log(); };
    form.Form_Init();

    EXPECT_EQ(form.log(), c.log(folders));
    // Asked first, and again after each pick but the one that starts up.
    EXPECT_EQ(logsAsked.size(), c.asks ? c.picks.size() + (c.startsUp ? 0 : 1) : 0);
    for (const QString& asked : logsAsked)
        EXPECT_TRUE(asked.startsWith(u"Could not read installed "_s)) << asked.toStdString();
    // Below what the last dialog had beside it.
    if (c.asks && !c.startsUp) {
        // Cancelling may only add to the log, so the user keeps the report and the reasons already
        // shown.
        EXPECT_TRUE(form.log().startsWith(logsAsked.last()));
    }
    EXPECT_EQ(form.failed(), !c.startsUp);
    // Wrong picks and cancelling leave the memory untouched, so an earlier kept folder is not lost
    // to them.
    EXPECT_EQ(memory.keeps, c.startsUp ? 1 : 0);
    if (c.startsUp) {
        EXPECT_EQ(memory.root, folders.good.root());
    }
}

const QString routesFailed = failureReport(u"Could not read installed routes!"_s);

INSTANTIATE_TEST_SUITE_P(
    Cases, Picks,
    testing::Values(
        PickCase{"NoDialogLeavesTheReportAlone",
                 false,
                 nullptr,
                 {},
                 [](const PickFolders&) { return routesFailed; },
                 false},
        PickCase{"CancelledSaysHowToChooseLater",
                 true,
                 nullptr,
                 {},
                 [](const PickFolders&) { return routesFailed + u"\r\n"_s + noFolderPicked; },
                 false},
        PickCase{"EachWrongPickSaysWhatItLacks",
                 true,
                 nullptr,
                 {u"empty"_s, u"globalOnly"_s, u"routesOnly"_s},
                 [](const PickFolders& f) {
                     // Each refused pick adds its own line under the one report, in the order of
                     // picking; the report is not repeated.
                     return routesFailed + u"\r\n"_s + f.why(u"empty"_s) + f.why(u"globalOnly"_s) +
                            f.why(u"routesOnly"_s) + noFolderPicked;
                 },
                 false},
        PickCase{"APickThatCannotBeReadIsReported",
                 true,
                 nullptr,
                 {u"unreadable"_s},
                 [](const PickFolders&) { return test::globalDatabaseFailure() + noFolderPicked; },
                 false},
        PickCase{"AKeptFolderThatHoldsNoneIsNamed",
                 true,
                 "globalOnly",
                 {},
                 [](const PickFolders& f) {
                     // A kept folder is explained just like a pick. The folder above, which holds
                     // nothing either, gets no such line, as the cases without a kept folder show.
                     return routesFailed + u"\r\n"_s + f.why(u"globalOnly"_s) + noFolderPicked;
                 },
                 false},
        PickCase{"TheGoodPickStartsUpAndIsKept",
                 true,
                 "empty",
                 {u"globalOnly"_s, u"good"_s},
                 [](const PickFolders&) {
                     // Exactly the log of a clean start: the report and the line about globalOnly
                     // are gone once a pick starts up.
                     return u"Reading installed routes\r\n"
                            u"Reading global\\tsection.dat version '38'\r\n"
                            u"Id  103 duplicate shape b.S same as id  12\r\n"
                            u"Ids 102 - 105 are duplicates made by Kuju.\r\n"
                            u" 40000 reserved track sections.\r\n"
                            u" 39000 reserved track shapes,  2 used\r\n"
                            u"\r\n"
                            u"Select a route above for check/update\r\n"_s;
                 },
                 true}),
    [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

// Choosing another installation of a form that has started: a wrong pick leaves it as it is,
// a good one starts up on it.
TEST(Picks, ChosenLaterLeaveAStartedFormAloneUntilOneStartsUp) {
    const PickFolders folders;
    test::FixtureInstall other;
    other.addRoute(u"o"_s, u"Other Line"_s);
    other.writeGlobal(1, 1, QString());
    KeptRoot memory;
    test::RecordingHost host;
    host.asksForFolder = true;
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(folders.good.root()), 0, &memory);
    form.Form_Init();
    // Picked so that the checks below can tell a form left alone from one that was started afresh,
    // which would have lost the route.
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek Line"_s));
    const QString started = form.log();

    // Cancelled at once: nothing at all.
    EXPECT_TRUE(form.clickChooseInstallation());
    EXPECT_EQ(form.log(), started);

    host.folderAnswers << folders.root(u"empty"_s);
    EXPECT_TRUE(form.clickChooseInstallation());
    // Only the reason is added below the existing log; no failure report replaces it, as the
    // running installation is still good.
    EXPECT_EQ(form.log(), started + folders.why(u"empty"_s));
    EXPECT_EQ(form.controls().routeText, u"Hollow Creek Line"_s);
    EXPECT_TRUE(form.controls().isEnabled(ControlId::cmdCheck));
    EXPECT_EQ(memory.keeps, 0);

    // Dropped, with a trailing separator: the same start-up as on a root named by the lookup.
    EXPECT_TRUE(form.chooseInstallation(other.root() + u'/'));
    EXPECT_FALSE(form.failed()) << form.log().toStdString();
    EXPECT_EQ(form.mstsPath(), other.root());
    EXPECT_EQ(form.controls().routeEntries.entries(), QStringList{u"Other Line"_s});
    // The old route does not exist in the new installation, so the choice is cleared and check is
    // disabled with it.
    EXPECT_TRUE(form.controls().routeText.isEmpty());
    EXPECT_FALSE(form.controls().isEnabled(ControlId::cmdCheck));
    EXPECT_TRUE(test::logHas(form.log(), u"Reading installed routes\r\n"_s, test::At::Start));
    EXPECT_EQ(memory.root, other.root());
}

TEST(Handlers, PickingARouteEnablesCheckAndUpdate) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    // A name that is not in the list is refused.
    EXPECT_FALSE(s->form->pickRoute(u"No such route"_s));
    EXPECT_TRUE(s->form->pickRoute(u"Hollow Creek Line"_s));
    EXPECT_TRUE(s->form->controls().isEnabled(ControlId::cmdCheck));
    EXPECT_TRUE(s->form->controls().isEnabled(ControlId::cmdUpdate));
}

TEST(Handlers, OptionsSwitchThePanelAndRowsMarkTheTableChanged) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    frmMain& form = *s->form;
    // Option 1 has not been clicked yet, so the rows are disabled and typing is refused.
    EXPECT_FALSE(form.typeSource(0, u"a"_s));

    // Dropped so that the comparison below sees only what the click changes.
    s->host.enabledChanges.clear();
    EXPECT_TRUE(form.clickOption(1));
    // The order counts: the surrounding Transform first, then for each row its text field followed
    // by its list.
    std::vector<std::pair<ControlId, bool>> expected{{ControlId::Transform, true}};
    for (int row = 0; row < transformRows; ++row) {
        expected.emplace_back(txtTrack(row), true);
        expected.emplace_back(cmbTracks(row), true);
    }
    EXPECT_EQ(s->host.enabledChanges, expected);

    // A pass for the same route and option runs again only after a row was edited.
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek Line"_s));
    // Clicks check and tells whether a pass ran. The route has no tsection.dat of its own, so a
    // pass logs that line. A skipped click leaves a log without it, so a line from an earlier pass
    // cannot be taken for a new one.
    const auto passRuns = [&form] {
        form.cmdCheck_Click();
        return form.log().contains(u"No tsection.dat"_s);
    };
    EXPECT_TRUE(passRuns());
    EXPECT_FALSE(passRuns());
    EXPECT_TRUE(form.typeSource(2, u"track1"_s));
    EXPECT_TRUE(passRuns());
    // Lacks the leading space of the real entry, so it is refused, and a refused pick must not
    // mark the table as changed.
    EXPECT_FALSE(form.pickTarget(2, u"-delete-"_s));
    EXPECT_FALSE(passRuns());
    EXPECT_TRUE(form.pickTarget(2, u" -delete-"_s));
    EXPECT_TRUE(passRuns());
    EXPECT_FALSE(form.failed()) << form.log().toStdString();

    // Going back to option 0 disables the rows but keeps their texts, so switching over again
    // loses no input.
    EXPECT_TRUE(form.clickOption(0));
    EXPECT_FALSE(form.controls().isEnabled(cmbTracks(2)));
    EXPECT_EQ(form.controls().sourceText[2], u"track1"_s);
    EXPECT_EQ(form.controls().targetText[2], u" -delete-"_s);
}

TEST(Save, WritesReplacesAndCancels) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const QString file = install.path(u"saved.log"_s);

    s->host.saveAnswer = file;
    s->form->cmdSave_Click();
    // Compared as bytes: the file is the log in UTF-8 with its line ends untouched and nothing
    // added.
    EXPECT_EQ(install.readBytes(u"saved.log"_s), s->form->log().toUtf8());

    s->form->Msg_Line(u"more"); // a later save replaces the whole file
    s->form->cmdSave_Click();
    EXPECT_EQ(install.readBytes(u"saved.log"_s), s->form->log().toUtf8());
    // The second dialog was opened with the file saved before.
    EXPECT_EQ(s->host.dialogOpenedWith.last(), file);

    // Removed so that a write by either of the cancelled saves below would bring the file back.
    QFile::remove(file);
    s->host.saveAnswer = std::nullopt;
    s->form->cmdSave_Click();
    // An empty name counts as cancelled, just like no answer: no file and no message.
    s->host.saveAnswer = QString();
    s->form->cmdSave_Click();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(s->host.messages.isEmpty());
    // The last append is still the line added by hand, so saving and cancelling put nothing in the
    // log.
    EXPECT_EQ(s->host.appends.last(), u"more\r\n"_s);
}

TEST(Save, FailureShowsTheMessageAndLeavesTheLog) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const QString before = s->form->log();
    // The folder does not exist, so the file cannot be created there.
    s->host.saveAnswer = install.path(u"no/such/folder/x.log"_s);
    s->form->cmdSave_Click();
    // The failure goes to the user as a message and not into the log, which stays as it was and
    // can be saved elsewhere.
    EXPECT_EQ(s->host.messages, QStringList{u"Could not save the log!"_s});
    EXPECT_EQ(s->form->log(), before);
}

} // namespace
} // namespace velmar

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
    install.addRoute(u"EAST"_s, u"eastfield Yard"_s);
    install.makeFolder(u"routes/HCREEK/world"_s);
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

struct Started {
    test::RecordingHost host;
    std::unique_ptr<frmMain> form;
};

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
    EXPECT_EQ(form.controls().targetEntries.entries(),
              (QStringList{u" -delete-"_s, u"a.s"_s, u"B.s"_s}));
    // The log grows line by line, each append seen as it happens.
    EXPECT_EQ(s->host.appends.join(QString()), form.log());
    EXPECT_EQ(s->host.appends.first(), u"Reading installed routes\r\n"_s);
}

TEST(StartUp, DatabaseWithoutBuildLogsThePlainLine) {
    test::FixtureInstall install;
    install.makeFolder(u"routes"_s);
    install.writeGlobal(1, 2, QString(), QString());
    auto s = startUp(install.root());
    EXPECT_TRUE(test::logHas(s->form->log(),
                             u"Reading installed routes\r\nReading global\\tsection.dat\r\nIds"_s,
                             test::At::Start));
}

TEST(StartUp, LeavesTheFirstStatesAfterSuccess) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const FormControls& c = s->form->controls();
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

struct FailureCase {
    const char* name;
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
    EXPECT_EQ(s->form->log(),
              global ? test::globalDatabaseFailure() : failureReport(GetParam().message));
    EXPECT_TRUE(s->form->failed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    testing::Values(FailureCase{"NoRoutesFolder",
                                [](const test::FixtureInstall& i) {
                                    i.writeGlobal(1, 1, QString());
                                },
                                u"Could not read installed routes!"_s},
                    FailureCase{"NoGlobalDatabase",
                                [](const test::FixtureInstall& i) { i.addRoute(u"a"_s, u"A"_s); },
                                u"Could not read installed track sections!"_s},
                    FailureCase{"BracketRightAfterBuild",
                                [](const test::FixtureInstall& i) {
                                    i.addRoute(u"a"_s, u"A"_s);
                                    i.writeGlobal(1, 1, QString(), u"_INFO ( Build)\n"_s);
                                },
                                u"Could not read installed track sections!"_s},
                    FailureCase{"NoTrackShapes",
                                [](const test::FixtureInstall& i) {
                                    i.addRoute(u"a"_s, u"A"_s);
                                    i.writeText(u"global/tsection.dat"_s,
                                                test::globalHeader + u"TrackSections ( 5 )"_s);
                                },
                                u"Could not read installed track sections!"_s}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(StartUp, FailureKeepsTheRoutesListedInTheDisabledList) {
    test::FixtureInstall install;
    install.addRoute(u"a"_s, u"A"_s);
    auto s = startUp(install.root());
    EXPECT_EQ(s->form->controls().routeEntries.entries(), QStringList{u"A"_s});
    EXPECT_FALSE(s->form->controls().isEnabled(ControlId::cmbRoutes));
}

// One route file that cannot be read, or a global database kept as 8-bit text, must not keep
// the route builder from the other routes.
TEST(StartUp, LeavesOutRoutesWhoseFileCannotBeReadAndReadsEightBitText) {
    test::FixtureInstall install;
    install.addRoute(u"a"_s, u"A"_s);
    install.writeText(u"routes/b/b.trk"_s, test::routeHeader + u"Nothing"_s);
    install.writeBytes(u"routes/c/c.trk"_s, "\xFF\xFE");
    install.writeBytes(u"routes/d/d.TRK"_s,
                       "SIMISA@@@@@@@@@@JINX0r1t______\n\nTr_RouteFile (\n\tName ( \"D\" )\n)\n");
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
    for (int id = 0; id < controlCount - 1; ++id)
        expected.emplace_back(ControlId(id), false);
    EXPECT_EQ(s->host.enabledChanges, expected);
    EXPECT_TRUE(s->form->controls().isEnabled(ControlId::cmdQuit));
    EXPECT_FALSE(s->form->clickSave());
    EXPECT_FALSE(s->form->pickRoute(u"A"_s));
    EXPECT_TRUE(s->form->clickQuit());
    EXPECT_TRUE(s->host.unloaded);
}

TEST(StartUp, FileSystemThatCannotBeCreatedStopsBeforeTheLookup) {
    test::RecordingHost host;
    bool looked = false;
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

TEST(Handlers, PickingARouteEnablesCheckAndUpdate) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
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
    EXPECT_FALSE(form.typeSource(0, u"a"_s));

    s->host.enabledChanges.clear();
    EXPECT_TRUE(form.clickOption(1));
    std::vector<std::pair<ControlId, bool>> expected{{ControlId::Transform, true}};
    for (int row = 0; row < transformRows; ++row) {
        expected.emplace_back(txtTrack(row), true);
        expected.emplace_back(cmbTracks(row), true);
    }
    EXPECT_EQ(s->host.enabledChanges, expected);

    // A pass for the same route and option runs again only after a row was edited.
    ASSERT_TRUE(form.pickRoute(u"Hollow Creek Line"_s));
    const auto passRuns = [&form] {
        form.cmdCheck_Click();
        return form.log().contains(u"No tsection.dat"_s);
    };
    EXPECT_TRUE(passRuns());
    EXPECT_FALSE(passRuns());
    EXPECT_TRUE(form.typeSource(2, u"track1"_s));
    EXPECT_TRUE(passRuns());
    EXPECT_FALSE(form.pickTarget(2, u"-delete-"_s));
    EXPECT_FALSE(passRuns());
    EXPECT_TRUE(form.pickTarget(2, u" -delete-"_s));
    EXPECT_TRUE(passRuns());
    EXPECT_FALSE(form.failed()) << form.log().toStdString();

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
    EXPECT_EQ(install.readBytes(u"saved.log"_s), s->form->log().toUtf8());

    s->form->Msg_Line(u"more"); // a later save replaces the whole file
    s->form->cmdSave_Click();
    EXPECT_EQ(install.readBytes(u"saved.log"_s), s->form->log().toUtf8());
    EXPECT_EQ(s->host.dialogOpenedWith.last(), file);

    QFile::remove(file);
    s->host.saveAnswer = std::nullopt;
    s->form->cmdSave_Click();
    s->host.saveAnswer = QString();
    s->form->cmdSave_Click();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(s->host.messages.isEmpty());
    EXPECT_EQ(s->host.appends.last(), u"more\r\n"_s);
}

TEST(Save, FailureShowsTheMessageAndLeavesTheLog) {
    test::FixtureInstall install;
    writeGoodInstall(install);
    auto s = startUp(install.root());
    const QString before = s->form->log();
    s->host.saveAnswer = install.path(u"no/such/folder/x.log"_s);
    s->form->cmdSave_Click();
    EXPECT_EQ(s->host.messages, QStringList{u"Could not save the log!"_s});
    EXPECT_EQ(s->form->log(), before);
}

} // namespace
} // namespace velmar

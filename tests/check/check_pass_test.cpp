// The check pass and Update as services, without the form: what they return, what they report
// and what they leave in the work folder and the route.

#include "check/check_pass.h"
#include "check/route_update.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmar {

// Failure messages name the outcome.
static void PrintTo(PassResult::Outcome outcome, std::ostream* os) {
    // Indexed by the enumerator's value, so the order here must follow PassResult::Outcome; an
    // outcome added there without a name here would index past the end.
    constexpr const char* names[] = {"Skipped", "Done", "Failed"};
    *os << names[int(outcome)];
}

namespace {

using namespace Qt::StringLiterals;
using Outcome = PassResult::Outcome;
using Failure = PassResult::Failure;
using test::dyntrack;
using test::trackObj;
using test::world;

// What the pass reports, in one text: lines end in "|", appends stand as they are, progress is
// written "[done/total]".
class RecordingReport final : public PassReport {
public:
    void logLine(QStringView text) override { told += text.toString() + u'|'; }
    void append(QStringView text) override { told += text.toString(); }
    void progress(qsizetype done, qsizetype total) override {
        told += u"[%1/%2]"_s.arg(done).arg(total);
    }
    // Grows from pass to pass; a test that compares the text of a later pass clears it first.
    QString told;
};

// An installation with two routes and the tables that the services look them up in: HC has dynamic
// track to convert, OTHER an empty world folder. Tests go through run, moveIntoRoute and finishes
// instead of calling the services directly, so that the work area is settled each time.
class Pass : public testing::Test {
protected:
    void SetUp() override {
        install.addRoute(u"HC"_s, u"Hollow Creek"_s);
        install.addRoute(u"OTHER"_s, u"Other Line"_s);
        install.writeText(u"routes/HC/tsection.dat"_s,
                          test::localHeader + test::crlf(test::localBefore));
        install.writeText(u"routes/HC/world/w-1.w"_s,
                          world(trackObj(5, u"A.s"_s) + dyntrack(38000)));
        // No dynamic track in this one: the pass for dynamic track alone checks it but writes no
        // copy, which is why w-2.w is missing from the work folder in the tests below.
        install.writeText(u"routes/HC/world/w-2.w"_s, world(trackObj(20, u"B.s"_s)));
        install.makeFolder(u"routes/OTHER/world"_s);
        routes.add(u"Hollow Creek"_s, u"HC"_s);
        routes.add(u"Other Line"_s, u"OTHER"_s);
        shapes.add(u"A.s"_s, 10);
        shapes.add(u"B.s"_s, 20);
        // No world file uses C.s. It is there as the target of a transform, and its 11 is the
        // number that then turns up in the log.
        shapes.add(u"C.s"_s, 11);
    }

    Installation installation() const {
        // The route's own numbers start at 38000 and are moved to start at these 40000, which
        // gives the offsets of 2000 that the tests expect.
        return {InstallLayout(install.root()), routes, shapes, 40000, 40000};
    }
    // The default is the pass for dynamic track alone, in which the transform rows do nothing;
    // tests about rows have to pass false.
    static PassInputs inputs(const QString& route, bool dynamicOnly = true) {
        PassInputs in;
        in.route = route;
        in.dynamicOnly = dynamicOnly;
        return in;
    }
    QStringList workFiles() const {
        // Sorted by name, so that lists compare directly. QDir gives an empty list for a folder
        // that does not exist too, so an empty result does not prove that the folder is there.
        return QDir(install.path(u"Kelvane/tmp"_s)).entryList(QDir::Files, QDir::Name);
    }
    // Each command settles the work area first, as the window's do.
    PassResult run(CheckPass& pass, const PassInputs& in, PassReport& report) {
        area.settle();
        return pass.run(in, report);
    }
    RouteUpdate::Outcome moveIntoRoute(RouteUpdate& update, const QString& route) {
        area.settle();
        return update.moveIntoRoute(route).outcome;
    }
    bool finishes(const RouteUpdate& update, const QString& route) {
        area.settle();
        return update.finishesCutShortUpdate(route);
    }

    // The order of these members matters: area is built from fs and the root of install, so both
    // must be declared before it, and they also outlive it on destruction.
    test::FixtureInstall install;
    KeyedCollection<QString> routes;
    KeyedCollection<qint32> shapes;
    LocalFileSystem fs;
    WorkArea area{fs, InstallLayout(install.root())};
};

TEST_F(Pass, ConvertsTheRouteAndTellsItsOffsetsAndCounts) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    const PassResult result = run(pass, inputs(u"Hollow Creek"_s), report);
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.failure, Failure::None);
    EXPECT_TRUE(result.recorded());
    EXPECT_EQ(result.sectionOffset, 2000);
    EXPECT_EQ(result.shapeOffset, 2000);
    EXPECT_EQ(result.worldFilesChecked, 2);
    // The two files written are tsection.dat and w-1.w, not the two world files checked.
    EXPECT_EQ(result.filesWritten, 2);
    // Progress is told before each world file and once after the last, and a closing [0/0] ends
    // the pass. Dynamic tracks are counted for each file, a 0 included.
    EXPECT_EQ(report.told, u"Local tsection.dat|"
                           u"SectionIdx changed:  38000 ->  40000|"
                           u"ShapeIdx changed:  38000 ->  40000|"
                           u"Total of  1 dynamic tracks|"
                           u"[0/2]\r\nworld\\w-1.w\r\n 1 dynamic tracks\r\n[1/2]"
                           u"\r\nworld\\w-2.w\r\n 0 dynamic tracks\r\n[2/2][0/0]"_s);
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));
}

TEST_F(Pass, IsSkippedUntilTheRouteTheOptionOrARowChanges) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    ASSERT_EQ(run(pass, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Done);

    struct Step {
        const char* what;
        PassInputs inputs;
        Outcome outcome;
    };
    // Just the flag is set and the rows stay as they were: the edit alone is enough to make the
    // pass run again.
    PassInputs edited = inputs(u"Hollow Creek"_s, false);
    edited.rowsEdited = true;
    // Each step is judged against the one before it, so their order matters: "that option again"
    // is skipped because the step above it has just run with that option.
    const std::vector<Step> steps{
        {"the same again", inputs(u"Hollow Creek"_s), Outcome::Skipped},
        {"the other option", inputs(u"Hollow Creek"_s, false), Outcome::Done},
        {"that option again", inputs(u"Hollow Creek"_s, false), Outcome::Skipped},
        {"a row edited", edited, Outcome::Done},
        // Another route to the memo; the route table finds its folder all the same.
        {"the route in other letter case", inputs(u"hollow creek"_s, false), Outcome::Done},
        {"another route", inputs(u"Other Line"_s, false), Outcome::Done},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        report.told.clear();
        EXPECT_EQ(run(pass, step.inputs, report).outcome, step.outcome);
        if (step.outcome == Outcome::Skipped) {
            // A skipped pass reports nothing at all, not even progress.
            EXPECT_EQ(report.told, QString());
        }
    }
}

TEST_F(Pass, SkippedPassLeavesTheWorkFolderAsTheLastOneLeftIt) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    run(pass, inputs(u"Hollow Creek"_s), report);
    // A file that no pass wrote. That it is still there afterwards, beside the two results, shows
    // that the second pass did not clear the folder.
    install.writeText(u"Kelvane/tmp/added.w"_s, u"by hand"_s);
    EXPECT_EQ(run(pass, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Skipped);
    EXPECT_EQ(workFiles(), (QStringList{u"added.w"_s, u"tsection.dat"_s, u"w-1.w"_s}));
}

TEST_F(Pass, EditedRowsGiveTheTransformTable) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    PassInputs in = inputs(u"Hollow Creek"_s, false);
    // The name is matched without its blanks, with .s added and regardless of letter case, so this
    // row stands for B.s, as the log line below shows.
    in.rows[0] = {u" b "_s, u"C.s"_s};
    in.rowsEdited = true;
    ASSERT_EQ(run(pass, in, report).outcome, Outcome::Done);
    EXPECT_TRUE(test::logHas(report.told, u"Transforming B.s >> C.s\r\nC.s id:  20 ->  11\r\n"_s));

    // Without an edit the table stays as it was built, whatever the rows hold now.
    in.rows[0] = {};
    in.rowsEdited = false;
    // The new route is what makes the pass run: with the old route, the same option and no edit it
    // would be skipped, and the kept table would never be seen at work.
    in.route = u"Other Line"_s;
    install.writeText(u"routes/OTHER/world/w-9.w"_s, world(trackObj(20, u"B.s"_s)));
    report.told.clear();
    ASSERT_EQ(run(pass, in, report).outcome, Outcome::Done);
    EXPECT_TRUE(test::logHas(report.told, u"Transforming B.s >> C.s"_s));
}

// A row with a typing error would otherwise change nothing without a word.
TEST_F(Pass, NamesEachRowWhoseSourceIsNoShapeOfTheCatalogue) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    PassInputs in = inputs(u"Hollow Creek"_s, false);
    in.rows[0] = {u"b"_s, u"C.s"_s};
    // The message names a1t250r with the .s added, while x.S already has its ending, in capitals,
    // and is told as typed.
    in.rows[2] = {u"a1t250r"_s, u" -delete-"_s};
    in.rows[4] = {u"x.S"_s, u"A.s"_s};
    in.rowsEdited = true;
    ASSERT_EQ(run(pass, in, report).outcome, Outcome::Done);
    // The messages come in the order of the rows and before the route's own tsection.dat is told.
    // Row 0 is not among them, as b finds B.s.
    EXPECT_TRUE(report.told.startsWith(
        u"Transform shape a1t250r.s matches no shape of global\\tsection.dat|"
        u"Transform shape x.S matches no shape of global\\tsection.dat|"
        u"Local tsection.dat|"_s))
        << report.told.toStdString();

    // The rows do nothing for the dynamic track alone, and are not named then.
    report.told.clear();
    // Nothing is edited here; the pass runs because the option changed.
    ASSERT_EQ(run(pass, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Done);
    EXPECT_TRUE(report.told.startsWith(u"Local tsection.dat|"_s)) << report.told.toStdString();
}

TEST_F(Pass, RepeatedKeyFailsBeforeTheWorkFolderAndIsNotRecorded) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    ASSERT_EQ(run(pass, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Done);

    PassInputs in = inputs(u"Other Line"_s, false);
    in.rows[0] = {u"b"_s, u"C.s"_s};
    in.rows[1] = {u"abc"_s, u"A.s"_s};
    // The same key as abc in row 1 once .s is added and letter case is ignored. Row 0 comes before
    // the clash and is the one that the end of this test finds in the table.
    in.rows[3] = {u"ABC.s"_s, u" -delete-"_s};
    in.rowsEdited = true;
    report.told.clear();
    const PassResult result = run(pass, in, report);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.failure, Failure::Preparation);
    // Not recorded means that the memo still holds the earlier pass for Hollow Creek, so a pass
    // for the other route is not skipped later.
    EXPECT_FALSE(result.recorded());
    EXPECT_EQ(report.told, QString());
    // The work folder still holds the results of the pass for the other route.
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));

    // The rows before the repeated key made it into the table: a pass without an edit, as
    // the failed state allows none, would transform with them.
    in.rowsEdited = false;
    // The world folder of OTHER was empty until now, and the kept row needs a B.s to show itself
    // on.
    install.writeText(u"routes/OTHER/world/w-9.w"_s, world(trackObj(20, u"B.s"_s)));
    report.told.clear();
    ASSERT_EQ(run(pass, in, report).outcome, Outcome::Done);
    EXPECT_TRUE(test::logHas(report.told, u"Transforming B.s >> C.s"_s));
}

TEST_F(Pass, BrokenWorldFileFailsThePassButRecordsIt) {
    install.writeText(u"routes/HC/world/w-3.w"_s,
                      world(u"\tDyntrack ( SectionCurve ( 0 ) 38000 1 0 )\n"_s));
    CheckPass pass(fs, installation(), area, 1);
    RecordingReport report;
    const PassResult result = run(pass, inputs(u"Hollow Creek"_s), report);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.failure, Failure::WorldFiles);
    EXPECT_TRUE(result.recorded());
    EXPECT_EQ(result.sectionOffset, 2000);
    // w-1.w and w-2.w come before the broken file and are finished, so 2 of the 3 count as
    // checked; the results written up to then are tsection.dat and w-1.w.
    EXPECT_EQ(result.worldFilesChecked, 2);
    EXPECT_EQ(result.filesWritten, 2);
    // The broken file's heading is told before the pass stops at it.
    EXPECT_TRUE(test::logHas(report.told, u"[2/3]\r\nworld\\w-3.w\r\n[0/0]"_s, test::At::End));
    // Unlike the repeated key, this failure is recorded, so the same request again is skipped
    // although the last one failed.
    EXPECT_EQ(run(pass, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Skipped);
}

// Another program's pass that then failed leaves no results of this program's in the work
// folder: the same Check here runs its pass again rather than trusting what is there.
TEST_F(Pass, AnotherProgramsFailedPassIsNotTakenForThisOnesOwn) {
    CheckPass mine(fs, installation(), area, 1);
    RecordingReport report;
    ASSERT_EQ(run(mine, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Done);

    // A file system, a work area and a pass of their own over the same folders stand for the
    // second program; the two sides share nothing but what is on disk.
    LocalFileSystem otherFs;
    WorkArea otherArea(otherFs, InstallLayout(install.root()));
    CheckPass other(otherFs, installation(), otherArea, 1);
    install.writeText(u"routes/HC/world/w-3.w"_s,
                      world(u"\tDyntrack ( SectionCurve ( 0 ) 38000 1 0 )\n"_s));
    otherArea.settle();
    ASSERT_EQ(other.run(inputs(u"Hollow Creek"_s), report).outcome, Outcome::Failed);

    // Without the broken file the next pass can succeed, so Done below tells a real run from a
    // skipped one.
    QFile::remove(install.path(u"routes/HC/world/w-3.w"_s));
    // Route and option are those that this pass remembers, and no row was edited: what the other
    // program left on disk is the one thing that can make it run again.
    EXPECT_EQ(run(mine, inputs(u"Hollow Creek"_s), report).outcome, Outcome::Done);
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));
}

TEST_F(Pass, RouteMissingFromTheTableFailsInTheWorldFiles) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    const PassResult result = run(pass, inputs(u"No Such Route"_s), report);
    // The missing tsection.dat is merely told, as a route may do without one; the pass fails
    // later, when it comes to the world files.
    EXPECT_EQ(result.failure, Failure::WorldFiles);
    // The text ends here: no progress is told, not even the [0/0] that closes a pass stopped by a
    // broken file.
    EXPECT_EQ(report.told,
              u"No tsection.dat, seems like this route does not use dynamic tracks.|"_s);
}

TEST_F(Pass, WorkFolderIsMadeBesideAKelvaneThatExists) {
    install.writeText(u"Kelvane/notes.txt"_s, u"the user's"_s);
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    ASSERT_EQ(run(pass, inputs(u"Other Line"_s), report).outcome, Outcome::Done);
    EXPECT_TRUE(QDir(install.path(u"Kelvane/tmp"_s)).exists());
    EXPECT_TRUE(QFile::exists(install.path(u"Kelvane/notes.txt"_s)));
}

class Update : public Pass {};

TEST_F(Update, MovesEachFileOverItsNamesakeAndThenHasNothingToMove) {
    CheckPass pass(fs, installation(), area);
    RouteUpdate update(fs, installation(), area);
    RecordingReport report;
    run(pass, inputs(u"Hollow Creek"_s), report);
    // Read before the move, which takes the file out of the work folder.
    const QByteArray converted = install.readBytes(u"Kelvane/tmp/w-1.w"_s);
    // A finished pass that waits for its Update is not an update cut short; that takes the note
    // update.pending.
    EXPECT_FALSE(finishes(update, u"Hollow Creek"_s));

    EXPECT_EQ(moveIntoRoute(update, u"Hollow Creek"_s), RouteUpdate::Outcome::Moved);
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s), converted);
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(test::localAfter)));
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/update.pending"_s)));
    // The work folder is still there but empty, which is told apart from a missing one: the next
    // test expects Failed for that.
    EXPECT_EQ(moveIntoRoute(update, u"Hollow Creek"_s), RouteUpdate::Outcome::NothingToMove);
}

TEST_F(Update, FailsWithoutAWorkFolderARouteOrANamesake) {
    RouteUpdate update(fs, installation(), area);
    EXPECT_EQ(moveIntoRoute(update, u"Hollow Creek"_s), RouteUpdate::Outcome::Failed);

    install.writeText(u"Kelvane/tmp/w-1.w"_s, u"converted"_s);
    EXPECT_EQ(moveIntoRoute(update, u"No Such Route"_s), RouteUpdate::Outcome::Failed);

    // w-1.w has a namesake in the route and this file has none. One such file is enough to hold
    // back the whole move.
    install.writeText(u"Kelvane/tmp/w-new.w"_s, u"no namesake"_s);
    const QByteArray before = install.readBytes(u"routes/HC/world/w-1.w"_s);
    EXPECT_EQ(moveIntoRoute(update, u"Hollow Creek"_s), RouteUpdate::Outcome::Failed);
    // Nothing moved: every file is looked for in the route before the first one moves.
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s), before);
    EXPECT_EQ(workFiles(), (QStringList{u"w-1.w"_s, u"w-new.w"_s}));
}

TEST_F(Update, CutShortUpdateIsFinishedAndItsFilesAreNotEmptiedByAPass) {
    CheckPass pass(fs, installation(), area);
    RecordingReport report;
    run(pass, inputs(u"Hollow Creek"_s), report);
    // The note names the folder of the route, HC, and not its name in the table. With it in place
    // the files of the pass above count as those of an update that stopped halfway.
    install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);

    RouteUpdate update(fs, installation(), area);
    EXPECT_TRUE(finishes(update, u"Hollow Creek"_s));
    EXPECT_FALSE(finishes(update, u"Other Line"_s));
    // A pass for another route would replace files that the update still has to move, so it is
    // refused and the result names the route that must be finished first.
    const PassResult refused = run(pass, inputs(u"Other Line"_s), report);
    EXPECT_EQ(refused.failure, Failure::CutShortUpdate);
    EXPECT_EQ(refused.cutShortRoute, u"HC"_s);
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));

    // Finishing takes the ordinary move and no call of its own. The note then no longer counts, so
    // the refused pass can run.
    EXPECT_EQ(moveIntoRoute(update, u"Hollow Creek"_s), RouteUpdate::Outcome::Moved);
    EXPECT_FALSE(finishes(update, u"Hollow Creek"_s));
    EXPECT_EQ(run(pass, inputs(u"Other Line"_s), report).outcome, Outcome::Done);
}

TEST_F(Update, NoteWhoseFilesAreGoneIsRemoved) {
    // A work folder without files beside a note means that nothing is left to move, so there is no
    // update to finish.
    install.makeFolder(u"Kelvane/tmp"_s);
    install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);
    RouteUpdate update(fs, installation(), area);
    EXPECT_FALSE(finishes(update, u"Hollow Creek"_s));
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/update.pending"_s)));
}

} // namespace
} // namespace velmar

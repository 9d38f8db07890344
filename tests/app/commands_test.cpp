/*
 * Drives the main form's Check and Update commands on a small installation on disk and compares
 * the log, the work folder, the route and what the recording host saw. The fixture picks a route
 * whose local tsection.dat and w-1.w need 38000 renumbered to 40000, while w-2.w needs nothing.
 * Check converts into Kelvane/tmp and Update moves the files from there into the route, so what
 * one command leaves on disk decides what the next one does. A pass that would repeat the last one
 * is skipped.
 */
#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using test::dyntrack;
using test::localAfter;
using test::localBefore;
using test::trackObj;
using test::world;

using namespace Qt::StringLiterals;

class Check : public testing::Test {
protected:
    void SetUp() override {
        install.writeGlobal(40000, 40000,
                            u"\tTrackShape ( 10 FileName ( A.s ) )\n"
                            u"\tTrackShape ( 20 FileName ( B.s ) )\n"
                            u"\tTrackShape ( 11 FileName ( C.s ) )\n"_s);
        install.addRoute(u"HC"_s, u"Hollow Creek"_s);
        install.addRoute(u"OTHER"_s, u"Other Line"_s);
        install.writeText(u"routes/HC/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
        // A.s carries id 5 here but 10 in the global table. A plain Check leaves the 5 as it is,
        // while the pass with a transform row sets it to 10.
        install.writeText(u"routes/HC/world/w-1.w"_s,
                          world(trackObj(5, u"A.s"_s) + dyntrack(38000, 38000)));
        // B.s already has its global id 20 and there is no dynamic track, so a plain Check reads
        // this file but writes no converted one.
        install.writeText(u"routes/HC/world/w-2.w"_s, world(trackObj(20, u"B.s"_s)));
        // If this .ws file were taken for a world file, the progress total of 2 and the exact log
        // would no longer fit.
        install.writeText(u"routes/HC/world/w-2.ws"_s, u"not a world file"_s);
        install.makeFolder(u"routes/OTHER/world"_s);

        form = std::make_unique<frmMain>(
            host, [] { return std::make_unique<LocalFileSystem>(); },
            std::make_unique<FixedRootLookup>(install.root()));
        form->Form_Init();
        ASSERT_FALSE(form->failed()) << form->log().toStdString();
        ASSERT_TRUE(form->pickRoute(u"Hollow Creek"_s));
    }

    QStringList workFiles() const {
        return QDir(install.path(u"Kelvane/tmp"_s)).entryList(QDir::Files, QDir::Name);
    }
    QByteArray work(const QString& name) const {
        return install.readBytes(u"Kelvane/tmp/"_s + name);
    }

    // Members are destroyed in reverse order, so the form goes before the host it reports to and
    // the installation it works in. Keep it last.
    test::FixtureInstall install;
    test::RecordingHost host;
    std::unique_ptr<frmMain> form;
};

const QString firstCheckLog = u"Checking: Hollow Creek, this will take some time\r\n"
                              u"Local tsection.dat\r\n"
                              u"SectionIdx changed:  38000 ->  40000\r\n"
                              u"ShapeIdx changed:  38000 ->  40000\r\n"
                              u"Total of  1 dynamic tracks\r\n"
                              u"\r\nworld\\w-1.w\r\n"
                              u" 1 dynamic tracks\r\n"
                              u"\r\nworld\\w-2.w\r\n"
                              u" 0 dynamic tracks\r\n"
                              u"\r\n 2 updated files are in Kelvane\\tmp\r\n"
                              u"You may look them over before updating\r\n"_s;

TEST_F(Check, WritesExactlyTheConvertedFilesIntoTheWorkFolder) {
    form->cmdCheck_Click();
    EXPECT_EQ(form->log(), firstCheckLog);
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));
    EXPECT_EQ(work(u"tsection.dat"_s), test::utf16File(test::localHeader + test::crlf(localAfter)));
    EXPECT_EQ(work(u"w-1.w"_s),
              test::utf16File(world(trackObj(5, u"A.s"_s) + dyntrack(40000, 40000))));
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.busyChanges, (std::vector<bool>{true, false}));
    // Progress counts the world files gone through, not those written: the 2 stands for w-1.w and
    // w-2.w, although only the first is converted. The pair {0, 0} must follow once the last file
    // is done.
    const std::vector<std::pair<qsizetype, qsizetype>> progress{{0, 2}, {1, 2}, {2, 2}, {0, 0}};
    EXPECT_EQ(host.progressSeen, progress);
    // The route itself is only read.
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localBefore)));
}

// The second log has no lines about tsection.dat or the world files, as no pass ran, yet it still
// reports the 2 files that lie in the work folder.
TEST_F(Check, SecondCheckIsSkippedAndCountsTheSameFiles) {
    form->cmdCheck_Click();
    form->cmdCheck_Click();
    EXPECT_EQ(form->log(), u"Checking: Hollow Creek, this will take some time\r\n"
                           u"\r\n 2 updated files are in Kelvane\\tmp\r\n"
                           u"You may look them over before updating\r\n"_s);
    EXPECT_EQ(workFiles().size(), 2);
}

TEST_F(Check, EditedRowRunsThePassAgainAndTransforms) {
    form->cmdCheck_Click();
    ASSERT_TRUE(form->clickOption(1));
    // Typed in lower case, with blanks around it and without the extension, the source must still
    // match B.s.
    ASSERT_TRUE(form->typeSource(0, u" b "_s));
    ASSERT_TRUE(form->pickTarget(0, u"C.s"_s));
    form->cmdCheck_Click();
    // The row turns B.s with id 20 into C.s with its global id 11. That one change is enough for
    // w-2.w to be written, where the first Check wrote none.
    EXPECT_TRUE(test::logHas(form->log(), u"\r\nworld\\w-2.w\r\n"
                                          u" 0 dynamic tracks\r\n"
                                          u"Transforming B.s >> C.s\r\n"
                                          u"C.s id:  20 ->  11\r\n"
                                          u" 1 track sections has been changed\r\n"_s));
    // No row names A.s, yet this pass also brings its id from 5 to the global table's 10.
    EXPECT_TRUE(test::logHas(form->log(), u"A.s id:  5 ->  10\r\n"_s));
    EXPECT_EQ(work(u"w-2.w"_s), test::utf16File(world(trackObj(11, u"C.s"_s))));

    // The pass took the edit in: the same Check again is skipped.
    form->cmdCheck_Click();
    EXPECT_EQ(form->log(), u"Checking: Hollow Creek, this will take some time\r\n"
                           u"\r\n 3 updated files are in Kelvane\\tmp\r\n"
                           u"You may look them over before updating\r\n"_s);

    // Editing a row back to the same text still counts as an edit.
    ASSERT_TRUE(form->typeSource(0, u" b "_s));
    form->cmdCheck_Click();
    EXPECT_TRUE(test::logHas(form->log(), u"Local tsection.dat"_s));
}

// Sources are compared without regard to case or the .s extension, so "abc" in row 0 and "ABC.s"
// in row 3 are the same key. Their different targets cannot both hold, and the pass fails.
TEST_F(Check, RepeatedTransformKeyFailsThePassAndLeavesTheWorkFolder) {
    form->cmdCheck_Click();
    ASSERT_TRUE(form->clickOption(1));
    ASSERT_TRUE(form->typeSource(0, u"abc"_s));
    ASSERT_TRUE(form->pickTarget(0, u"A.s"_s));
    ASSERT_TRUE(form->typeSource(3, u"ABC.s"_s));
    ASSERT_TRUE(form->pickTarget(3, u" -delete-"_s));
    form->cmdCheck_Click();
    EXPECT_TRUE(form->failed());
    // The pass fails before it empties the work folder, so the 2 files of the first Check are
    // still there and still counted.
    EXPECT_EQ(form->log(), u"Had problems in Do_Check!\r\nVelmar needs to run on a computer with "
                           u"MSTS installed!\r\n 2 updated files are in Kelvane\\tmp\r\n"
                           u"You may look them over before updating\r\n"_s);
    EXPECT_EQ(workFiles().size(), 2);
    EXPECT_FALSE(form->controls().isEnabled(ControlId::cmdCheck));
}

TEST_F(Check, WorkFolderIsEmptiedOfFilesIncludingReadOnlyOnesButNotSubFolders) {
    install.writeText(u"Kelvane/tmp/stale.w"_s, u"x"_s);
    // On Windows a read-only file cannot be deleted as it is, while elsewhere the folder's
    // permissions decide. The file has to go either way.
    QFile::setPermissions(install.path(u"Kelvane/tmp/stale.w"_s), QFileDevice::ReadOwner);
    install.makeFolder(u"Kelvane/tmp/keep"_s);
    // This route converts nothing, so a file found in the work folder afterwards could only be a
    // stale one.
    ASSERT_TRUE(form->pickRoute(u"Other Line"_s));
    form->cmdCheck_Click();
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_TRUE(QDir(install.path(u"Kelvane/tmp/keep"_s)).exists());
    EXPECT_TRUE(test::logHas(form->log(),
                             u"No tsection.dat, seems like this route does not use "
                             u"dynamic tracks.\r\n\r\nNo update needed\r\n"_s,
                             test::At::End));
}

TEST_F(Check, NoRoutePickedAsksForOne) {
    test::RecordingHost other;
    frmMain fresh(
        other, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    fresh.Form_Init();
    fresh.cmdCheck_Click();
    EXPECT_EQ(fresh.log(), u"Please select a route I should check."_s);
    EXPECT_EQ(other.beeps, 0);
    // With the answer set to yes, a declined question cannot be what keeps this Update from going
    // ahead.
    other.questionAnswer = true;
    fresh.cmdUpdate_Click();
    EXPECT_EQ(fresh.log(), u"Please select a route I should update."_s);
}

// Update's question, with what the Update of Hollow Creek does under it.
QString updateQuestion(const QString& filesToReplace) {
    return u"Update: Are you sure you want to perform an update?\n\nRoute: Hollow Creek\n"
           u"Files to replace: "_s +
           filesToReplace +
           u"\nThe route files it replaces are kept in Kelvane\\backup\\HC, so that a restore "
           u"can put them back."_s;
}

TEST_F(Check, UpdateMovesTheFilesIntoTheRoute) {
    QFile::setPermissions(install.path(u"routes/HC/world/w-1.w"_s), QFileDevice::ReadOwner);
    host.questionAnswer = true;
    form->cmdCheck_Click();
    form->cmdUpdate_Click();

    EXPECT_EQ(host.questions, QStringList{updateQuestion(u"2"_s)});
    EXPECT_EQ(form->log(), u"Updating: Hollow Creek, this will take some time\r\n"_s +
                               test::finishedUpdating(u"HC"_s));
    // Update goes through three stages, each counted from 0 to 2. The backup is complete before
    // the first move, so no route file is replaced before both have been kept.
    EXPECT_EQ(host.fileWorkSeen,
              (QStringList{u"Files verified: 0 of 2"_s, u"Files verified: 1 of 2"_s,
                           u"Files verified: 2 of 2"_s, u"Files backed up: 0 of 2"_s,
                           u"Files backed up: 1 of 2"_s, u"Files backed up: 2 of 2"_s,
                           u"Files moved: 0 of 2"_s, u"Files moved: 1 of 2"_s,
                           u"Files moved: 2 of 2"_s, u"over"_s}));
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localAfter)));
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s),
              test::utf16File(world(trackObj(5, u"A.s"_s) + dyntrack(40000, 40000))));

    form->cmdUpdate_Click();
    EXPECT_EQ(form->log(), u"Updating: Hollow Creek, this will take some time\r\n"
                           u"\r\nNo update needed\r\n"_s);
    // The pass is skipped again, and the work folder is empty.
    EXPECT_EQ(host.questions.last(), updateQuestion(u"0"_s));
    form->cmdCheck_Click();
    EXPECT_TRUE(test::logHas(form->log(), u"\r\n\r\nNo update needed\r\n"_s, test::At::End));
    // Two Checks and two Updates, each ending with one beep.
    EXPECT_EQ(host.beeps, 4);
}

TEST_F(Check, UpdateWithAFileWithoutNamesakeMovesNothing) {
    form->cmdCheck_Click();
    // The route has no zz-new.w to replace, and that stops the whole Update, not just this file's
    // move. tsection.dat sorts before it and would show a move made too early.
    install.writeText(u"Kelvane/tmp/zz-new.w"_s, u"x"_s);
    const QByteArray routeBefore = install.readBytes(u"routes/HC/tsection.dat"_s);
    host.questionAnswer = true;
    form->cmdUpdate_Click();
    EXPECT_EQ(host.messages, QStringList{u"Had problems updating this route!"_s});
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s), routeBefore);
    EXPECT_EQ(workFiles().size(), 3);
    EXPECT_EQ(host.busyChanges, (std::vector<bool>{true, false, true, false}));
}

TEST_F(Check, FilesOfAnUpdateCutShortAreNotEmptiedButMovedByTheNextUpdate) {
    // As an update killed between its moves leaves things.
    form->cmdCheck_Click();
    // The note holds the route's folder name, HC, and not the title Hollow Creek that pickRoute
    // takes.
    install.writeText(u"Kelvane/update.pending"_s, u"HC"_s);

    ASSERT_TRUE(form->pickRoute(u"Other Line"_s));
    form->cmdCheck_Click();
    // The other route is told, its Check counts none of the waiting files, which are not its
    // own, and the session goes on.
    const QString cutShort =
        u"An update of routes\\HC was cut short, update that route first to finish it\r\n"_s;
    EXPECT_EQ(form->log(), u"Checking: Other Line, this will take some time\r\n"_s + cutShort);
    EXPECT_EQ(host.messages, QStringList{u"Had problems checking this route!"_s});
    host.questionAnswer = true;
    form->cmdUpdate_Click();
    EXPECT_EQ(form->log(), u"Updating: Other Line, this will take some time\r\n"_s + cutShort);
    EXPECT_EQ(host.messages, (QStringList{u"Had problems checking this route!"_s,
                                          u"Had problems updating this route!"_s}));
    EXPECT_EQ(host.beeps, 1);
    EXPECT_FALSE(form->failed());
    // A Check normally empties the work folder first. Here that would destroy the files the
    // interrupted Update still has to move.
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));

    // A second form with its own host plays the restarted program. It knows nothing of the first
    // form's Check and has only the note and the waiting files to go by.
    test::RecordingHost next;
    next.questionAnswer = true;
    frmMain restarted(
        next, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    restarted.Form_Init();
    ASSERT_TRUE(restarted.pickRoute(u"Hollow Creek"_s));
    restarted.cmdUpdate_Click();
    EXPECT_EQ(restarted.log(), u"Updating: Hollow Creek, this will take some time\r\n"_s +
                                   test::finishedUpdating(u"HC"_s));
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localAfter)));
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/update.pending"_s)));

    // With nothing left waiting, checks run as before.
    restarted.cmdCheck_Click();
    EXPECT_TRUE(test::logHas(restarted.log(), u"No update needed\r\n"_s, test::At::End));
}

TEST_F(Check, UpdateCancelledDoesNothing) {
    host.questionAnswer = false;
    form->cmdUpdate_Click();
    // The question comes before any work on disk: after a no, not even the Kelvane folder has been
    // created.
    EXPECT_FALSE(QDir(install.path(u"Kelvane"_s)).exists());
    EXPECT_TRUE(
        test::logHas(form->log(), u"Select a route above for check/update\r\n"_s, test::At::End));
}

TEST_F(Check, UpdateRunsThePassFirstWhenNothingWasChecked) {
    host.questionAnswer = true;
    form->cmdUpdate_Click();
    // Which files move is known once the pass has run.
    EXPECT_EQ(host.questions,
              QStringList{updateQuestion(u"those that the check run first converts"_s)});
    // The pass writes its lines into Update's own log, after Update's heading and without a
    // "Checking" one, and the moves follow in the same click.
    EXPECT_TRUE(test::logHas(form->log(),
                             u"Updating: Hollow Creek, this will take some time\r\n"
                             u"Local tsection.dat\r\n"_s,
                             test::At::Start));
    EXPECT_TRUE(test::logHas(form->log(), test::finishedUpdating(u"HC"_s), test::At::End));
    EXPECT_EQ(install.readBytes(u"routes/HC/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localAfter)));
}

TEST_F(Check, BrokenWorldFileFailsThePassButKeepsWhatWasWritten) {
    install.writeText(u"routes/HC/world/w-3.w"_s,
                      world(u"\tDyntrack ( SectionCurve ( 0 ) 38000 1 0 )\n"_s));
    // Files after the broken one are converted ahead on other threads, but none of them may
    // reach the work folder or the log.
    for (int i = 4; i < 40; ++i)
        install.writeText(u"routes/HC/world/w-4%1.w"_s.arg(i), world(dyntrack(38000, 38000)));
    form->cmdCheck_Click();
    EXPECT_TRUE(form->failed());
    // Converted files are staged in Kelvane under names that begin with a dot, so QDir::Hidden is
    // needed to notice one left behind by the threads that ran ahead.
    EXPECT_EQ(QDir(install.path(u"Kelvane"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList());
    // The loop puts its number after "w-4", giving w-44.w up to w-439.w, so this one search covers
    // all 36 files. They all sort after the broken w-3.w.
    EXPECT_FALSE(test::logHas(form->log(), u"w-4"_s));
    EXPECT_TRUE(
        test::logHas(form->log(), u"Had problems reading route w-files!\r\n"_s, test::At::Start));
    EXPECT_EQ(workFiles(), (QStringList{u"tsection.dat"_s, u"w-1.w"_s}));
}

} // namespace
} // namespace velmar

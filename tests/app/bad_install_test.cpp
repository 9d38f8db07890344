// Installations broken the ways real ones are: what start-up or Check says about each, and that
// the route is never touched on the way.

#include "app/frm_main.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velmar {
namespace {

using test::dyntrack;
using test::localAfter;
using test::localBefore;
using test::trackObj;
using test::world;

using namespace Qt::StringLiterals;

// Numbers the sections upward from 38000, so a count of 5 gives 38000 to 38004. The row that uses
// it passes 5, the number a dynamic track needs, so the absent SectionIdx is the one fault in that
// object.
QString sectionCurves(int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += u"\t\t\tTrackSection ( SectionCurve ( 0 ) %1 10 0 )\n"_s.arg(38000 + i);
    return out;
}

// A dynamic track object with `count` sections, where five are needed.
QString dyntrackWithSections(int count) {
    QStringList sections;
    // With a count of 4 the list holds 38000 to 38003, one entry short of the five needed.
    for (int i = 0; i < count; ++i)
        sections << u" %1 10 0"_s.arg(38000 + i);
    return test::dyntrackFields(sections, u" 38000 "_s);
}

// The header goes in front as it stands; the body alone passes through crlf, so rows can write
// their text with plain \n.
QString global(const QString& body) {
    return test::globalHeader + test::crlf(body);
}

// The first line, "_INFO ( Build 60 )" with its line end, is 19 characters long. Rows below use
// sliced(19) to drop it and begin at TrackSections, so a change to that line means changing the 19
// as well.
const QString globalBody = u"_INFO ( Build 60 )\nTrackSections ( 40000\n)\nTrackShapes ( 40000\n"
                           u"\tTrackShape ( 10 FileName ( A.s ) )\n)\n"_s;

// A whole installation that works; each row breaks one thing in it.
void writeWorking(const test::FixtureInstall& install) {
    // The start-up rows need little more than the global file and the route; the local file and
    // the two world files matter once a Check runs. Rows overwrite or remove these same paths, so
    // a path renamed here must be renamed in the table too.
    install.writeText(u"global/tsection.dat"_s, global(globalBody));
    install.addRoute(u"HC"_s, u"Hollow Creek"_s);
    install.writeText(u"routes/HC/tsection.dat"_s, test::localHeader + test::crlf(localBefore));
    // The static track object uses id 10 and A.s, the one shape globalBody defines, so a Check of
    // all track sections has something to match. The second world file holds a dynamic track
    // alone.
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(10, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38000)));
}

// Maps the full path of a file to its bytes. Comparing two such maps therefore shows a changed
// file as well as one that was added, removed or renamed. A routes folder that is absent gives an
// empty map.
std::map<QString, QByteArray> routeFiles(const test::FixtureInstall& install) {
    std::map<QString, QByteArray> files;
    // Hidden files are listed too, so one left behind anywhere below the routes folder would show
    // up in the comparison.
    QDirIterator it(install.path(u"routes"_s), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[file.fileName()] = file.readAll();
    }
    return files;
}

using test::countedFiles;
using test::failureReport;

// The whole log of a start-up on the working installation. Its figures come from globalBody:
// version 60, 40000 reserved sections and shapes, and 1 shape used for the single TrackShape
// entry. Changing globalBody means changing this text.
const QString startedUp = u"Reading installed routes\r\n"
                          u"Reading global\\tsection.dat version '60 '\r\n"
                          u"Ids 102 - 105 are duplicates made by Kuju.\r\n"
                          u" 40000 reserved track sections.\r\n"
                          u" 40000 reserved track shapes,  1 used\r\n"
                          u"\r\nSelect a route above for check/update\r\n"_s;
// One text serves the rows whose global file is absent, empty or cannot be parsed, so those rows
// do not tell one cause from another.
const QString noSections = test::globalDatabaseFailure();
const QString noRoutes = failureReport(u"Could not read installed routes!"_s);
const QString worldFailure = failureReport(u"Had problems reading route w-files!"_s);
// Start of the log of a Check that renumbers the route: its own ids begin at 38000, the global
// file now reserves 40000, and so both indexes move up to 40000.
const QString checking = u"Checking: Hollow Creek, this will take some time\r\n"
                         u"Local tsection.dat\r\n"
                         u"SectionIdx changed:  38000 ->  40000\r\n"
                         u"ShapeIdx changed:  38000 ->  40000\r\n"
                         u"Total of  1 dynamic tracks\r\n"_s;
// Expected when the route has no local file, and also when the file is there but its SectionIdx is
// absent or an index does not fit 32 bits. In those cases the Check goes on and does not fail.
const QString noLocal =
    u"No tsection.dat, seems like this route does not use dynamic tracks.\r\n"_s;
// Both world files are still visited and named, with nothing to report under either.
const QString headingsOnly = u"\r\nworld\\w-1.w\r\n\r\nworld\\w-2.w\r\n\r\nNo update needed\r\n"_s;
const QString binary = u"file is binary, please convert to text with ffedit\r\n"_s;
// A route whose route file cannot be read is left out of the list; the start-up goes on.
const QString routeLeftOut =
    u"Reading installed routes\r\nCould not read routes\\HC\\HC.trk\r\n"_s +
    startedUp.sliced(QStringView(u"Reading installed routes\r\n").size());

// How far a row drives the form. StartUp stops after Form_Init; the other two pick the route and
// press Check, and they first require that start-up went well.
enum class Command {
    StartUp,
    Check,             // "Check dynamic track only"
    CheckAllDeletingA, // "Check all track sections", A.s transformed to " -delete-"
};

// One way to break the working installation and what the form must then say. The log is compared
// as a whole, so a row has to spell out every line up to the end of its command.
struct BadInstall {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::function<void(const test::FixtureInstall&)> breakIt;
    Command command;
    QString log;
    bool failed;
    // The texts of the message boxes. Left out, it still counts: the row then requires that no box
    // was shown.
    QStringList messages = {};
};

// GoogleTest finds this by argument lookup and prints the row's name on a failure, instead of the
// raw bytes of the struct.
void PrintTo(const BadInstall& c, std::ostream* os) {
    *os << c.name;
}

// The helpers from here on return the breaking step instead of doing it, since no installation
// exists yet when the table is built. They capture by value because their arguments are gone by
// the time the step runs.
auto globalText(const QString& body) {
    return [body](const test::FixtureInstall& install) {
        install.writeText(u"global/tsection.dat"_s, global(body));
    };
}
// Writes the bytes exactly as given, with no header added, which the rows on encodings, byte order
// marks and empty files depend on.
auto fileBytes(const QString& relative, const QByteArray& bytes) {
    return [relative, bytes](const test::FixtureInstall& install) {
        install.writeBytes(relative, bytes);
    };
}
auto fileText(const QString& relative, const QString& text) {
    return [relative, text](const test::FixtureInstall& install) {
        install.writeText(relative, text);
    };
}
// Works for a file and a folder alike. On a file the first call deletes it and the second finds
// nothing to do; on a folder the first call fails and the second removes the whole tree.
auto removed(const QString& relative) {
    return [relative](const test::FixtureInstall& install) {
        QFile::remove(install.path(relative));
        QDir(install.path(relative)).removeRecursively();
    };
}
// Takes the numbers as text so that a row can write one that no integer type here could hold, such
// as 1E999. With 40000, 40000 and the default id the result equals globalBody, so the number a row
// passes is the one difference.
QString withCounts(const QString& sections, const QString& shapes, const QString& id = u"10"_s) {
    return u"_INFO ( Build 60 )\nTrackSections ( "_s + sections + u"\n)\nTrackShapes ( "_s +
           shapes + u"\n\tTrackShape ( "_s + id + u" FileName ( A.s ) )\n)\n"_s;
}
QString routeFile(const QString& body) {
    return test::routeHeader + test::crlf(body);
}

// The rows read the constants above while the table is being initialised, so those must stay
// defined before it. Not every row is a failure: a global file in 8 bits, without its byte order
// mark or with a stray last byte must start up as usual.
const BadInstall badInstalls[] = {
    // The global track database.
    {"GlobalMissing", removed(u"global/tsection.dat"_s), Command::StartUp, noSections, true},
    {"GlobalEmpty", fileBytes(u"global/tsection.dat"_s, {}), Command::StartUp, noSections, true},
    {"GlobalOnlyAByteOrderMark", fileBytes(u"global/tsection.dat"_s, "\xFF\xFE"), Command::StartUp,
     noSections, true},
    {"GlobalEightBit", fileBytes(u"global/tsection.dat"_s, global(globalBody).toLatin1()),
     Command::StartUp, startedUp, false},
    {"GlobalUtf16WithAnOddByteAtTheEnd",
     fileBytes(u"global/tsection.dat"_s, test::utf16File(global(globalBody)) + 'x'),
     Command::StartUp, startedUp, false},
    {"GlobalUtf16WithoutByteOrderMark",
     fileBytes(u"global/tsection.dat"_s, test::utf16File(global(globalBody)).sliced(2)),
     Command::StartUp, startedUp, false},
    {"GlobalSectionsBeyond32Bits", globalText(withCounts(u"4294967296"_s, u"40000"_s)),
     Command::StartUp, noSections, true},
    {"GlobalShapesBeyond32Bits", globalText(withCounts(u"40000"_s, u"2147483648"_s)),
     Command::StartUp, noSections, true},
    {"GlobalShapeIdBeyond32Bits", globalText(withCounts(u"40000"_s, u"40000"_s, u"9999999999"_s)),
     Command::StartUp, noSections, true},
    {"GlobalCountBeyondADouble", globalText(withCounts(u"1E999"_s, u"40000"_s)), Command::StartUp,
     noSections, true},
    {"GlobalNegativeCountBeyond32Bits", globalText(withCounts(u"-2147483649"_s, u"40000"_s)),
     Command::StartUp, noSections, true},
    {"GlobalInfoNeverCloses", globalText(u"_INFO ( ( Build 60 )\n"_s + globalBody.sliced(19)),
     Command::StartUp, noSections, true},
    {"GlobalSkipNeverCloses", globalText(globalBody + u"_SKIP ( ( )\n"_s), Command::StartUp,
     noSections, true},
    {"GlobalBuildNeverCloses", globalText(globalBody.sliced(19) + u"Build 61"_s), Command::StartUp,
     noSections, true},
    {"GlobalBuildClosesTooSoon", globalText(u"Build)\n"_s + globalBody.sliced(19)),
     Command::StartUp, noSections, true},
    {"GlobalWithoutTrackSections",
     globalText(u"TrackShapes ( 40000\n\tTrackShape ( 10 FileName ( A.s ) )\n)\n"_s),
     Command::StartUp, noSections, true},
    {"GlobalWithoutTrackShapes", globalText(u"TrackSections ( 40000\n)\n"_s), Command::StartUp,
     noSections, true},
    {"GlobalTrackShapesBeforeTrackSections",
     globalText(u"TrackShapes ( 40000\n)\nTrackSections ( 40000\n)\n"_s), Command::StartUp,
     noSections, true},

    // The route list.
    {"RoutesFolderMissing", removed(u"routes"_s), Command::StartUp, noRoutes, true},
    {"RouteFileWithoutName",
     fileText(u"routes/HC/HC.trk"_s, routeFile(u"Tr_RouteFile (\n\tRouteID ( HC )\n)\n"_s)),
     Command::StartUp, routeLeftOut, false},
    {"RouteNameNeverCloses",
     fileText(u"routes/HC/HC.trk"_s, routeFile(u"Tr_RouteFile (\n\tName ( \"Hollow Creek\"\n"_s)),
     Command::StartUp, routeLeftOut, false},
    {"RouteFileEmpty", fileBytes(u"routes/HC/HC.trk"_s, {}), Command::StartUp, routeLeftOut,
     false},

    // The route's local track sections.
    {"LocalIndexBeyond32Bits",
     fileText(
         u"routes/HC/tsection.dat"_s,
         test::localHeader +
             test::crlf(QString(localBefore).replace(u"( 0 ) 38000"_s, u"( 0 ) 99999999999"_s))),
     Command::Check,
     u"Checking: Hollow Creek, this will take some time\r\nLocal tsection.dat\r\n"_s + noLocal +
         headingsOnly,
     false},
    {"LocalWithoutSectionIdx",
     fileText(u"routes/HC/tsection.dat"_s,
              test::localHeader +
                  test::crlf(localBefore.first(localBefore.indexOf(u"SectionIdx"_s)))),
     Command::Check,
     u"Checking: Hollow Creek, this will take some time\r\nLocal tsection.dat\r\n"
     u"SectionIdx changed:  38000 ->  40000\r\n"_s +
         noLocal + headingsOnly,
     false},

    {"RouteWithoutLocalTsection", removed(u"routes/HC/tsection.dat"_s), Command::Check,
     u"Checking: Hollow Creek, this will take some time\r\n"_s + noLocal + headingsOnly, false},

    // The work folder and world files.
    {"WorkFolderNameTakenByAFile",
     fileText(u"Kelvane/tmp"_s, u"in the way"_s),
     Command::Check,
     failureReport(u"Had problems in Do_Check!"_s),
     true,
     {u"Had problems checking this route!"_s}},
    {"WorldFolderMissing", removed(u"routes/HC/world"_s), Command::Check,
     worldFailure + countedFiles(1), true},
    // While the route's numbers move, a world file left as it is would leave the route half
    // renumbered: the Check fails and names it. Text in 8 bits is text.
    {"BinaryWorldFile",
     fileBytes(u"routes/HC/world/w-1.w"_s,
               QByteArray("SIMISA@F\x9a\x02\x00\x00@@@@@@@@\x78\x9c\x0b\xce\xd4\x01\x00\x02", 28)),
     Command::Check,
     worldFailure +
         u"\r\nCould not convert world\\w-1.w: file is binary, please convert to text with "
         u"ffedit\r\n"_s +
         countedFiles(2),
     true},
    {"BinaryWorldFileWhileOnlyIdsChange",
     [](const test::FixtureInstall& install) {
         // Without a local file no numbers move, so a binary world file may be left as it is: the
         // log names it and the Check carries on with w-2.w.
         QFile::remove(install.path(u"routes/HC/tsection.dat"_s));
         // The length is given because the bytes contain zeros; without it QByteArray would stop
         // at the first zero and keep 10 bytes instead of 12.
         install.writeBytes(u"routes/HC/world/w-1.w"_s, QByteArray("SIMISA@F\x9a\x02\x00\x00", 12));
     },
     Command::CheckAllDeletingA,
     u"Checking: Hollow Creek, this will take some time\r\n"_s + noLocal +
         u"\r\nworld\\w-1.w\r\n"_s + binary +
         u"\r\nworld\\w-2.w\r\n 0 track sections has been changed\r\n\r\nNo update needed\r\n"_s,
     false},
    {"EightBitTextWorldFile",
     fileBytes(u"routes/HC/world/w-1.w"_s, world(dyntrack(38000)).toLatin1()), Command::Check,
     checking + u"\r\nworld\\w-1.w\r\n 1 dynamic tracks\r\n"_s +
         u"\r\nworld\\w-2.w\r\n 1 dynamic tracks\r\n"_s + countedFiles(3),
     false},
    {"EmptyWorldFile", fileBytes(u"routes/HC/world/w-1.w"_s, {}), Command::Check,
     worldFailure + u"\r\nCould not read world\\w-1.w\r\n"_s + countedFiles(1), true},
    {"DyntrackWithFourSectionCurves",
     fileText(u"routes/HC/world/w-2.w"_s, world(dyntrackWithSections(4))), Command::Check,
     worldFailure + countedFiles(2), true},
    {"DyntrackWithoutSectionIdx",
     fileText(u"routes/HC/world/w-2.w"_s,
              world(u"\tDyntrack (\n"_s + sectionCurves(5) + u"\t)\n"_s)),
     Command::Check, worldFailure + countedFiles(2), true},
    {"TrackObjWithoutFileName",
     fileText(u"routes/HC/world/w-2.w"_s, world(u"\tTrackObj (\n\t\tSectionIdx ( 10 )\n\t)\n"_s)),
     Command::CheckAllDeletingA, worldFailure + countedFiles(2), true},
    {"TrackObjToDeleteNeverCloses",
     fileText(u"routes/HC/world/w-2.w"_s,
              test::worldHeader +
                  test::crlf(u"Tr_Worldfile (\n\tTrackObj (\n\t\tSectionIdx ( 10 )\n"
                             u"\t\tFileName ( A.s )\n\t\tPosition ( 1 2 3 )\n"_s)),
     Command::CheckAllDeletingA, worldFailure + countedFiles(2), true},
};

// Holds no state: each test builds its own installation and form, so rows cannot affect one
// another.
class BadInstalls : public testing::TestWithParam<BadInstall> {};

TEST_P(BadInstalls, SayWhatIsWrongAndTouchNoRouteFile) {
    const BadInstall& c = GetParam();
    test::FixtureInstall install;
    writeWorking(install);
    c.breakIt(install);
    // Taken after the break, which may itself change or delete route files. Taken earlier, the
    // comparison at the end would blame the form for the row's own damage.
    const std::map<QString, QByteArray> before = routeFiles(install);

    test::RecordingHost host;
    // The fixed lookup points the form at the fixture's folder, and the real file system is used,
    // so the route comparison looks at what is truly on disk. The host is declared first because
    // the form must not outlive it.
    frmMain form(
        host, [] { return std::make_unique<LocalFileSystem>(); },
        std::make_unique<FixedRootLookup>(install.root()));
    form.Form_Init();
    if (c.command != Command::StartUp) {
        // A Check row must get through start-up cleanly; otherwise the failure it expects could
        // come from start-up and the row would pass for the wrong reason.
        ASSERT_FALSE(form.failed()) << form.log().toStdString();
        ASSERT_TRUE(form.pickRoute(u"Hollow Creek"_s));
        // Option 1 selects the check of all track sections. The source is typed as A, without its
        // extension, and the space in front of -delete- belongs to the list entry.
        if (c.command == Command::CheckAllDeletingA) {
            ASSERT_TRUE(form.clickOption(1));
            ASSERT_TRUE(form.typeSource(0, u"A"_s));
            ASSERT_TRUE(form.pickTarget(0, u" -delete-"_s));
        }
        form.cmdCheck_Click();
    }
    EXPECT_EQ(host.messages, c.messages);

    EXPECT_EQ(form.log(), c.log);
    EXPECT_EQ(form.failed(), c.failed);
    // The earlier expectations do not end the test, so the files are compared even when the log or
    // the messages were wrong. A failed ASSERT above does end it and skips this.
    EXPECT_EQ(routeFiles(install), before);
}

// The row's name replaces the default index, which gives names such as
// Table/BadInstalls.SayWhatIsWrongAndTouchNoRouteFile/GlobalMissing.
INSTANTIATE_TEST_SUITE_P(Table, BadInstalls, testing::ValuesIn(badInstalls),
                         [](const testing::TestParamInfo<BadInstall>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

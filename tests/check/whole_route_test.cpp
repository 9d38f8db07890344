// Routes built the way published routes are: an Open Rails file that widens the reserved ranges,
// world files delivered as UTF-8 text, a track database whose entries use the route's own
// numbers, static shapes of the route's own on its paths, and placeholders. After a Check and
// Update, its tsection.dat, world files and track database must agree.

#include "check/check_pass.h"
#include "check/route_update.h"

#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/log.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using Failure = PassResult::Failure;

// Runs Check, Update and restore over a small made-up route and compares the bytes and the log
// they leave with text written out here. The text builders make both the files on the disk and the
// expected results, so an expected file is the same call with the new numbers put in. WholeRoute's
// SetUp lays out the route in a throwaway installation; check() stages converted files in the work
// area, update() moves them into the route and restore() brings the old ones back. All three share
// one file system, which can be told to fail, and one work area. Told collects the log the pass
// writes.
class Told final : public PassReport {
public:
    // Ends the line with "\r\n" itself, while append() adds nothing, so the expected logs below
    // hold the exact line ends. toString() copies the text, as a view may not outlive the call.
    void logLine(QStringView text) override { log += text.toString() + u"\r\n"_s; }
    void append(QStringView text) override { log += text.toString(); }
    void progress(qsizetype, qsizetype) override {}
    QString log;
};

// "\n" line ends as a repository that stores the files as UTF-8 keeps them.
QByteArray utf8File(const QString& text) {
    // toUtf8() writes no byte order mark, and the "\n" ends stay as they are, unlike the files
    // that go through test::crlf.
    return text.toUtf8();
}

// The two counts of 50000 widen the reserved ranges past the 40000 of the global file, so the
// route's own numbers have to start at 50000. The shape 40000 is known here by its file name,
// RouteOwn_A1t25mStrt.s, which lets a static object with another id be matched to it.
const QString openRailsFile = uR"(include ( "../../../GLOBAL/tsection.dat" )
_INFO ( the route's own track shapes )
TrackSections ( 50000
	TrackSection ( 40000
		SectionSize ( 1.5 25 )
	)
	TrackSection ( 40001
		SectionSize ( 1.5 50 )
	)
)
TrackShapes ( 50000
	TrackShape ( 40000
		FileName ( RouteOwn_A1t25mStrt.s )
		NumPaths ( 1 )
		SectionIdx ( 1 0 0 0 0 40000 )
	)
)
)"_s;

// Four sections and two paths, numbered with a gap above the reserved ranges. With the first
// section going to 50000 the others keep their distance: 56011 becomes 50003. Paths are numbered
// apart from sections, so 56001 becomes 50000 as well without a clash.
const QString localSections = uR"(TrackSections ( 56012
	TrackSection ( SectionCurve ( 0 ) 56008 10 0 )
	TrackSection ( SectionCurve ( 1 ) 56009 -0.25 100 )
	TrackSection ( SectionCurve ( 0 ) 56010 25 0 )
	TrackSection ( SectionCurve ( 1 ) 56011 0.1 500 )
)
SectionIdx ( 2
	TrackPath ( 56001 2 56008 56009 )
	TrackPath ( 56002 2 56010 56011 )
)
)"_s;

// Writes one block for each section given, and callers pass five, filling up with placeholders.
// SectionCurve follows the position, 0 for even and 1 for odd places, in step with the straight
// and curve order of localSections. The path is a string so that it can also hold a placeholder
// such as -2147483648.
QString dynamicTrack(int uid, const QStringList& sections, const QString& path) {
    QString text =
        u"\tDyntrack (\n\t\tUiD ( "_s + QString::number(uid) + u" )\n\t\tTrackSections (\n"_s;
    for (qsizetype i = 0; i < sections.size(); ++i)
        text += u"\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( "_s + QString::number(i % 2) +
                u" ) "_s + sections[i] + u" 0 0\n\t\t\t)\n"_s;
    return text + u"\t\t)\n\t\tSectionIdx ( "_s + path +
           u" )\n\t\tElevation ( 0 )\n\t\tStaticFlags ( 00100000 )\n\t)\n"_s;
}

// The id and the shape name are given apart, because the tests need objects whose id does not
// belong to their shape file, such as id 3 with RouteOwn_A1t25mStrt.s.
QString staticTrack(int uid, const QString& id, const QString& shape) {
    return u"\tTrackObj (\n\t\tUiD ( "_s + QString::number(uid) + u" )\n\t\tSectionIdx ( "_s + id +
           u" )\n\t\tFileName ( "_s + shape + u" )\n\t\tStaticFlags ( 00200180 )\n\t)\n"_s;
}

// Takes whole object blocks joined together. The header is part of the text, so a comparison of
// the file's bytes covers it too.
QString worldFile(const QString& objects) {
    return u"SIMISA@@@@@@@@@@JINX0w0t______\n\nTr_Worldfile (\n"_s + objects + u")\n"_s;
}

// The largest unsigned 32-bit number, which is -1 read as signed. It marks a slot without a
// section and must come out of a conversion unchanged.
const QString unused = u"4294967295"_s;

// One entry is 16 numbers: section, shape, the world tile -5631 14925, the UiD of an object in
// that tile, then flags and position. Tile and UiD are what tie the entry to w-005631+014925.w, so
// uid must match an object there if the entry is to be renumbered.
QString vectorEntry(const QString& section, const QString& shape, int uid) {
    return u"\t\t\t\t\t"_s + section + u' ' + shape + u" -5631 14925 "_s + QString::number(uid) +
           u" 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"_s;
}

// Node 1 holds the given entries, and its count comes from their number, so the two cannot
// disagree. Node 2 is a junction that names object 8 by its UiD line, so its shape has to change
// along with that object. Node 3 names UiD 99, which no object of the world file has, and must
// keep 12 and 51.
QString trackDatabase(const QStringList& entries, const QString& junctionShape) {
    QString text = u"TrackDB (\n\tSerial ( 12 )\n\tTrackNodes ( 3\n\t\tTrackNode ( 1\n"
                   u"\t\t\tTrVectorNode (\n\t\t\t\tTrVectorSections ( "_s +
                   QString::number(entries.size()) + u'\n';
    for (const QString& entry : entries)
        text += entry;
    return text + u"\t\t\t\t)\n\t\t\t)\n\t\t)\n\t\tTrackNode ( 2\n\t\t\tTrJunctionNode ( 0 "_s +
           junctionShape +
           u" 0 )\n\t\t\tUiD ( -5631 14925 8 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n\t\t)\n"
           u"\t\tTrackNode ( 3\n\t\t\tTrVectorNode (\n\t\t\t\tTrVectorSections ( 1\n"_s +
           vectorEntry(u"12"_s, u"51"_s, 99) + u"\t\t\t\t)\n\t\t\t)\n\t\t)\n\t)\n)\n"_s;
}

class WholeRoute : public testing::Test {
protected:
    void SetUp() override {
        // The same 40000 and 40000 are handed to the pass by installation(), so change them
        // together.
        install.writeGlobal(40000, 40000, {});
        install.addRoute(u"PINE"_s, u"Pine Vale"_s);
        install.writeText(u"routes/PINE/OpenRails/tsection.dat"_s,
                          test::localHeader + test::crlf(openRailsFile));
        install.writeText(u"routes/PINE/tsection.dat"_s,
                          test::localHeader + test::crlf(localSections));
        // This file goes in as UTF-8 bytes, while the others are written by writeText as UTF-16.
        // Object 5 has a 0 among its slots and object 6 a placeholder for its path. Object 7 uses
        // one of the route's own paths, and object 8 has an id that does not fit its shape name.
        install.writeBytes(
            u"routes/PINE/world/w-005631+014925.w"_s,
            utf8File(worldFile(
                dynamicTrack(5, {u"56008"_s, u"56009"_s, u"0"_s, unused, unused}, u"56001"_s) +
                dynamicTrack(6, {u"56010"_s, u"56011"_s, unused, unused, unused},
                             u"-2147483648"_s) +
                staticTrack(7, u"56002"_s, u"DB2fb_DynaTrax-56002.s"_s) +
                staticTrack(8, u"3"_s, u"RouteOwn_A1t25mStrt.s"_s))));
        install.writeText(
            u"routes/PINE/PINE.tdb"_s,
            test::localHeader +
                test::crlf(trackDatabase(
                    {vectorEntry(u"56008"_s, u"56001"_s, 5), vectorEntry(u"56009"_s, u"56001"_s, 5),
                     vectorEntry(u"56010"_s, u"-2147483648"_s, 6),
                     vectorEntry(u"56010"_s, u"56002"_s, 7), vectorEntry(u"0"_s, u"3"_s, 8)},
                    u"3"_s)));
        routes.add(u"Pine Vale"_s, u"PINE"_s);
        // The route's own shape is left out of this list on purpose: its number can come only from
        // the Open Rails file.
        shapes.add(u"A1t10mStrt.s"_s, 1);
    }

    Installation installation() const {
        return {InstallLayout(install.root()), routes, shapes, 40000, 40000};
    }

    // Each command settles the work area first, as the window's do.
    PassResult check(bool allSections, unsigned threads = 0) {
        area.settle();
        CheckPass pass(fs, installation(), area, threads);
        PassInputs inputs;
        inputs.route = u"Pine Vale"_s;
        // The pass takes the opposite flag: check(false) asks for dynamic track only.
        inputs.dynamicOnly = !allSections;
        return pass.run(inputs, told);
    }
    RouteUpdate::Result update() {
        area.settle();
        return RouteUpdate(fs, installation(), area).moveIntoRoute(u"Pine Vale"_s);
    }
    // Takes the route's folder, PINE, where update() takes its name, Pine Vale.
    RouteUpdate::Restored restore() {
        area.settle();
        return RouteUpdate(fs, installation(), area).restoreBackup(u"PINE"_s);
    }

    test::FixtureInstall install;
    KeyedCollection<QString> routes;
    KeyedCollection<qint32> shapes;
    // The real file system unless a test makes it fail.
    test::FaultyFileSystem fs;
    // Built from fs and install, so it must stay declared after both: members are initialised in
    // the order of their declaration.
    WorkArea area{fs, InstallLayout(install.root())};
    Told told;
};

TEST_F(WholeRoute, AgreesInItsSectionsWorldFilesAndTrackDatabaseAfterUpdate) {
    const PassResult result = check(true);
    ASSERT_EQ(result.failure, Failure::None) << told.log.toStdString();
    // The offset is the new first number less the old one: 50000 - 56008 = -6008 for sections and
    // 50000 - 56001 = -6001 for shapes. Each real number moves by it, so 56010 becomes 50002.
    EXPECT_EQ(result.sectionOffset, 50000 - 56008);
    EXPECT_EQ(result.shapeOffset, 50000 - 56001);
    // The whole log is compared, so the order of its lines counts too. The two "left as it is"
    // lines are about the placeholders, as the real sections of objects 5 and 6 do move. The 6
    // renumbered entries are the five of node 1 and the junction of node 2; the one left is UiD 99
    // in node 3.
    EXPECT_EQ(told.log,
              u"routes\\PINE\\OpenRails\\tsection.dat reserves 50000 track sections and 50000 "
              u"track shapes for this route\r\n"
              u"Local tsection.dat\r\n"
              u"SectionIdx changed:  56008 ->  50000\r\n"
              u"ShapeIdx changed:  56001 ->  50000\r\n"
              u"Total of  2 dynamic tracks\r\n"
              u"\r\nworld\\w-005631+014925.w\r\n"
              u"Dyntrack UiD 5 left as it is: outside the route's own sections\r\n"
              u"Dyntrack UiD 6 left as it is: outside the route's own sections\r\n"
              u" 2 dynamic tracks\r\n"
              u"RouteOwn_A1t25mStrt.s id:  3 ->  40000\r\n"
              u" 1 track sections has been changed\r\n"
              u" 1 static track objects moved with the route's own paths\r\n"
              u"\r\nPINE.tdb\r\n"
              u" 6 track database entries renumbered\r\n"
              u" 1 track database entries name no object of the world files, left as they "
              u"are\r\n"_s);

    const RouteUpdate::Result moved = update();
    ASSERT_EQ(moved.outcome, RouteUpdate::Outcome::Moved) << moved.reason.toStdString();

    // Placeholders and unused slots stay with their blanks; the UTF-8 file stays UTF-8 with its
    // line ends.
    EXPECT_EQ(
        install.readBytes(u"routes/PINE/world/w-005631+014925.w"_s),
        utf8File(worldFile(
            dynamicTrack(5, {u"50000"_s, u"50001"_s, u"0"_s, unused, unused}, u"50000"_s) +
            dynamicTrack(6, {u"50002"_s, u"50003"_s, unused, unused, unused}, u"-2147483648"_s) +
            staticTrack(7, u"50001"_s, u"DB2fb_DynaTrax-56002.s"_s) +
            staticTrack(8, u"40000"_s, u"RouteOwn_A1t25mStrt.s"_s))));
    // An entry can change in one number alone: that of UiD 6 keeps its placeholder shape, and that
    // of UiD 8 keeps section 0 while its shape goes from 3 to 40000.
    EXPECT_EQ(install.readBytes(u"routes/PINE/PINE.tdb"_s),
              test::utf16File(test::localHeader + test::crlf(trackDatabase(
                                                      {vectorEntry(u"50000"_s, u"50000"_s, 5),
                                                       vectorEntry(u"50001"_s, u"50000"_s, 5),
                                                       vectorEntry(u"50002"_s, u"-2147483648"_s, 6),
                                                       vectorEntry(u"50002"_s, u"50001"_s, 7),
                                                       vectorEntry(u"0"_s, u"40000"_s, 8)},
                                                      u"40000"_s))));
    // replace() changes a string in place, hence the copy. No new number holds an old one, so the
    // order of the calls does not matter. The 56012 in the heading is not in the list: it is
    // expected to stay.
    const QString sections = QString(localSections)
                                 .replace(u"56008"_s, u"50000"_s)
                                 .replace(u"56009"_s, u"50001"_s)
                                 .replace(u"56010"_s, u"50002"_s)
                                 .replace(u"56011"_s, u"50003"_s)
                                 .replace(u"56001"_s, u"50000"_s)
                                 .replace(u"56002"_s, u"50001"_s);
    EXPECT_EQ(install.readBytes(u"routes/PINE/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(sections)));
    // The Open Rails file is the route's own: never written.
    EXPECT_EQ(install.readBytes(u"routes/PINE/OpenRails/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(openRailsFile)));
}

TEST_F(WholeRoute, KeepsClearOfTheSectionsAndShapesTheOpenRailsFileDefines) {
    // The patterns hold "\n", so the replacing must come before test::crlf. Section 50001 and
    // shape 50000 are now taken, and the "FileName" in the second pattern keeps section 40000 out
    // of it.
    install.writeText(u"routes/PINE/OpenRails/tsection.dat"_s,
                      test::localHeader + test::crlf(QString(openRailsFile)
                                                         .replace(u"40001"_s, u"50001"_s)
                                                         .replace(u"( 40000\n\t\tFileName"_s,
                                                                  u"( 50000\n\t\tFileName"_s)));
    const PassResult result = check(false);
    ASSERT_EQ(result.failure, Failure::None) << told.log.toStdString();
    // The first numbers above the taken ones are 50002 for sections and 50001 for shapes, although
    // the file reserves just 50000 of each.
    EXPECT_EQ(result.sectionOffset, 50002 - 56008);
    EXPECT_EQ(result.shapeOffset, 50001 - 56001);
}

TEST_F(WholeRoute, FailsAndLeavesNothingToMoveWhenAWorldFileIsNotTextWhileNumbersMove) {
    // The length is given because the data holds zero bytes, at which a QByteArray made from a
    // plain C string would end.
    install.writeBytes(u"routes/PINE/world/w-005631+014926.w"_s,
                       QByteArray("SIMISA@F\x10\x27\x00\x00@@@@x\x9c\x01\x02\x03", 21));
    const PassResult result = check(false);
    EXPECT_EQ(result.failure, Failure::WorldFiles);
    EXPECT_EQ(result.problems,
              QStringList{u"Could not convert world\\w-005631+014926.w: file is binary, please "
                          u"convert to text with ffedit"_s});
    // The failed pass must also block the Update that follows, or the route would get new section
    // numbers beside a world file that still has the old ones.
    EXPECT_EQ(update().outcome, RouteUpdate::Outcome::Untrusted);
    EXPECT_EQ(install.readBytes(u"routes/PINE/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localSections)));
}

TEST_F(WholeRoute, FailsWhenItsTrackDatabaseCannotBeRead) {
    // The brackets balance, but the count promises two entries and three numbers follow, where two
    // entries need 32.
    install.writeText(u"routes/PINE/PINE.tdb"_s,
                      test::localHeader + u"TrackDB ( TrackNodes ( 1 TrackNode ( 1 TrVectorNode "
                                          u"( TrVectorSections ( 2 1 2 3 ) ) ) ) )"_s);
    const PassResult result = check(false);
    EXPECT_EQ(result.failure, Failure::WorldFiles);
    EXPECT_EQ(result.problems, QStringList{u"Could not read routes\\PINE\\PINE.tdb"_s});
}

// Memory that runs out on any of the pass's threads, on one file or on a worker beside others:
// the pass ends as a failure that names it, keeps nothing it staged, leaves nothing for Update
// and is not recorded, so that the same pass runs whole once the memory is there.
struct OutOfMemoryCase {
    const char* name;
    // A wildcard pattern matched against the path, not a plain file name.
    const char* file; // the file whose read throws
    unsigned threads;
};

// GoogleTest finds this by the type's namespace and prints the case by name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const OutOfMemoryCase& row, std::ostream* os) {
    *os << row.name;
}

class WholeRouteOutOfMemory : public WholeRoute,
                              public testing::WithParamInterface<OutOfMemoryCase> {};

TEST_P(WholeRouteOutOfMemory, FailsThePassAndKeepsNothingItStaged) {
    const QByteArray world = install.readBytes(u"routes/PINE/world/w-005631+014925.w"_s);
    // Eight copies for the tiles 14926 to 14933, nine world files with the first, so that several
    // workers are busy when one read fails. The track database names tile 14925 alone, so its
    // counts stay at 6 and 1.
    for (int z = 14926; z < 14934; ++z)
        install.writeBytes(u"routes/PINE/world/w-005631+0"_s + QString::number(z) + u".w"_s, world);
    fs.inject({test::FaultyFileSystem::Op::OutOfMemory, QString::fromUtf8(GetParam().file)});
    area.settle();
    CheckPass pass(fs, installation(), area, GetParam().threads);
    PassInputs inputs;
    inputs.route = u"Pine Vale"_s;
    inputs.dynamicOnly = false;

    const PassResult stopped = pass.run(inputs, told);
    // Shows that the fault was really met, as a pattern that matched nothing would leave the count
    // at 0.
    EXPECT_EQ(fs.failures(), 1);
    EXPECT_EQ(stopped.outcome, PassResult::Outcome::Failed);
    EXPECT_EQ(stopped.failure, Failure::Stopped);
    EXPECT_FALSE(stopped.recorded());
    EXPECT_EQ(stopped.problems, QStringList{u"Not enough memory to finish the check"_s});
    // QDir::Hidden takes in names that begin with a dot, which Unix treats as hidden. Folders are
    // not listed, so an empty work folder may remain.
    EXPECT_EQ(QDir(install.path(u"Kelvane"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList());
    // Nothing waits, or what waits is not trusted: the route stays as it is.
    EXPECT_NE(update().outcome, RouteUpdate::Outcome::Moved);
    EXPECT_EQ(install.readBytes(u"routes/PINE/world/w-005631+014925.w"_s), world);
    EXPECT_EQ(install.readBytes(u"routes/PINE/tsection.dat"_s),
              test::utf16File(test::localHeader + test::crlf(localSections)));

    // The fault is lifted and the same pass object runs again, so this also shows that the failed
    // run left nothing in it that spoils the next. The log is cleared to hold the second run
    // alone.
    fs.clear();
    told.log.clear();
    area.settle();
    const PassResult whole = pass.run(inputs, told);
    ASSERT_EQ(whole.failure, Failure::None) << told.log.toStdString();
    EXPECT_EQ(whole.worldFilesChecked, 9);
    EXPECT_TRUE(told.log.endsWith(u" 6 track database entries renumbered\r\n"
                                  u" 1 track database entries name no object of the world files, "
                                  u"left as they are\r\n"_s))
        << told.log.toStdString();
}

// "*PINE/tsection.dat" meets the route's local file but not the one in PINE/OpenRails, as there
// another folder stands before the file name. The world file is tried with four threads and with
// one, since the error takes a different way out of a worker.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeRouteOutOfMemory,
    testing::Values(OutOfMemoryCase{"WorldFileOnAWorker", "*/w-005631+014929.w", 4},
                    OutOfMemoryCase{"WorldFileOnOneThread", "*/w-005631+014929.w", 1},
                    OutOfMemoryCase{"TrackDatabaseBesideTheWorldFiles", "*/PINE.tdb", 4},
                    OutOfMemoryCase{"LocalSectionsBeforeTheWorldFiles", "*PINE/tsection.dat", 4}),
    [](const testing::TestParamInfo<OutOfMemoryCase>& info) { return info.param.name; });

// A database of the size of a large route's is walked in parts on several threads and written
// part by part as they come: the same text as one walk gives, also where the first parts change
// nothing, no file when a part is broken, and none for a database whose numbers all stay.
TEST_F(WholeRoute, LargeTrackDatabaseIsConvertedInPartsAsOneWalk) {
    // About 2.5 million characters, the first half of them and more settled.
    constexpr qsizetype nodes = 12000;
    constexpr qsizetype settledNodes = 9000;
    const QStringList settled{vectorEntry(u"12"_s, u"51"_s, 99)};
    // Nodes count from 1, so 1 to 9000 are settled and the last 3000 get the given entries. With
    // settled itself as the argument, all 12000 are alike and no number has to move.
    const auto large = [&](const QStringList& entries) {
        QString text = u"TrackDB (\n\tTrackNodes ( "_s + QString::number(nodes) + u'\n';
        for (qsizetype k = 1; k <= nodes; ++k) {
            const QStringList& node = k <= settledNodes ? settled : entries;
            text += u"\t\tTrackNode ( "_s + QString::number(k) +
                    u"\n\t\t\tTrVectorNode (\n\t\t\t\tTrVectorSections ( "_s +
                    QString::number(node.size()) + u'\n' + node.join(QString()) +
                    u"\t\t\t\t)\n\t\t\t)\n\t\t)\n"_s;
        }
        return test::localHeader + test::crlf(text + u"\t)\n)\n"_s);
    };
    // Three of the four entries change in each such node; the fourth names UiD 99 and stays.
    const QStringList before{vectorEntry(u"56008"_s, u"56001"_s, 5),
                             vectorEntry(u"56010"_s, u"-2147483648"_s, 6),
                             vectorEntry(u"0"_s, u"3"_s, 8), vectorEntry(u"12"_s, u"51"_s, 99)};
    const QStringList after{vectorEntry(u"50000"_s, u"50000"_s, 5),
                            vectorEntry(u"50002"_s, u"-2147483648"_s, 6),
                            vectorEntry(u"0"_s, u"40000"_s, 8), vectorEntry(u"12"_s, u"51"_s, 99)};
    const auto checkOnThreads = [&] { return check(true, 8); };
    const auto staged = [&] {
        // Skips the two-byte mark at the start of the staged file; half of the remaining bytes is
        // the number of UTF-16 units.
        const QByteArray bytes = install.readBytes(u"Kelvane/tmp/PINE.tdb"_s);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    };

    install.writeText(u"routes/PINE/PINE.tdb"_s, large(before));
    ASSERT_EQ(checkOnThreads().failure, Failure::None) << told.log.toStdString();
    // 3000 nodes with 3 changed entries give 9000. The 12000 left are one UiD 99 entry in each
    // node, 9000 settled and 3000 others.
    EXPECT_TRUE(told.log.endsWith(u"\r\nPINE.tdb\r\n 9000 track database entries renumbered\r\n"
                                  u" 12000 track database entries name no object of the world "
                                  u"files, left as they are\r\n"_s));
    EXPECT_TRUE(test::sameText(staged(), large(after)));

    // A broken entry near the end: the pass fails and leaves no part of the database behind.
    QString broken = large(before);
    // The bracket opened in the last entry is not closed, so the fault shows only once nearly all
    // of the text has been walked.
    broken.insert(broken.lastIndexOf(u"-5631 14925"_s), u"( "_s);
    install.writeText(u"routes/PINE/PINE.tdb"_s, broken);
    const PassResult failed = checkOnThreads();
    EXPECT_EQ(failed.problems, QStringList{u"Could not read routes\\PINE\\PINE.tdb"_s});
    // The check before this one staged a good PINE.tdb, so that one must be gone too, not just the
    // new parts.
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/tmp/PINE.tdb"_s)));
    EXPECT_EQ(QDir(install.path(u"Kelvane"_s)).entryList({u".velmar-*"_s}, QDir::Files),
              QStringList());

    install.writeText(u"routes/PINE/PINE.tdb"_s, large(settled));
    ASSERT_EQ(checkOnThreads().failure, Failure::None) << told.log.toStdString();
    // The failed pass left no file here, so one found now would have been written by this pass.
    EXPECT_FALSE(QFile::exists(install.path(u"Kelvane/tmp/PINE.tdb"_s)));
}

TEST_F(WholeRoute, OpenRailsOverridesMoveWithTheirWorldFilesAndWaitApart) {
    // It has the same file name as the plain world file, which is why the two must be staged in
    // different folders. Its bytes are UTF-16 and stay so, while the plain file is UTF-8.
    const QString override =
        worldFile(dynamicTrack(5, {u"56008"_s, u"56009"_s, unused, unused, unused}, u"56001"_s));
    install.writeText(u"routes/PINE/world/Openrails/w-005631+014925.w"_s, override);
    const QByteArray trackDatabaseBefore = install.readBytes(u"routes/PINE/PINE.tdb"_s);
    ASSERT_EQ(check(false).failure, Failure::None) << told.log.toStdString();
    EXPECT_TRUE(told.log.contains(u"\r\nworld\\Openrails\\w-005631+014925.w\r\n"_s));
    EXPECT_TRUE(QFile::exists(install.path(u"Kelvane/tmp/Openrails/w-005631+014925.w"_s)));

    const RouteUpdate::Result moved = update();
    ASSERT_EQ(moved.outcome, RouteUpdate::Outcome::Moved) << moved.reason.toStdString();
    EXPECT_EQ(install.readBytes(u"routes/PINE/world/Openrails/w-005631+014925.w"_s),
              test::utf16File(worldFile(
                  dynamicTrack(5, {u"50000"_s, u"50001"_s, unused, unused, unused}, u"50000"_s))));
    EXPECT_TRUE(QDir(install.path(u"Kelvane/tmp/Openrails"_s)).isEmpty());

    // The restore has to bring back the override and the track database together, as the numbers
    // in one refer to the other.
    const RouteUpdate::Restored restored = restore();
    ASSERT_TRUE(restored.done) << restored.reason.toStdString();
    EXPECT_EQ(install.readBytes(u"routes/PINE/world/Openrails/w-005631+014925.w"_s),
              test::utf16File(override));
    EXPECT_EQ(install.readBytes(u"routes/PINE/PINE.tdb"_s), trackDatabaseBefore);
}

} // namespace
} // namespace velmar

/*
 * Runs convertTrackDatabase on track database texts with a table of renumbered world objects, then
 * applies the returned edits to the same text and compares the outcome with the text expected. A
 * track entry or junction is matched to its object by tile and UiD together; the object's row can
 * shift an entry's section index and replace the shape number of an entry or junction. A shared
 * route and object table serve the broad tests, while smaller texts pin down single rules: range
 * limits, token positions, letter case. Broken texts must fail as a whole and leave no edits
 * behind.
 */
#include "convert/track_database.h"

#include "support/fixture.h"
#include "support/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::sameText;

// A track database as the route editor writes it: local header, CR LF line ends, tabs.
QString database(const QString& body) {
    // Only the body goes through crlf; the header is put in front as it stands. Searches in the
    // finished text therefore have to look for \r\n at line ends, as the search for TrItemTable
    // further down does.
    return test::localHeader + test::crlf(body);
}

// The texts below spell this tile out in digits, so the constants and the texts have to change
// together. If they drift apart, the lookups find no object and the entries are counted as without
// one.
constexpr qint32 tileX = -5631;
constexpr qint32 tileZ = 14925;

// Builds the key for an object on the one tile the shared route uses. The test that varies the
// tile writes its keys out in full instead.
WorldObjectKey onTile(qint64 uid) {
    return {tileX, tileZ, uid};
}

// The route's dynamic track moves from 50000 on down by two, as when the route's own file
// reserved two numbers fewer than its sections use.
const IndexShift localSections{{50000, 50100}, -2};

// Every kind of entry at once: dynamic track whose section and path move, static track given
// another shape id, placeholders of a dynamic object, an entry of no object, an entry spread
// over lines, a quoted "00", and two junctions, one of them of no object.
const QString route = database(
    u"TrackDB (\n"
    "\tSerial ( 12 )\n"
    "\tTrackNodes ( 5\n"
    "\t\tTrackNode ( 1\n"
    "\t\t\tTrEndNode ( 0 )\n"
    "\t\t\tUiD ( -5631 14925 117 0 -5631 14925 -380.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\tTrPins ( 0 1\n"
    "\t\t\t\tTrPin ( 2 1 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 2\n"
    "\t\t\tTrVectorNode (\n"
    "\t\t\t\tTrVectorSections ( 5\n"
    "\t\t\t\t\t50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t12 51 -5631 14925 118 0 1 \"00\" -5631 14925 -355.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t0 50020 -5631 14925 2232 0 1 00 -5631 14925 -345.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t-2147483648 50019 -5631 14925 2232 0 1 00 -5631 14925 -340.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t7 51 -5631 14925 999 0 1 00 -5631 14925 -335.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t)\n"
    "\t\t\t\tTrItemRefs ( 1 TrItemRef ( 0 ) )\n"
    "\t\t\t)\n"
    "\t\t\tTrPins ( 1 1\n"
    "\t\t\t\tTrPin ( 1 1 )\n"
    "\t\t\t\tTrPin ( 3 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 3\n"
    "\t\t\tTrJunctionNode ( 0 32 0 )\n"
    "\t\t\tUiD ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\tTrPins ( 1 2\n"
    "\t\t\t\tTrPin ( 2 0 )\n"
    "\t\t\t\tTrPin ( 4 0 )\n"
    "\t\t\t\tTrPin ( 5 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 4\n"
    "\t\t\tTrVectorNode (\n"
    "\t\t\t\tTrVectorSections ( 1 50070\t50018\n"
    "\t\t\t\t\t-5631  14925   2231 0 1 00\n"
    "\t\t\t\t\t-5631 14925 -320.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 5\n"
    "\t\t\tTrJunctionNode ( 0 32 0 )\n"
    "\t\t\tUiD ( -5631 14925 555 0 -5631 14925 -310.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t)\n"
    "\t)\n"
    "\tTrItemTable ( 0 )\n"
    ")\n"_s);

// The route after conversion, written out in full so that characters which must not change are
// compared too. Seven values differ: 50067 and 50070 drop by two to 50065 and 50068, their shape
// 50018 becomes 40016 both times, 51 becomes 62 for object 118, 50020 becomes 40018, and the
// junction's 32 becomes 35. The entry with shape 50019 stays because its object's rule names
// 50020, and the tabs, double blanks and quotes stay where they were.
const QString renumberedRoute = database(
    u"TrackDB (\n"
    "\tSerial ( 12 )\n"
    "\tTrackNodes ( 5\n"
    "\t\tTrackNode ( 1\n"
    "\t\t\tTrEndNode ( 0 )\n"
    "\t\t\tUiD ( -5631 14925 117 0 -5631 14925 -380.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\tTrPins ( 0 1\n"
    "\t\t\t\tTrPin ( 2 1 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 2\n"
    "\t\t\tTrVectorNode (\n"
    "\t\t\t\tTrVectorSections ( 5\n"
    "\t\t\t\t\t50065 40016 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t12 62 -5631 14925 118 0 1 \"00\" -5631 14925 -355.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t0 40018 -5631 14925 2232 0 1 00 -5631 14925 -345.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t-2147483648 50019 -5631 14925 2232 0 1 00 -5631 14925 -340.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t\t7 51 -5631 14925 999 0 1 00 -5631 14925 -335.2 50.1 212.7 0 3.1 0\n"
    "\t\t\t\t)\n"
    "\t\t\t\tTrItemRefs ( 1 TrItemRef ( 0 ) )\n"
    "\t\t\t)\n"
    "\t\t\tTrPins ( 1 1\n"
    "\t\t\t\tTrPin ( 1 1 )\n"
    "\t\t\t\tTrPin ( 3 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 3\n"
    "\t\t\tTrJunctionNode ( 0 35 0 )\n"
    "\t\t\tUiD ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\tTrPins ( 1 2\n"
    "\t\t\t\tTrPin ( 2 0 )\n"
    "\t\t\t\tTrPin ( 4 0 )\n"
    "\t\t\t\tTrPin ( 5 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 4\n"
    "\t\t\tTrVectorNode (\n"
    "\t\t\t\tTrVectorSections ( 1 50068\t40016\n"
    "\t\t\t\t\t-5631  14925   2231 0 1 00\n"
    "\t\t\t\t\t-5631 14925 -320.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t\t)\n"
    "\t\t)\n"
    "\t\tTrackNode ( 5\n"
    "\t\t\tTrJunctionNode ( 0 32 0 )\n"
    "\t\t\tUiD ( -5631 14925 555 0 -5631 14925 -310.2 50.1 212.7 0 3.1 0 )\n"
    "\t\t)\n"
    "\t)\n"
    "\tTrItemTable ( 0 )\n"
    ")\n"_s);

// Each row holds an optional shift for the section index, the first value of an entry, and an
// optional pair of old and new shape number for the second value. The shape changes only where it
// equals the old number; a junction uses the same pair for the middle one of its three numbers.
// Objects 999 and 555 have no row, so what refers to them counts as without object. The end node's
// 117 has none either, yet is not counted, since only track entries and junctions are looked up.
const TrackObjectTable routeObjects = {
    // A dynamic track object: its sections and its path moved.
    {onTile(2231), {localSections, std::pair{50018.0, 40016.0}}},
    // A static track object given the catalogue's id; its global section stays.
    {onTile(118), {std::nullopt, std::pair{51.0, 62.0}}},
    // A dynamic track object with placeholders: 0 and -2147483648 lie outside its sections.
    {onTile(2232), {localSections, std::pair{50020.0, 40018.0}}},
    {onTile(119), {std::nullopt, std::pair{32.0, 35.0}}},
};

TEST(ConvertTrackDatabase, RenumbersEachEntryAsItsObject) {
    const TrackDatabaseConversion result = convertTrackDatabase(route, routeObjects);
    // An assertion that ends the test, because a failed conversion carries no edits and the
    // comparisons after it would only repeat the failure.
    ASSERT_FALSE(result.failed);
    EXPECT_TRUE(result.changed);
    // The conversion returns edits and not a new text, so they have to be applied to the very text
    // they were made from.
    EXPECT_TRUE(sameText(result.edits.applied(route), renumberedRoute));
    // Both entries of 2231, those of 118 and 2232 with a matching path, junction 119; the
    // entry of 2232 whose values are placeholders is its object's and changed nothing.
    EXPECT_EQ(result.entriesRenumbered, 5);
    // Entry 999 and junction 555.
    EXPECT_EQ(result.entriesWithoutObject, 2);
}

// A large route's database is walked in parts on several threads: the same result as one walk,
// also where a cut falls near a junction, whose UiD must stay with its own node.
TEST(ConvertTrackDatabase, InPartsGivesWhatOneWalkGives) {
    // Cuts the route into three: the text before its first node, the five nodes, and the text from
    // the bracket that closes TrackNodes. Repeating the middle piece gives a large text that is
    // still properly nested.
    const qsizetype first = route.indexOf(u"\t\tTrackNode ( 1"_s);
    // The line end is searched for as \r\n because database() has already converted it. With a
    // plain \n nothing would be found and the assertion below would stop the test.
    const qsizetype last = route.lastIndexOf(u"\t)\r\n\tTrItemTable"_s);
    ASSERT_GT(last, first);
    // A view into route, not a copy; it stays valid because route is a constant that outlives the
    // test.
    const QStringView nodes = QStringView(route).sliced(first, last - first);
    QString large = route.first(first);
    // Grows the text past 5 * 2^20 = 5242880 characters, so that there is enough of it to divide.
    // The count after TrackNodes stays 5 and the node numbers repeat with each copy; the
    // conversion has to succeed all the same.
    while (large.size() < 5 * (qsizetype(1) << 20))
        large += nodes;
    large += route.sliced(last);
    // The last argument sets how many parts are asked for. With 1 the text is walked in one go,
    // which gives the reference for the divided walks below.
    const TrackDatabaseConversion whole = convertTrackDatabase(large, routeObjects, 1);
    ASSERT_FALSE(whole.failed);
    // An even, an odd and a larger number of parts put the cuts at different places among the
    // repeated nodes.
    for (const qsizetype count : {2, 3, 8}) {
        const TrackDatabaseConversion parts = convertTrackDatabase(large, routeObjects, count);
        ASSERT_FALSE(parts.failed) << count;
        EXPECT_EQ(parts.entriesRenumbered, whole.entriesRenumbered) << count;
        EXPECT_EQ(parts.entriesWithoutObject, whole.entriesWithoutObject) << count;
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a
        // mismatch, each more than five million characters long.
        EXPECT_TRUE(parts.edits.applied(large) == whole.edits.applied(large)) << count;
    }
    // A broken block in the last part fails the whole.
    EXPECT_TRUE(
        convertTrackDatabase(large + u"TrVectorSections ( 1 1 2 )"_s, routeObjects, 8).failed);
    // One block of more entries than a part holds, whose entries carry a word beginning
    // "TrackNode" in place of their "00": every cut falls inside the block, and the walks of the
    // parts after the first would read the word's "TrJunctionNode" as a junction. They give way
    // to the walk of the whole, which reads the block as one.
    constexpr int entries = 30000;
    // Opens five brackets, closed again by the five after the loop, and announces exactly as many
    // entries as the loop appends; any other count would make the block fail. At 96 characters an
    // entry the block comes to about 2.9 million characters.
    QString oneBlock =
        u"TrackDB ( TrackNodes ( 1 TrackNode ( 1 TrVectorNode ( TrVectorSections ( "_s +
        QString::number(entries) + u'\n';
    for (int k = 0; k < entries; ++k)
        oneBlock += u"50067 50018 -5631 14925 2231 0 1 TrackNodeTrJunctionNode -5631 14925 -380.2 "
                    u"50.1 212.7 0 3.1 0\r\n"_s;
    oneBlock += u") ) ) ) )"_s;
    // Makes sure the text really is divided. If trackDatabaseParts gave a single part, the
    // comparison below would set one walk against another and prove nothing about cuts inside a
    // block.
    ASSERT_GT(trackDatabaseParts(oneBlock, 8).size(), 1u);
    const TrackDatabaseConversion blockWhole = convertTrackDatabase(oneBlock, routeObjects, 1);
    ASSERT_FALSE(blockWhole.failed);
    // Every entry belongs to object 2231 and moves from 50067 50018 to 50065 40016, so the count
    // equals the number of entries. Words taken for junctions would show up here as a different
    // count or as a failure.
    EXPECT_EQ(blockWhole.entriesRenumbered, entries);
    const TrackDatabaseConversion blockParts = convertTrackDatabase(oneBlock, routeObjects, 8);
    ASSERT_FALSE(blockParts.failed);
    EXPECT_EQ(blockParts.entriesRenumbered, entries);
    EXPECT_TRUE(blockParts.edits.applied(oneBlock) == blockWhole.edits.applied(oneBlock));
}

// Covers the ways a row can exist and still change nothing: a shift of 0, a shape mapped to
// itself, a shape rule whose old number does not occur (40 where the entry has 51, 33 where the
// junction has 32), and a row without rules. None of them may produce an edit that writes back the
// same digits.
TEST(ConvertTrackDatabase, NothingToChangeGivesNoEdits) {
    // The same objects, all already at their numbers.
    const TrackObjectTable settled = {
        {onTile(2231), {IndexShift{{50000, 50100}, 0}, std::pair{50018.0, 50018.0}}},
        {onTile(118), {std::nullopt, std::pair{40.0, 62.0}}},
        {onTile(2232), {}},
        {onTile(119), {std::nullopt, std::pair{33.0, 35.0}}},
    };
    const TrackDatabaseConversion result = convertTrackDatabase(route, settled);
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(result.edits.isEmpty());
    EXPECT_EQ(result.entriesRenumbered, 0);
    // Entries whose object is missing from the table are counted even when there is nothing to
    // edit.
    EXPECT_EQ(result.entriesWithoutObject, 2);
}

TEST(ConvertTrackDatabase, TextWithoutTrackNodesIsNoFailure) {
    // An empty text and a database that has only a serial number. Neither holds an entry or
    // junction to look up, so both counts stay at zero and the conversion reports success without
    // a change.
    for (const QString& text : {QString(), database(u"TrackDB (\n\tSerial ( 1 )\n)\n"_s)}) {
        const TrackDatabaseConversion result = convertTrackDatabase(text, routeObjects);
        EXPECT_FALSE(result.failed);
        EXPECT_FALSE(result.changed);
        EXPECT_EQ(result.entriesRenumbered, 0);
        EXPECT_EQ(result.entriesWithoutObject, 0);
    }
}

TEST(ConvertTrackDatabase, KeywordsInAnyLetterCase) {
    const QString text = database(
        u"trackdb (\n"
        "\ttracknodes ( 2\n"
        "\t\ttracknode ( 1\n"
        "\t\t\ttrvectornode (\n"
        "\t\t\t\tTRVECTORSECTIONS ( 1\n"
        "\t\t\t\t\t50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
        "\t\t\t\t)\n"
        "\t\t\t)\n"
        "\t\t)\n"
        "\t\ttracknode ( 2\n"
        "\t\t\ttrjunctionnode ( 0 32 0 )\n"
        "\t\t\tuid ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n"
        "\t\t)\n"
        "\t)\n"
        ")\n"_s);
    const TrackDatabaseConversion result = convertTrackDatabase(text, routeObjects);
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(result.entriesRenumbered, 2);
    QString expected = text;
    // This form of replace changes every occurrence in the text. That is exact here, since the
    // text holds this pair of values once and the junction's numbers once.
    expected.replace(u"50067 50018"_s, u"50065 40016"_s);
    expected.replace(u"( 0 32 0 )"_s, u"( 0 35 0 )"_s);
    EXPECT_TRUE(sameText(result.edits.applied(text), expected));
}

TEST(ConvertTrackDatabase, ObjectIsItsTileAndUiDTogether) {
    // UiDs count per world file: the same UiD on the next tile is another object.
    const QString text =
        database(u"TrVectorSections ( 3\n"
                 "\t50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
                 "\t50067 50018 -5631 14926 2231 0 1 00 -5631 14926 -380.2 50.1 212.7 0 3.1 0\n"
                 "\t50067 50018 -5632 14925 2231 0 1 00 -5632 14925 -380.2 50.1 212.7 0 3.1 0\n"
                 ")\n"_s);
    // The same UiD on two tiles, with different rules: 50067 becomes 50065 through the shift of -2
    // on the first tile and 50077 through the shift of 10 on the second. The third entry differs
    // from the first only in its tile's x, finds no row and keeps its values.
    const TrackObjectTable objects = {
        {{-5631, 14925, 2231}, {localSections, std::pair{50018.0, 40016.0}}},
        {{-5631, 14926, 2231}, {IndexShift{{50000, 50100}, 10}, std::pair{50018.0, 40100.0}}},
    };
    const TrackDatabaseConversion result = convertTrackDatabase(text, objects);
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(result.entriesRenumbered, 2);
    EXPECT_EQ(result.entriesWithoutObject, 1);
    EXPECT_TRUE(sameText(
        result.edits.applied(text),
        database(u"TrVectorSections ( 3\n"
                 "\t50065 40016 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
                 "\t50077 40100 -5631 14926 2231 0 1 00 -5631 14926 -380.2 50.1 212.7 0 3.1 0\n"
                 "\t50067 50018 -5632 14925 2231 0 1 00 -5632 14925 -380.2 50.1 212.7 0 3.1 0\n"
                 ")\n"_s)));
}

TEST(ConvertTrackDatabase, TileBeyond32BitsNamesNoObject) {
    // 2^32 - 5631: cut to 32 bits it would be tile -5631.
    const QString text = database(
        u"TrVectorSections ( 1\n"
        "\t50067 50018 4294961665 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
        ")\n"_s);
    // The tile that closes the entry's first five values decides which object it belongs to. The
    // second tile further along is -5631 14925, which together with UiD 2231 would match a row,
    // yet the entry still counts as without object. An oversized tile number is no failure either,
    // just a key that matches nothing.
    const TrackDatabaseConversion result = convertTrackDatabase(text, routeObjects);
    ASSERT_FALSE(result.failed);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.entriesWithoutObject, 1);
}

TEST(ConvertTrackDatabase, JunctionTakesTheUiDOfItsOwnNode) {
    // The first junction's node has no UiD; the next node's UiD is another junction's, whose
    // shape would wrongly change too.
    const QString text =
        database(u"TrackNodes ( 2\n"
                 "\tTrackNode ( 1\n"
                 "\t\tTrJunctionNode ( 0 32 0 )\n"
                 "\t\tTrPins ( 1 2\n"
                 "\t\t\tTrPin ( 2 0 )\n"
                 "\t\t)\n"
                 "\t)\n"
                 "\tTrackNode ( 2\n"
                 "\t\tTrJunctionNode ( 0 32 0 )\n"
                 "\t\tUiD ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n"
                 "\t)\n"
                 "\tTrackNode ( 3\n"
                 "\t\tTrJunctionNode ( 0 32 0 )\n"
                 "\t)\n"
                 "\tTrackNode ( 4\n"
                 "\t\tTrEndNode ( 0 )\n"
                 "\t\tUiD ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )\n"
                 "\t)\n"
                 ")\n"_s);
    const TrackDatabaseConversion result = convertTrackDatabase(text, routeObjects);
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(result.entriesRenumbered, 1);
    // The junctions of nodes 1 and 3. A node without a UiD is valid and only adds to this count,
    // and the UiD of the end node in node 4 must not be taken for the junction before it.
    EXPECT_EQ(result.entriesWithoutObject, 2);
    QString expected = text;
    // Finds the node and not the line above it: "TrackNodes ( 2" has an s before the blank, so it
    // does not match.
    const qsizetype second = expected.indexOf(u"TrackNode ( 2"_s);
    // Replaces just the ten characters of the first junction block found from node 2 on. Replacing
    // by text, as the letter case test does, would change the junctions of nodes 1 and 3 as well.
    expected.replace(expected.indexOf(u"( 0 32 0 )"_s, second), 10, u"( 0 35 0 )"_s);
    EXPECT_TRUE(sameText(result.edits.applied(text), expected));
}

// One entry of object 2231, changed as the table's renumbering says: exactly the characters of
// the values that change, whatever their length or sign.
struct EntryCase {
    const char* name;
    QString entry;
    // The rules for object 2231 in this case; the test builds a table holding this one row.
    TrackObjectRenumbering renumbering;
    QString renumbered;
    bool counted; // as renumbered
    // GoogleTest finds this function through argument-dependent lookup and shows the case's name
    // when it prints the parameter. Without it the struct would be printed as raw bytes.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class RenumberEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(RenumberEntry, ReplacesOnlyTheValuesThatChange) {
    const EntryCase& c = GetParam();
    // Puts an entry into a block that announces one entry. Input and expected text go through the
    // same wrapper, so a difference between the two results can only come from the entry itself.
    const auto wrapped = [](const QString& entry) {
        return database(u"\t\t\t\tTrVectorSections ( 1\n\t\t\t\t\t"_s + entry + u"\n\t\t\t\t)\n"_s);
    };
    const QString text = wrapped(c.entry);
    const TrackDatabaseConversion result =
        convertTrackDatabase(text, {{onTile(2231), c.renumbering}});
    ASSERT_FALSE(result.failed);
    // An edit is expected exactly when the two entry texts differ, so a rule that yields the same
    // number has to leave changed at false.
    EXPECT_EQ(result.changed, c.entry != c.renumbered);
    EXPECT_EQ(result.entriesRenumbered, c.counted ? 1 : 0);
    EXPECT_EQ(result.entriesWithoutObject, 0);
    EXPECT_TRUE(sameText(result.edits.applied(text), wrapped(c.renumbered)));
}

// Everything after the section and shape of an entry, from its tile and UiD on, with the blank
// that separates it from them. Together with those two values it makes the sixteen an entry needs.
const QString entryTail = u" -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0"_s;

// Both ends of a shift's range belong to it: 50100 becomes 50098 and 50000 becomes 49998, while
// 50101 stays. Shapes are matched by value, so 051 and +51 both equal 51 and are replaced whole by
// 62, without the zero or the sign. A shift can also change the length or sign of a number: -1 + 5
// gives 4, and 9 + 991 gives 1000. 4294967295 is 2^32 - 1, too large for a signed 32-bit number.
// In the last case the wrapper adds a second closing bracket, which must not make the conversion
// fail.
INSTANTIATE_TEST_SUITE_P(
    Values, RenumberEntry,
    testing::Values(
        EntryCase{"SectionAtTheRangeTopMoves",
                  u"50100 50000"_s + entryTail,
                  {localSections, std::nullopt},
                  u"50098 50000"_s + entryTail,
                  true},
        EntryCase{"SectionAtTheRangeBottomMoves",
                  u"50000 50000"_s + entryTail,
                  {localSections, std::nullopt},
                  u"49998 50000"_s + entryTail,
                  true},
        EntryCase{"SectionAboveTheRangeStays",
                  u"50101 50000"_s + entryTail,
                  {localSections, std::nullopt},
                  u"50101 50000"_s + entryTail,
                  false},
        EntryCase{"SectionBelowTheRangeStays",
                  u"0 50018"_s + entryTail,
                  {localSections, std::nullopt},
                  u"0 50018"_s + entryTail,
                  false},
        EntryCase{"ShapeIndexIsNeverShifted",
                  u"50050 50050"_s + entryTail,
                  {localSections, std::nullopt},
                  u"50048 50050"_s + entryTail,
                  true},
        EntryCase{"SectionIndexIsNeverTakenForTheShape",
                  u"51 7"_s + entryTail,
                  {std::nullopt, std::pair{51.0, 62.0}},
                  u"51 7"_s + entryTail,
                  false},
        EntryCase{"ShapeComparedAsANumber",
                  u"12 051"_s + entryTail,
                  {std::nullopt, std::pair{51.0, 62.0}},
                  u"12 62"_s + entryTail,
                  true},
        EntryCase{"ShapeWithPlusSign",
                  u"12 +51"_s + entryTail,
                  {std::nullopt, std::pair{51.0, 62.0}},
                  u"12 62"_s + entryTail,
                  true},
        EntryCase{"ShapeRuleOntoItself",
                  u"12 51"_s + entryTail,
                  {std::nullopt, std::pair{51.0, 51.0}},
                  u"12 51"_s + entryTail,
                  false},
        EntryCase{
            "NoRuleAtAll", u"50050 50018"_s + entryTail, {}, u"50050 50018"_s + entryTail, false},
        EntryCase{"NegativeValuesKeepTheirMinus",
                  u"-5 -7"_s + entryTail,
                  {IndexShift{{-10, 0}, -3}, std::pair{-7.0, -12.0}},
                  u"-8 -12"_s + entryTail,
                  true},
        EntryCase{"ValueCrossingZeroLosesItsMinus",
                  u"-1 2"_s + entryTail,
                  {IndexShift{{-1, -1}, 5}, std::nullopt},
                  u"4 2"_s + entryTail,
                  true},
        EntryCase{"LongerValueTakesMoreCharacters",
                  u"9 99"_s + entryTail,
                  {IndexShift{{0, 10}, 991}, std::pair{99.0, 4294967295.0}},
                  u"1000 4294967295"_s + entryTail,
                  true},
        EntryCase{"TabsAndDoubleBlanksAroundValuesStay",
                  u"50067\t\t50018  "_s + entryTail,
                  {localSections, std::pair{50018.0, 40016.0}},
                  u"50065\t\t40016  "_s + entryTail,
                  true},
        EntryCase{"LastValueAgainstTheBracket",
                  u"50067 50018"_s + entryTail + u")"_s,
                  {localSections, std::nullopt},
                  u"50065 50018"_s + entryTail + u")"_s,
                  true}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The entries are read many characters at a time: the same values wherever an entry's tokens
// fall in the text, also past a value longer than such a stretch, and a bracket anywhere before
// an entry's last value fails it.
TEST(ConvertTrackDatabase, ReadsAnEntryAlikeAtEveryPosition) {
    // 155 characters as one value, longer than the longest run of separators tried below, so a
    // single token can reach across a whole stretch of the reader.
    const QString longValue = u"-380."_s + QString(150, u'0');
    const QString separators = u" \t\r\n"_s;
    // Each round moves the entry on by one character, so every token in it gets to stand at 140
    // successive offsets.
    for (qsizetype blanks = 1; blanks <= 140; ++blanks) {
        QString lead;
        // Cycles through blank, tab, CR and LF, so that each of them has to count as a separator,
        // also in long mixed runs.
        for (qsizetype k = 0; k < blanks; ++k)
            lead += separators[k % separators.size()];
        for (const QString& tail :
             {entryTail, QString(entryTail).replace(u"-380.2"_s, longValue)}) {
            // The same run of separators stands before the entry and between its last value and
            // the closing bracket, so the end of the entry is tried at shifting distances too.
            const auto block = [&](const QString& entry) {
                return u"TrVectorSections ( 1"_s + lead + entry + tail + lead + u")"_s;
            };
            const QString text = block(u"50067 50018"_s);
            const TrackDatabaseConversion result =
                convertTrackDatabase(text, {{onTile(2231), {localSections, std::nullopt}}});
            ASSERT_FALSE(result.failed) << blanks;
            EXPECT_EQ(result.entriesRenumbered, 1) << blanks;
            // 50065 has as many digits as 50067, so the rest of the expected text stays at the
            // same offsets. The shape stays 50018 because this row has no shape rule.
            EXPECT_TRUE(sameText(result.edits.applied(text), block(u"50065 50018"_s))) << blanks;
        }
        // Swaps the blank before the fourteenth value for the separators and an opening bracket.
        // The tile, UiD, section and shape before it are all readable, and still the entry has to
        // be refused.
        const QString bracketed = u"TrVectorSections ( 1"_s + lead + u"50067 50018"_s +
                                  QString(entryTail).replace(u" 0 3.1"_s, lead + u"(0 3.1"_s) +
                                  u" )"_s;
        EXPECT_TRUE(convertTrackDatabase(bracketed, routeObjects).failed) << blanks;
    }
}

// A renumberable entry before what is broken: a failure must not leave it half converted.
const QString goodBlock =
    u"TrVectorSections ( 1\n"
    "\t50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0\n"
    ")\n"_s;

// The entry of goodBlock without its tab and line end, for cases that break the text around a
// correct entry or cut a value off it.
const QString fullEntry =
    u"50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0"_s;

struct BrokenCase {
    const char* name;
    QString text;
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class BrokenTrackDatabase : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTrackDatabase, FailsWithoutEdits) {
    // The good block comes first, so an edit has already been found when the walk reaches the
    // broken part. The checks below then show that it is dropped again and not counted.
    const QString text = database(goodBlock + GetParam().text);
    const TrackDatabaseConversion result = convertTrackDatabase(text, routeObjects);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(result.edits.isEmpty());
    EXPECT_EQ(result.entriesRenumbered, 0);
}

// Counts must be whole numbers that are not negative, so 1x, 1.5 and -1 all fail. They must also
// fit exactly: fifteen values or seventeen in a block of one entry are refused. Section, tile and
// UiD have to be whole numbers too, although other values of an entry may be words. A junction
// needs exactly three numbers, so two and four both fail. A junction without a UiD is accepted
// elsewhere, but one whose UiD block is damaged is not.
INSTANTIATE_TEST_SUITE_P(
    Structure, BrokenTrackDatabase,
    testing::Values(
        BrokenCase{"SectionsWithoutBracket", u"TrVectorSections 1\n"_s + fullEntry + u"\n)\n"_s},
        BrokenCase{"CountMissing", u"TrVectorSections ( )\n"_s},
        BrokenCase{"CountAWord", u"TrVectorSections ( two\n"_s + fullEntry + u"\n)\n"_s},
        BrokenCase{"CountWithTrailingLetters",
                   u"TrVectorSections ( 1x\n"_s + fullEntry + u"\n)\n"_s},
        BrokenCase{"CountNegative", u"TrVectorSections ( -1 )\n"_s},
        BrokenCase{"CountWithFraction", u"TrVectorSections ( 1.5\n"_s + fullEntry + u"\n)\n"_s},
        BrokenCase{"FewerEntriesThanCounted", u"TrVectorSections ( 2\n"_s + fullEntry + u"\n)\n"_s},
        BrokenCase{"EntryShortOfOneValue", u"TrVectorSections ( 1\n"_s +
                                               fullEntry.first(fullEntry.lastIndexOf(u' ')) +
                                               u"\n)\n"_s},
        BrokenCase{"MoreValuesThanCounted", u"TrVectorSections ( 1\n"_s + fullEntry + u" 0\n)\n"_s},
        BrokenCase{"SectionsNotClosed", u"TrVectorSections ( 1\n"_s + fullEntry + u"\n"_s},
        BrokenCase{"TextEndsInTheCount", u"TrVectorSections ( "_s},
        BrokenCase{"BlockInsideAnEntry",
                   u"TrVectorSections ( 1\n50067 50018 ( -5631 14925 2231 0 1 00 -5631 14925 "
                   "-380.2 50.1 212.7 0 3.1 0 )\n)\n"_s},
        BrokenCase{"SectionIndexAWord",
                   u"TrVectorSections ( 1\nx 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 "
                   "50.1 212.7 0 3.1 0\n)\n"_s},
        BrokenCase{"UiDWithFraction",
                   u"TrVectorSections ( 1\n50067 50018 -5631 14925 2231.5 0 1 00 -5631 14925 "
                   "-380.2 50.1 212.7 0 3.1 0\n)\n"_s},
        BrokenCase{"TileAWord",
                   u"TrVectorSections ( 1\n50067 50018 west 14925 2231 0 1 00 -5631 14925 "
                   "-380.2 50.1 212.7 0 3.1 0\n)\n"_s},
        BrokenCase{"JunctionWithoutBracket",
                   u"TrJunctionNode 0 32 0\nUiD ( -5631 14925 119 0 )\n"_s},
        BrokenCase{"JunctionWithTwoNumbers",
                   u"TrJunctionNode ( 0 32 )\nUiD ( -5631 14925 119 0 )\n"_s},
        BrokenCase{"JunctionWithFourNumbers",
                   u"TrJunctionNode ( 0 32 0 1 )\nUiD ( -5631 14925 119 0 )\n"_s},
        BrokenCase{"JunctionShapeAWord",
                   u"TrJunctionNode ( 0 A1tPnt10dLft 0 )\nUiD ( -5631 14925 119 0 )\n"_s},
        BrokenCase{"JunctionNotClosed", u"TrJunctionNode ( 0 32 0\n"_s},
        BrokenCase{"JunctionUiDWithoutBracket",
                   u"TrJunctionNode ( 0 32 0 )\nUiD -5631 14925 119 0\n"_s},
        BrokenCase{"JunctionUiDWithTwoNumbers",
                   u"TrJunctionNode ( 0 32 0 )\nUiD ( -5631 14925 )\n"_s},
        BrokenCase{"JunctionUiDNotClosed", u"TrJunctionNode ( 0 32 0 )\nUiD ( -5631 14925 119"_s},
        BrokenCase{"JunctionUiDAWord",
                   u"TrJunctionNode ( 0 32 0 )\nUiD ( -5631 14925 switch 0 )\n"_s}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmar

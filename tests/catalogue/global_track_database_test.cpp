/*
 * Checks how the text of the global tsection.dat is read and how shape names are looked up in it.
 * The readers get their text straight from memory; each result carries a flag for failure next to
 * what was read, and the cases check both. The name index is built from a KeyedCollection, and
 * that collection serves as the reference: the index has to agree with it on names that are found
 * and on names that are absent.
 */
#include "catalogue/global_track_database.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

// Two results come without a text: failed false with nullopt means the word Build does not occur,
// failed true with nullopt means it occurs but its text cannot be taken.
struct BuildCase {
    const char* name;
    QString text;
    BuildText expected;
};

class ReadBuildText : public testing::TestWithParam<BuildCase> {};

TEST_P(ReadBuildText, TakesTheTextUpToTheBracket) {
    const BuildText found = readBuildText(GetParam().text);
    EXPECT_EQ(found.failed, GetParam().expected.failed);
    EXPECT_EQ(found.text, GetParam().expected.text);
}

// The word is found in any case and even inside another word. One character after it is skipped,
// whatever it is, and the text runs to the next ")". So "rebuilds 7)" loses the s and gives " 7",
// and "Build )" gives an empty text. In "Build)" the bracket stands where the skipped character
// belongs, which is a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBuildText,
    testing::Values(BuildCase{"Plain", u"_INFO ( Build 38)"_s, {false, u"38"_s}},
                    BuildCase{"BlankKept", u"_INFO ( Build 38 )"_s, {false, u"38 "_s}},
                    BuildCase{"BracketAfterWord", u"Build (60)"_s, {false, u"(60"_s}},
                    BuildCase{"LowerCaseInsideWord", u"rebuilds 7)"_s, {false, u" 7"_s}},
                    BuildCase{"EmptyText", u"Build )"_s, {false, u""_s}},
                    BuildCase{"None", u"TrackSections ( 1 )"_s, {false, std::nullopt}},
                    BuildCase{"BracketTooClose", u"Build)"_s, {true, std::nullopt}},
                    BuildCase{"NoBracket", u"Build 60"_s, {true, std::nullopt}}),
    [](const testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST(ReadTrackDatabase, ReadsCountsAndEntriesOutsideComments) {
    // The _INFO and _SKIP blocks contain brackets of their own, so a comment ends at its matching
    // bracket and not at the first ")". Shapes 99 and 98 would turn up in the result otherwise.
    const TrackDatabase db =
        readTrackDatabase(test::crlf(uR"(_INFO ( TrackShape ( 99 FileName ( info.s ) ) )
TrackSections ( 40000
	_SKIP ( TrackShape ( 98 FileName ( skip.s ) ) )
	TrackSection ( 1 SectionSize ( 1.5 5 ) )
)
TrackShapes ( 2.5
	TrackShape ( 1
		FileName ( A1t10mStrt.s )
		NumPaths ( 1 )
	)
	TrackShape ( 3.5
		FileName (  " A1t250r10d.s "  )
	)
	TrackShape ( 4 NumPaths ( 1 ) FileName ( late.s ) )
	TrackShape ( 5 FileName ( a1t10mstrt.s ) )
)
)"_s));
    EXPECT_TRUE(db.complete);
    EXPECT_EQ(db.reservedSections, 40000);
    // Halves are rounded to the even neighbour: the count 2.5 becomes 2, and the id 3.5 below
    // becomes 4.
    EXPECT_EQ(db.reservedShapes, 2);
    // The entry whose first ")" comes before "FileName" is not taken.
    const QList<ShapeEntry> expected{
        {1, u"A1t10mStrt.s"_s}, {4, u"A1t250r10d.s"_s}, {5, u"a1t10mstrt.s"_s}};
    // The 4 in this list is the rounded 3.5, not the entry written as 4. Quotes and the blanks on
    // both sides of them are stripped from its name. Shapes 1 and 5 differ only in case, and both
    // are kept in file order.
    EXPECT_EQ(db.shapes, expected);
}

struct BrokenCase {
    const char* name;
    QString text;
    qsizetype shapesKept;
};

class BrokenDatabase : public testing::TestWithParam<BrokenCase> {};

// A failure does not discard the result: entries completed before the broken place stay in shapes.
TEST_P(BrokenDatabase, FailsKeepingWhatWasRead) {
    const TrackDatabase db = readTrackDatabase(GetParam().text);
    EXPECT_FALSE(db.complete);
    EXPECT_EQ(db.shapes.size(), GetParam().shapesKept);
}

// TrackShapes is searched for only after TrackSections, so one standing before it does not count.
// 2147483648 is one more than a signed 32-bit number holds, and 3e9 is read with its exponent and
// is too large as well. In CommentNotClosed the inner brackets balance but the outer one stays
// open, so the comment swallows everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDatabase,
    testing::Values(
        BrokenCase{"NoTrackSections", u"TrackShapes ( 5 )"_s, 0},
        BrokenCase{"TrackShapesOnlyBefore", u"TrackShapes ( 5 ) TrackSections ( 4 )"_s, 0},
        BrokenCase{"NoTrackShapes", u"TrackSections ( 4 )"_s, 0},
        BrokenCase{"CountTooLarge", u"TrackSections ( 2147483648 ) TrackShapes ( 1 )"_s, 0},
        BrokenCase{"CommentNotClosed", u"_SKIP ( TrackSections ( 1 ) TrackShapes ( 1 )"_s, 0},
        BrokenCase{"IdTooLarge",
                   u"TrackSections ( 1 ) TrackShapes ( 2 TrackShape ( 1 FileName ( a.s ) ) "
                   u"TrackShape ( 3e9 FileName ( b.s ) ) )"_s,
                   1},
        BrokenCase{"NameNeverClosed",
                   u"TrackSections ( 1 ) TrackShapes ( 1 TrackShape ( 1 FileName ( a.s )"
                   u" TrackShape ( 2 FileName ) ( b.s"_s,
                   1},
        BrokenCase{"EntryWithoutBracket",
                   u"TrackSections ( 1 ) TrackShapes ( 1 TrackShape ( 1 FileName ( a.s ) ) "
                   u"TrackShape"_s,
                   1}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

struct NameLookupCase {
    const char* name;
    QString lookedUp;
};

class NameIndexLookup : public testing::TestWithParam<NameLookupCase> {};

// The catalogue's own lookup decides; the index must find the same entry.
TEST_P(NameIndexLookup, FindsWhatTheCollectionFinds) {
    // Each key is stored with its own position as the value, so the value the collection returns
    // can be compared directly with the position the index returns.
    KeyedCollection<qint32> shapes;
    const QStringList keys = {u"A1t10mStrt.s"_s,  u"a1t10mstrt.s.s"_s,
                              u"\u212Aelvin.s"_s, u"Stra\u00dfe.s"_s,
                              u"\u00c9cole.s"_s,  u"x"_s,
                              u" blank .s"_s,     u""_s};
    for (qsizetype i = 0; i < keys.size(); ++i)
        shapes.add(keys[i], qint32(i));
    const NameIndex index = NameIndex::of(shapes);
    const QString& name = GetParam().lookedUp;
    const std::optional<qint32> expected = shapes.item(name);
    EXPECT_EQ(index.find(name), expected ? qsizetype(*expected) : -1);
}

// The rows carry no expected result, since the collection supplies it. Shorter and Longer guard
// against matching a mere beginning of a key, and the sharp s must not be taken for a double s.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameIndexLookup,
    testing::Values(NameLookupCase{"Exact", u"A1t10mStrt.s"_s},
                    NameLookupCase{"OtherCase", u"a1T10MSTRT.S"_s},
                    NameLookupCase{"Longer", u"A1t10mStrt.s.S"_s},
                    NameLookupCase{"Shorter", u"A1t10mStrt"_s}, NameLookupCase{"Absent", u"b.s"_s},
                    // The Kelvin sign folds onto an ASCII k, and an ASCII name finds it.
                    NameLookupCase{"AsciiFindsFoldedSign", u"kelvin.S"_s},
                    NameLookupCase{"SignFindsItself", u"\u212Aelvin.s"_s},
                    NameLookupCase{"SharpS", u"STRA\u00dfE.S"_s},
                    NameLookupCase{"SharpSNotDoubleS", u"strasse.s"_s},
                    NameLookupCase{"AccentOtherCase", u"\u00e9COLE.s"_s},
                    NameLookupCase{"OneLetter", u"X"_s}, NameLookupCase{"Blanks", u" BLANK .s"_s},
                    NameLookupCase{"Empty", u""_s}),
    [](const testing::TestParamInfo<NameLookupCase>& info) { return info.param.name; });

TEST(NameIndex, AgreesWithTheCollectionOnManyNames) {
    // The fixed seed gives the same names in every run, so a disagreement can be reproduced.
    std::mt19937 random(5);
    // The long s U+017F folds to s and the Kelvin sign U+212A to k. With so few letters and at
    // most six per name, many names coincide or differ only in case.
    const QString letters = u"aAbBsS.\u017f\u212a_1"_s;
    const auto randomName = [&] {
        QString name;
        const int length = 1 + int(random() % 6);
        for (int i = 0; i < length; ++i)
            name += letters[qsizetype(random() % letters.size())];
        return name;
    };
    KeyedCollection<qint32> shapes;
    for (int i = 0; i < 3000; ++i)
        shapes.add(randomName(), i);
    const NameIndex index = NameIndex::of(shapes);
    for (int i = 0; i < 20000; ++i) {
        const QString name = randomName();
        const std::optional<qint32> item = shapes.item(name);
        const qsizetype found = index.find(name);
        ASSERT_EQ(found >= 0, item.has_value()) << name.toStdString();
        if (item) {
            // Names repeat here, so the number added with a name need not be its position. The
            // entry at the found position is compared by its value instead.
            ASSERT_EQ(shapes.entries()[found].second, *item) << name.toStdString();
        }
    }
}

// Covers an index never filled and one built from an empty collection. The empty name is not found
// here, although it can be a key like any other, as in the lookup cases above.
TEST(NameIndex, EmptyFindsNothing) {
    EXPECT_EQ(NameIndex().find(u"a.s"), -1);
    EXPECT_EQ(NameIndex::of(KeyedCollection<qint32>()).find(u""), -1);
}

} // namespace
} // namespace velmar

/*
 * Tests for the conversion that moves the section and shape indices of a local track file so that
 * they start at reserved counts. Two tables drive two parameterised tests: one holds inputs that
 * convert, with the exact offsets, log lines and text expected, the other inputs that must fail
 * without offsets or text. Each table entry becomes its own test, named after its first field. A
 * last test builds a large input and its expected output side by side, moving the numbers by known
 * amounts and copying the rest, and compares the whole text.
 */
#include "convert/local_track_sections.h"

#include "support/fixture.h"
#include "support/log.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::sameText;

// A local file as the simulator writes it: header line, CR LF line ends.
QString localFile(const QString& body) {
    // The header goes in front unconverted and just the body passes through crlf, so the tables
    // can write their bodies with plain \n. Inputs and expected outputs both come from here, which
    // means a conversion has to hand the header back unchanged to match.
    return test::localHeader + test::crlf(body);
}

// Entries are filled in by position, so the field order is part of the tables. Four qint32 values
// stand in a row: reserved sections, reserved shapes, section offset, shape offset. Swapping two
// of them still compiles and just changes what the case demands.
struct ConversionCase {
    // Becomes the last part of the test name, so it must be unique within its table and hold
    // nothing but letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QString input;
    // The index the first section entry is to end up with. With 120 here and a first entry of 100,
    // every section index moves by 20, so a later entry of 98 becomes 118 and not 120.
    qint32 reservedSections;
    qint32 reservedShapes;
    // Reserved count less the first index, as a whole number, with halves going to the even side.
    // For 121 and a first index of 100.5 the difference is 20.5, which gives 20. The entry then
    // reads 120.5, while the log line still names 121.
    qint32 sectionOffset;
    // Taken from the first path after the SectionIdx header and applied to the later ones: 130
    // with 150 reserved gives 20, so a second path at 200 becomes 220. It stays 0 when there is no
    // path at all, whatever the reserved count.
    qint32 shapeOffset;
    // In order: the section change, the shape change, the total. A change line is absent when its
    // offset is 0. The total repeats the number after SectionIdx and does not count paths, so a
    // header of 7 with no path below it still gives 7.
    QStringList logLines;
    // Empty when both offsets are 0, as nothing has to be rewritten. One offset other than 0 is
    // enough for a text, and then section entries are written anew even if their numbers stay:
    // several blanks before 40000 shrink to one.
    std::optional<QString> output;
    // GoogleTest finds this through the argument's type and uses it when it prints the parameter.
    // A failure then shows the case name in place of a raw dump of the object.
    friend void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state of its own. It ties the parameter type to the suite name, which TEST_P and the
// instantiation below must both repeat.
class ConvertLocalTrackSections : public testing::TestWithParam<ConversionCase> {};

// The checks before the output are non-fatal, so a single run reports a wrong flag, offset and log
// together.
TEST_P(ConvertLocalTrackSections, RenumbersByteExact) {
    const ConversionCase& c = GetParam();
    const LocalConversion result =
        convertLocalTrackSections(c.input, c.reservedSections, c.reservedShapes);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.sectionOffset, c.sectionOffset);
    EXPECT_EQ(result.shapeOffset, c.shapeOffset);
    // Compares the whole list, so an extra line, a missing one or a different order fails as well
    // as a wrong wording.
    EXPECT_EQ(result.logLines, c.logLines);
    // Has to be fatal: the comparison below dereferences result.output whenever the case expects a
    // text, and that must not happen on an empty optional.
    ASSERT_EQ(result.output.has_value(), c.output.has_value());
    // Cases that expect no output are done here, since the line above has already shown that the
    // result is empty too.
    if (c.output) {
        EXPECT_TRUE(sameText(*result.output, *c.output));
    }
}

// Paths come out in one form, "( shape count sections )", whatever tabs or line breaks stood
// between the values; the count is copied as written, so 02 stays 02. Keywords match in any letter
// case and inside longer words, as in XSectionCurveX. Paths before the SectionIdx header stay as
// they are. Indices below zero move like the others: -30 and -5 plus 20 give -10 and 15. The
// number in the header is read from a limited stretch after the bracket, so 34 placed at its end
// is read as 3.
INSTANTIATE_TEST_SUITE_P(
    Offsets, ConvertLocalTrackSections,
    testing::Values(
        ConversionCase{"SectionOffsetMovesEveryIndexInEntriesAndPaths",
                       localFile(u"_INFO ( local sections )\n"
                                 "TrackSections ( 40012\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 100 5 0 )\n"
                                 "\tTrackSection ( SectionCurve ( 1 ) 98 -0.25 100 )\n"
                                 ")\n"
                                 "SectionIdx ( 3\n"
                                 "\tTrackPath ( 40000 2 100 98 )\n"
                                 ")\n"_s),
                       120,
                       40000,
                       20,
                       0,
                       {u"SectionIdx changed:  100 ->  120"_s, u"Total of  3 dynamic tracks"_s},
                       localFile(u"_INFO ( local sections )\n"
                                 "TrackSections ( 40012\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 120 5 0 )\n"
                                 "\tTrackSection ( SectionCurve ( 1 ) 118 -0.25 100 )\n"
                                 ")\n"
                                 "SectionIdx ( 3\n"
                                 "\tTrackPath ( 40000 2 120 118 )\n"
                                 ")\n"_s)},
        ConversionCase{"ShapeOffsetComesFromTheFirstPathOnly",
                       localFile(u"TrackSections ( 2\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 100 5 0 )\n"
                                 ")\n"
                                 "SectionIdx ( 2\n"
                                 "\tTrackPath ( 130 2 100 101 )\n"
                                 "\tTrackPath ( 200 1 102 )\n"
                                 ")\n"_s),
                       120,
                       150,
                       20,
                       20,
                       {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s,
                        u"Total of  2 dynamic tracks"_s},
                       localFile(u"TrackSections ( 2\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 120 5 0 )\n"
                                 ")\n"
                                 "SectionIdx ( 2\n"
                                 "\tTrackPath ( 150 2 120 121 )\n"
                                 "\tTrackPath ( 220 1 122 )\n"
                                 ")\n"_s)},
        ConversionCase{"FirstIndicesAlreadyAtTheReservedCounts",
                       localFile(u"TrackSections ( 40002\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 40000 5 0 )\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 39990 5 0 )\n"
                                 ")\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 40000 1 40000 )\n"
                                 ")\n"_s),
                       40000,
                       40000,
                       0,
                       0,
                       {u"Total of  1 dynamic tracks"_s},
                       std::nullopt},
        ConversionCase{"OnlyShapeOffsetRewritesEntriesWithOneBlank",
                       localFile(u"TrackSections ( 40002\n"
                                 "\tTrackSection ( SectionCurve ( 0 )    40000 5 0 )\n"
                                 "\tTrackSection ( SectionCurve ( 1 ) 40001  -0.25 100 )\n"
                                 ")\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 39000 2 40000 40001 )\n"
                                 ")\n"_s),
                       40000,
                       40000,
                       0,
                       1000,
                       {u"ShapeIdx changed:  39000 ->  40000"_s, u"Total of  1 dynamic tracks"_s},
                       localFile(u"TrackSections ( 40002\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 40000 5 0 )\n"
                                 "\tTrackSection ( SectionCurve ( 1 ) 40001  -0.25 100 )\n"
                                 ")\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 40000 2 40000 40001 )\n"
                                 ")\n"_s)},
        ConversionCase{"SectionsWithoutAnyPath",
                       localFile(u"TrackSections ( 2\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 10 5 0 )\n"
                                 ")\n"
                                 "SectionIdx ( 7\n"
                                 ")\n"_s),
                       40000,
                       40000,
                       39990,
                       0,
                       {u"SectionIdx changed:  10 ->  40000"_s, u"Total of  7 dynamic tracks"_s},
                       localFile(u"TrackSections ( 2\n"
                                 "\tTrackSection ( SectionCurve ( 0 ) 40000 5 0 )\n"
                                 ")\n"
                                 "SectionIdx ( 7\n"
                                 ")\n"_s)},
        ConversionCase{"KeywordsInLowerAndMixedCase",
                       localFile(u"trackSections ( 2\n"
                                 "\tsectioncurve ( 0 ) 100 5 0\n"
                                 "\tSECTIONCURVE ( 1 ) 101 0.1 50\n"
                                 "sectionIDX ( 1\n"
                                 "\ttrackpath ( 130 2 100 101 )\n"
                                 ")\n"_s),
                       120,
                       150,
                       20,
                       20,
                       {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s,
                        u"Total of  1 dynamic tracks"_s},
                       localFile(u"trackSections ( 2\n"
                                 "\tsectioncurve ( 0 ) 120 5 0\n"
                                 "\tSECTIONCURVE ( 1 ) 121 0.1 50\n"
                                 "sectionIDX ( 1\n"
                                 "\ttrackpath ( 150 2 120 121 )\n"
                                 ")\n"_s)},
        ConversionCase{"OneDigitIndexAndIndexRightAfterTheBracket",
                       localFile(u"SectionCurve ( 0 ) 5 10 0\n"
                                 "SectionCurve ( 1 )6 -0.25 100\n"
                                 "SectionIdx ( 1\n"
                                 "TrackPath ( 3 2 5 6 )\n"_s),
                       7,
                       3,
                       2,
                       0,
                       {u"SectionIdx changed:  5 ->  7"_s, u"Total of  1 dynamic tracks"_s},
                       localFile(u"SectionCurve ( 0 ) 7 10 0\n"
                                 "SectionCurve ( 1 ) 8 -0.25 100\n"
                                 "SectionIdx ( 1\n"
                                 "TrackPath ( 3 2 7 8 )\n"_s)},
        ConversionCase{"PathSpacingComesOutInOneForm",
                       localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                                 "SectionIdx ( 4\n"
                                 "\tTrackPath (\t130  2\t100 101\t)\n"
                                 "\tTrackPath (131 02 102)\n"
                                 "\tTrackPath (  132   0  )\n"
                                 "\tTrackPath (\n\t\t133 1\n\t\t103\n\t)\n"_s),
                       120,
                       150,
                       20,
                       20,
                       {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s,
                        u"Total of  4 dynamic tracks"_s},
                       localFile(u"SectionCurve ( 0 ) 120 5 0\n"
                                 "SectionIdx ( 4\n"
                                 "\tTrackPath ( 150 2 120 121 )\n"
                                 "\tTrackPath ( 151 02 122 )\n"
                                 "\tTrackPath ( 152 0 )\n"
                                 "\tTrackPath ( 153 1 123 )\n"_s)},
        ConversionCase{"ValuesBelowZero",
                       localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 130 2 -30 -5 )\n"_s),
                       120,
                       130,
                       20,
                       0,
                       {u"SectionIdx changed:  100 ->  120"_s, u"Total of  1 dynamic tracks"_s},
                       localFile(u"SectionCurve ( 0 ) 120 5 0\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 130 2 -10 15 )\n"_s)},
        ConversionCase{"FractionalIndexRoundsTheOffsetHalfToEven",
                       localFile(u"SectionCurve ( 0 ) 100.5 5 0\n"
                                 "SectionCurve ( 0 ) 101 5 0\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 130.5 1 101 )\n"_s),
                       121,
                       151,
                       20,
                       20,
                       {u"SectionIdx changed:  100.5 ->  121"_s,
                        u"ShapeIdx changed:  130.5 ->  151"_s, u"Total of  1 dynamic tracks"_s},
                       localFile(u"SectionCurve ( 0 ) 120.5 5 0\n"
                                 "SectionCurve ( 0 ) 121 5 0\n"
                                 "SectionIdx ( 1\n"
                                 "\tTrackPath ( 150.5 1 121 )\n"_s)},
        ConversionCase{"PathCountReadFromTheTwentyCharactersAfterTheBracket",
                       localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                                 "SectionIdx (                   34 )\n"_s),
                       100,
                       150,
                       0,
                       0,
                       {u"Total of  3 dynamic tracks"_s},
                       std::nullopt},
        ConversionCase{"KeywordsInsideLongerWordsAndPathsBeforeTheHeaderIgnored",
                       localFile(u"_INFO ( TrackPath ( 1 2 3 ) )\n"
                                 "XSectionCurveX ( 0 ) 100 5 0\n"
                                 "SectionIdxs ( 4 )\n"
                                 "TrackPaths ( 130 1 100 )\n"_s),
                       120,
                       130,
                       20,
                       0,
                       {u"SectionIdx changed:  100 ->  120"_s, u"Total of  4 dynamic tracks"_s},
                       localFile(u"_INFO ( TrackPath ( 1 2 3 ) )\n"
                                 "XSectionCurveX ( 0 ) 120 5 0\n"
                                 "SectionIdxs ( 4 )\n"
                                 "TrackPaths ( 130 1 120 )\n"_s)}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Has no fields for offsets or output, because every failure must give the same: 0, 0 and no text.
// What differs from case to case is the log.
struct FailureCase {
    const char* name;
    QString input;
    // Where this equals the first index, as with 100 and 100, the section offset is 0 and no
    // change line is logged. Those cases show that broken input fails even when the sections need
    // no move.
    qint32 reservedSections;
    qint32 reservedShapes;
    // Lines logged before the fault was met, which stay in the result. If the second path is bad,
    // both change lines are kept, since the first path had already settled the shape offset. No
    // case here expects the total line.
    QStringList logLinesKept;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// A suite apart from the one for successful conversions, since a fixture takes one parameter type
// and the two tables differ in theirs.
class LocalTrackSectionsFailure : public testing::TestWithParam<FailureCase> {};

// Failure is all or nothing for the numbers and the text, but not for the log.
TEST_P(LocalTrackSectionsFailure, GivesNoOffsetsAndNoOutput) {
    const FailureCase& c = GetParam();
    const LocalConversion result =
        convertLocalTrackSections(c.input, c.reservedSections, c.reservedShapes);
    EXPECT_TRUE(result.failed);
    // Must be 0 even if an offset had been found and logged before the fault. With "100 ->  120"
    // in the log, the 20 still must not reach the caller.
    EXPECT_EQ(result.sectionOffset, 0);
    EXPECT_EQ(result.shapeOffset, 0);
    EXPECT_EQ(result.logLines, c.logLinesKept);
    // No half-converted text may come out, even when the fault lies in the last path.
    EXPECT_FALSE(result.output.has_value());
}

// The range cases fail at different points. An offset can be too large: 2000 - (-2147483000) is
// 2147485000, above the 32-bit limit of 2147483647. An index can fit before the move and not after
// it: 2147483640 + 20 is 2147483660. Others do not fit to begin with, such as 4294967295. The
// remaining cases break the structure: a missing bracket, a missing value, a tab where a blank has
// to follow the index, or a SectionIdx that stands before the last section entry.
INSTANTIATE_TEST_SUITE_P(
    Causes, LocalTrackSectionsFailure,
    testing::Values(
        FailureCase{"NoSectionIdxAfterRenumberedSections",
                    localFile(u"TrackSections ( 1\n"
                              "\tTrackSection ( SectionCurve ( 0 ) 100 5 0 )\n"
                              ")\n"
                              "\tTrackPath ( 130 1 100 )\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"SectionIdxOnlyBeforeTheLastSection",
                    localFile(u"SectionIdx ( 1\n"
                              "SectionCurve ( 0 ) 100 5 0\n"_s),
                    100,
                    150,
                    {}},
        FailureCase{"NoBracketAfterSectionIdx",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\nSectionIdx 1\n"_s),
                    100,
                    150,
                    {}},
        FailureCase{"SectionCurveWithoutClosingBracket",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\nSectionCurve ( 0 100 5 0\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"NoDigitAfterTheCurveFlag", localFile(u"SectionCurve ( 0 )"_s), 120, 150, {}},
        FailureCase{"NoBlankAfterTheSectionIndex",
                    localFile(u"SectionCurve\t(\t0\t)\t100\t5\t0\nSectionIdx\t(\t1\t)\n"_s),
                    120,
                    150,
                    {}},
        FailureCase{"SectionOffsetBeyondThirtyTwoBits",
                    localFile(u"SectionCurve ( 0 ) 4294967295 5 0\nSectionIdx ( 0\n)\n"_s),
                    40000,
                    40000,
                    {}},
        FailureCase{"ShapeOffsetBeyondThirtyTwoBits",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 1\n"
                              "\tTrackPath ( -2147483000 1 100 )\n"_s),
                    120,
                    2000,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        // An index past 32 bits or past any double would come out as a rounded number or "inf".
        FailureCase{"SectionIndexBeyondEveryDouble",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\nSectionCurve ( 0 ) 1e400 5 0\n"
                              "SectionIdx ( 0\n)\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"SectionIndexRunningOnPastABlankIntoAnExponent",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\nSectionCurve ( 0 ) 1.01E4\t10 5 0\n"
                              "SectionIdx ( 0\n)\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"SectionIndexOfTwentyDigits",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionCurve ( 0 ) 99999999999999999999 5 0\n"
                              "SectionIdx ( 0\n)\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"SectionIndexMovedPastThirtyTwoBits",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionCurve ( 0 ) 2147483640 5 0\n"
                              "SectionIdx ( 0\n)\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"PathShapeBeyondThirtyTwoBits",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 2\n"
                              "\tTrackPath ( 130 1 100 )\n"
                              "\tTrackPath ( 4294967295 1 100 )\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s}},
        FailureCase{"PathSectionBeyondThirtyTwoBits",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 1\n"
                              "\tTrackPath ( 130 2 100 4294967295 )\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s}},
        FailureCase{"NoBracketAfterTrackPath",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 2\n"
                              "\tTrackPath ( 130 1 100 )\n"
                              "\tTrackPath 131 1 101\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s, u"ShapeIdx changed:  130 ->  150"_s}},
        FailureCase{"NoClosingBracketAfterAPath",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 1\n"
                              "\tTrackPath ( 130 1 100\n"_s),
                    120,
                    150,
                    {u"SectionIdx changed:  100 ->  120"_s}},
        FailureCase{"PathWithoutASecondValue",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 1\n"
                              "\tTrackPath ( 130 )\n"_s),
                    100,
                    150,
                    {}},
        FailureCase{"EmptyPath",
                    localFile(u"SectionCurve ( 0 ) 100 5 0\n"
                              "SectionIdx ( 1\n"
                              "\tTrackPath ( \t )\n"_s),
                    100,
                    150,
                    {}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A file the size of a large route: every index moves, and every character in between stays.
TEST(ConvertLocalTrackSectionsAtScale, RenumbersEveryEntryOfALargeFile) {
    constexpr int sections = 60000;
    // Half of the sections, as each path names two. The 30000 paths thus refer to each of the
    // 60000 sections exactly once; change one constant and the other has to follow.
    constexpr int paths = 30000;
    constexpr int firstSection = 40000;
    constexpr int firstShape = 41000;
    // Gives an offset of 12, and makes some numbers grow: from i = 59988 on, five digits in the
    // input become six in the output (99988 becomes 100000). The text after those entries has to
    // shift without loss.
    constexpr int reservedSections = 40012;
    // Lies below firstShape, so the shape offset is negative: 40500 - 41000 = -500. The last path
    // goes from 70999 to 70499.
    constexpr int reservedShapes = 40500;

    // Both texts grow step by step from the same header. Whatever is added to one must be matched
    // in the other, or the final comparison fails for a reason that has nothing to do with the
    // conversion.
    QString input = test::localHeader;
    QString expected = test::localHeader;
    // For text that has to come through untouched. Numbers that move are added to the two strings
    // separately.
    const auto both = [&](const QString& text) {
        input += text;
        expected += text;
    };
    // The number after TrackSections, 100012 here, is the same on both sides because the
    // conversion does not move it. Line ends are spelled out as \r\n since this text does not go
    // through localFile.
    both(u"TrackSections ( %1\r\n"_s.arg(reservedSections + sections));
    for (int i = 0; i < sections; ++i) {
        // Even entries have curve flag 0 and odd ones flag 1, each with its own tail. Neighbouring
        // entries therefore differ in the text around the index, and a tail copied from the wrong
        // entry would show.
        const QString curve = i % 2 ? u"\tTrackSection ( SectionCurve ( 1 ) "_s
                                    : u"\tTrackSection ( SectionCurve ( 0 ) "_s;
        const QString tail = i % 2 ? u" -0.25 100 )\r\n"_s : u" 10 0 )\r\n"_s;
        // The index runs from 40000 to 99999 in the input and from 40012 to 100011 in the expected
        // text, always 12 apart.
        input += curve + QString::number(firstSection + i) + tail;
        expected += curve + QString::number(reservedSections + i) + tail;
    }
    // This number comes back in the total line checked at the end. It agrees with the loop below,
    // though the conversion reads it from here and does not count.
    both(u")\r\nSectionIdx ( %1\r\n"_s.arg(paths));
    for (int i = 0; i < paths; ++i) {
        // Path i takes sections 2i and 2i + 1, so path 0 has 0 and 1, and path 29999 has 59998 and
        // 59999, the last two entries.
        const int a = 2 * i;
        const int b = 2 * i + 1;
        // Each arg call fills the lowest marker still left, so the order of the calls decides
        // which number lands where: shape first, then the two sections. The fixed 2 is the number
        // of sections in the path and does not move.
        input += u"\tTrackPath ( %1 2 %2 %3 )\r\n"_s.arg(firstShape + i)
                     .arg(firstSection + a)
                     .arg(firstSection + b);
        // Same layout with the reserved starts in place of the first ones. Path 0 turns from
        // "41000 2 40000 40001" into "40500 2 40012 40013".
        expected += u"\tTrackPath ( %1 2 %2 %3 )\r\n"_s.arg(reservedShapes + i)
                        .arg(reservedSections + a)
                        .arg(reservedSections + b);
    }
    both(u")\r\n"_s);

    const LocalConversion result =
        convertLocalTrackSections(input, reservedSections, reservedShapes);
    // Fatal, because after a failure the offsets, log and output checks would only repeat the same
    // news.
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(result.sectionOffset, reservedSections - firstSection);
    EXPECT_EQ(result.shapeOffset, reservedShapes - firstShape);
    // Both offsets differ from 0, so both change lines come before the total.
    EXPECT_EQ(result.logLines.size(), 3);
    // value(2) gives an empty string if the list is too short, where indexing would be out of
    // range. That matters because the size check above does not stop the test.
    EXPECT_EQ(result.logLines.value(2), u"Total of  30000 dynamic tracks"_s);
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(result.output.has_value());
    EXPECT_TRUE(sameText(*result.output, expected));
}

} // namespace
} // namespace velmar

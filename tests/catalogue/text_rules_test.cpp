/*
 * Fixes the exact results of the functions that search, trim, read and write catalogue text,
 * mostly as small tables of input and expected output. Some functions check each other: text from
 * numberText goes back through readNumber, and appendNumberText must add exactly what numberText
 * returns. The case-insensitive search is also held against Qt's own indexOf on pseudo-random
 * texts. The tests share no state, so they can run in any order.
 */
#include "catalogue/text_rules.h"

#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <limits>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

// The start index is inclusive: searching "abcabc" for "ABC" from 1 passes over the match at 0 and
// finds 3, and from 3 it still finds 3. A start equal to the length gives -1.
TEST(IndexOfText, IgnoresLetterCaseAndWordBoundaries) {
    EXPECT_EQ(indexOfText(u"TrackShapes ( 5", u"trackshape"), 0);
    EXPECT_EQ(indexOfText(u"a FileName ( x )", u"Name"), 6);
    EXPECT_EQ(indexOfText(u"abcabc", u"ABC", 1), 3);
    EXPECT_EQ(indexOfText(u"abcabc", u"ABC", 3), 3);
    EXPECT_EQ(indexOfText(u"abc", u"x"), -1);
    EXPECT_EQ(indexOfText(u"abc", u"a", 3), -1);
    EXPECT_EQ(indexOfText(u"abc", u"a", -1), -1);
}

// The result begins one past the index, so the -1 of a failed search becomes 0 and yields the
// whole text. In "a ( 5" the bracket is at 2 and the rest starts at 3.
TEST(TextAfter, IsTheTextPastTheIndexAndAllOfItForNothingFound) {
    EXPECT_EQ(textAfter(u"a ( 5", 2), u" 5");
    EXPECT_EQ(textAfter(u"a ( 5", -1), u"a ( 5");
    EXPECT_EQ(textAfter(u"a (", 2), QStringView());
    EXPECT_EQ(textAfter(u"", -1), QStringView());
}

TEST(HexDigitValue, ReadsEitherLetterCaseAndNothingElse) {
    EXPECT_EQ(hexDigitValue(u'0'), 0);
    EXPECT_EQ(hexDigitValue(u'9'), 9);
    EXPECT_EQ(hexDigitValue(u'a'), 10);
    EXPECT_EQ(hexDigitValue(u'F'), 15);
    EXPECT_EQ(hexDigitValue(u'g'), -1);
    EXPECT_EQ(hexDigitValue(u'/'), -1);
    EXPECT_EQ(hexDigitValue(u':'), -1);
    EXPECT_EQ(hexDigitValue(char16_t(0xFF10)), -1); // a full-width zero is no digit here
}

struct NumberCase {
    const char* name;
    QString text;
    double value;
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text.toStdString(); }
};

class ReadNumber : public testing::TestWithParam<NumberCase> {};

// EXPECT_EQ compares doubles without tolerance, so the decimal conversion has to give exactly the
// double that the case's literal stands for.
TEST_P(ReadNumber, ReadsTheLeadingNumber) {
    EXPECT_EQ(readNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumber,
    testing::Values(
        NumberCase{"Plain", u"40000"_s, 40000}, NumberCase{"BlankFourZeroCrLf", u" 40\r\n"_s, 40},
        NumberCase{"BlankInsideDigits", u"1 2)"_s, 12},
        NumberCase{"TabsAndLineFeedsSkipped", u"\t\n 7\t\n8"_s, 78},
        NumberCase{"CarriageReturnEnds", u"1\r2"_s, 1}, NumberCase{"BracketAlone", u")"_s, 0},
        NumberCase{"Empty", u""_s, 0}, NumberCase{"Negative", u" -0.25 )"_s, -0.25},
        NumberCase{"LaterGroupJoinsTheFraction", u"-0.25 100"_s, -0.251},
        NumberCase{"PlusSign", u"+5"_s, 5}, NumberCase{"SignAlone", u"- x"_s, 0},
        NumberCase{"PointFirst", u".5"_s, 0.5}, NumberCase{"Exponent", u"1.5E3"_s, 1500},
        NumberCase{"DExponent", u"2d-2"_s, 0.02}, NumberCase{"ExponentWithoutDigits", u"3e)"_s, 3},
        NumberCase{"Denormal", u"5.19882e-43"_s, 5.19882e-43},
        NumberCase{"Unsigned32", u"4294967295\r\n0"_s, 4294967295.0},
        NumberCase{"Hexadecimal", u"&H1f"_s, 31}, NumberCase{"Octal", u"&o17"_s, 15},
        NumberCase{"AmpersandAlone", u"&X1"_s, 0},
        NumberCase{"Huge", u"1e400"_s, std::numeric_limits<double>::infinity()},
        NumberCase{"Tiny", u"1e-400"_s, 0}, NumberCase{"WholeBeforeBracket", u" 40001 )"_s, 40001},
        NumberCase{"BlankBeforePoint", u"12 .5"_s, 12.5},
        NumberCase{"BlankBeforeExponent", u"12 e2"_s, 1200},
        NumberCase{"SignThenBlank", u"- 7"_s, -7},
        NumberCase{"FifteenDigits", u"123456789012345"_s, 123456789012345.0},
        // Beyond a double's exact whole numbers the decimal rounds to the even neighbour.
        NumberCase{"SixteenDigits", u"9007199254740993"_s, 9007199254740992.0},
        NumberCase{"LeadingZerosBeyondFifteen", u"0000000000000000042"_s, 42}),
    [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST(ToInt32, RoundsHalvesToEvenAndRefusesOverflow) {
    EXPECT_EQ(toInt32(2.5), 2);
    EXPECT_EQ(toInt32(3.5), 4);
    EXPECT_EQ(toInt32(-2.5), -2);
    // The range check has to follow the rounding. 2147483647.4 rounds down to the largest value,
    // and the tie -2147483648.5 goes to the even -2147483648, which still fits. The tie
    // 2147483647.5 goes to the even 2147483648, one too many, and is refused.
    EXPECT_EQ(toInt32(2147483647.4), 2147483647);
    EXPECT_EQ(toInt32(-2147483648.5), std::numeric_limits<qint32>::min());
    EXPECT_EQ(toInt32(2147483647.5), std::nullopt);
    EXPECT_EQ(toInt32(4294967295.0), std::nullopt);
    EXPECT_EQ(toInt32(std::nan("")), std::nullopt);
}

TEST(NumberText, BlankBeforeNonNegativeMinusBeforeNegative) {
    EXPECT_EQ(numberText(0), u" 0"_s);
    EXPECT_EQ(numberText(-0.0), u" 0"_s);
    EXPECT_EQ(numberText(-7), u"-7"_s);
    EXPECT_EQ(numberText(40000), u" 40000"_s);
    EXPECT_EQ(numberText(4294967295.0), u" 4294967295"_s);
    EXPECT_EQ(numberText(1e20), u" 100000000000000000000"_s);
    EXPECT_EQ(numberText(-0.25), u"-0.25"_s);
    EXPECT_EQ(numberText(2.5), u" 2.5"_s);
    // The sum is 0.30000000000000004, not 0.3, so the text needs 17 significant digits for
    // readNumber to return the same double. The leading blank does no harm, since readNumber skips
    // it.
    EXPECT_EQ(readNumber(numberText(0.1 + 0.2)), 0.1 + 0.2);
}

// Comparing the texts rather than the numbers lets NaN take part, which as a double would not
// equal itself.
TEST(AppendNumberText, AppendsWhatNumberTextGives) {
    const double values[] = {0,
                             -0.0,
                             7,
                             -7,
                             40000,
                             4294967295.0,
                             -2147483648.0,
                             123456789012345678.0,
                             1e18,
                             -1e18,
                             1e20,
                             -0.25,
                             2.5,
                             1e-7,
                             5e-324,
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan("")};
    for (const double value : values) {
        QString text = u"id:"_s;
        appendNumberText(text, value);
        EXPECT_EQ(text, u"id:"_s + numberText(value)) << value;
    }
}

// Quotes go wherever they stand, also inside a name, but only spaces are cut from the ends:
// "\tname " keeps its tab and loses its last character.
TEST(QuotedName, RemovesQuotesAndOuterBlanksOnly) {
    EXPECT_EQ(quotedName(u" \"Hollow Creek\" "), u"Hollow Creek"_s);
    EXPECT_EQ(quotedName(u"a\"b\"c.s"), u"abc.s"_s);
    EXPECT_EQ(quotedName(u"\tname "), u"\tname"_s);
    EXPECT_EQ(quotedName(u"   "), QString());
}

TEST(TrimBlanks, KeepsTabsAndLineBreaks) {
    EXPECT_EQ(trimBlanks(u"  a b  "), u"a b");
    EXPECT_EQ(trimBlanks(u"\r\n a \t"), u"\r\n a \t");
}

struct CommentCase {
    const char* name;
    QString text;
    std::optional<QString> result;
    friend void PrintTo(const CommentCase& c, std::ostream* os) { *os << c.text.toStdString(); }
};

class RemoveCommentBlocks : public testing::TestWithParam<CommentCase> {};

TEST_P(RemoveCommentBlocks, RemovesWholeBlocks) {
    EXPECT_EQ(removeCommentBlocks(GetParam().text), GetParam().result);
}

// A block runs from the keyword, even in the middle of a word, to the bracket that brings the
// depth back to 0. In "a_INFO ( b ( c ) d )e" the depth goes 1, 2, 1, 0, which leaves "ae". Quotes
// do not shield a bracket, so the quoted one needs a closing bracket of its own. A block without
// an end gives nothing at all instead of a partly cleaned text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveCommentBlocks,
    testing::Values(CommentCase{"NoBlocks", u"a ( b )"_s, u"a ( b )"_s},
                    CommentCase{"LowerCaseKeyword", u"x _skip ( c ) y"_s, u"x  y"_s},
                    CommentCase{"NestedBracketsCounted", u"a_INFO ( b ( c ) d )e"_s, u"ae"_s},
                    CommentCase{"TextBeforeBracketGoes", u"1_SKIP junk ( 2 ) 3"_s, u"1 3"_s},
                    CommentCase{"QuotedBracketsCount", u"_INFO ( \"(\" ) ) z"_s, u" z"_s},
                    CommentCase{"SkipInsideInfo", u"a _INFO ( b _SKIP ( ) ) c"_s, u"a  c"_s},
                    CommentCase{"InfoOnly", u"_INFO ( x )\r\nTrackShapes"_s, u"\r\nTrackShapes"_s},
                    CommentCase{"Several", u"_SKIP(1)a_SKIP(2)b"_s, u"ab"_s},
                    CommentCase{"NotClosed", u"a _INFO ( b ( c )"_s, std::nullopt},
                    CommentCase{"NoBracketAfterKeyword", u"a _SKIP b"_s, std::nullopt}),
    [](const testing::TestParamInfo<CommentCase>& info) { return info.param.name; });

TEST(HasSuffixUpper, MatchesAnyLetterCase) {
    EXPECT_TRUE(hasSuffixUpper(u"route.trk", u".TRK"));
    EXPECT_TRUE(hasSuffixUpper(u"Route.Trk", u".TRK"));
    EXPECT_TRUE(hasSuffixUpper(u"w-1+1.w", u".W"));
    EXPECT_FALSE(hasSuffixUpper(u"w-1+1.ws", u".W"));
    EXPECT_FALSE(hasSuffixUpper(u"w", u".W"));
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

// The fast search must find exactly what Qt's case-insensitive search finds, also where
// characters outside ASCII fold onto ASCII letters (KELVIN SIGN onto k, LONG S onto s).
// The keyword search tests only these two characters beyond ASCII against ASCII letters.
TEST(IndexOfText, OnlyTheLongSAndTheKelvinSignFoldOntoAscii) {
    QList<char16_t> ontoAscii;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (QChar::toCaseFolded(c) < 0x80)
            ontoAscii.append(char16_t(c));
    }
    EXPECT_EQ(ontoAscii, QList<char16_t>({0x017F, 0x212A}));
    const QString text = u"Tra\u017ftrac\u212aobj \u017fectioncurve dyntrac\u212a"_s;
    EXPECT_EQ(indexOfText(text, u"SectionCurve"), 13);
    EXPECT_EQ(indexOfText(text, u"Dyntrack"), 26);
    EXPECT_EQ(indexOfText(text, u"TRACK"), text.indexOf(u"TRACK", 0, Qt::CaseInsensitive));
}

TEST(IndexOfText, AgreesWithQtOnRandomTexts) {
    // Mostly characters that cannot start a keyword, so that long runs are skipped in blocks.
    const char16_t alphabet[] = {u'k',   u'K',   u's',   u'S',   u'_',   u'(', u' ', u'\r',
                                 0x212A, 0x017F, 0x0130, 0x00E9, 0xD800, u'x', u'.', u'.',
                                 u'.',   u'.',   u'1',   u'1',   u'1',   u'1', u'1', u'1',
                                 u'1',   u'1',   u'1',   u'1',   u'1',   u'1'};
    // There are seven keywords and every eighth round is a long one. As 7 and 8 share no factor,
    // each keyword meets long texts too.
    const QStringView keywords[] = {u"ks", u"Sk_", u"(", u"s", u"kSKs", u"_sk(x", u"s1.kK_(x"};
    quint32 seed = 12345;
    // The fixed seed gives the same texts on every run, so a failure can be repeated. Callers
    // shift by 16 because the low bits of such a generator repeat after short periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 8000; ++round) {
        QString text;
        // Long enough for several blocks of sixteen and thirty-two, and for keywords across
        // their ends.
        const int length = int(next() >> 16) % (round % 8 == 0 ? 1500 : 120);
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[(next() >> 16) % std::size(alphabet)]);
        const QStringView keyword = keywords[round % std::size(keywords)];
        // An empty text needs its own branch, as the remainder by a length of 0 is undefined.
        const qsizetype from = length == 0 ? 0 : qsizetype(next() >> 16) % length;
        ASSERT_EQ(indexOfText(text, keyword, from),
                  text.indexOf(keyword, from, Qt::CaseInsensitive))
            << text.toStdString() << " from " << from;
    }
}

} // namespace
} // namespace velmar

#include "catalogue/text_encoding.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using Form = TextEncoding::Form;

// 8-bit text that is not UTF-8 reads in the system's code page where that gives the bytes back.
// Elsewhere than on Windows the system's code page is UTF-8 itself, so such text is Latin-1;
// on Windows the tests take the code page to be Western European, which holds every byte used
// here.
#ifdef Q_OS_WIN
constexpr Form notUtf8 = Form::CodePage;
#else
constexpr Form notUtf8 = Form::Latin1;
#endif

std::string describe(TextEncoding encoding) {
    const char* names[] = {"UTF-16 LE", "UTF-16 BE", "UTF-8", "code page", "Latin-1"};
    return std::string(names[int(encoding.form)]) +
           (encoding.byteOrderMark ? " with mark" : " without mark");
}

// The bytes written by hand, so that the tests do not lean on the encoder they test.
QByteArray le(QStringView text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}
QByteArray be(QStringView text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}
const QByteArray leMark("\xFF\xFE", 2);
const QByteArray beMark("\xFE\xFF", 2);
const QByteArray utf8Mark("\xEF\xBB\xBF", 3);

const QString world = test::worldHeader + test::crlf(u"Tr_Worldfile (\n\tTrackObj (\n"
                                                     u"\t\tSectionIdx ( 38000 )\n"
                                                     u"\t\tFileName ( Brücke.s )\n\t)\n)\n"_s);
// As a repository that keeps the files as UTF-8 delivers them: the same, with LF line ends.
const QString worldLf = QString(world).replace(u"\r\n"_s, u"\n"_s);
// A steam engine's shape name, outside the Basic Multilingual Plane, and a lone surrogate.
const QString beyondTheBmp = u"FileName ( \U0001F682.s ) "_s + QChar(0xDC00);
// Past the bytes that tell UTF-16 from 8-bit text, which the rest of the file does not change.
const QString longAscii = QString(formSampleBytes + 100, u'x');

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    std::optional<QString> text;
    TextEncoding encoding = {};
    // UTF-16 of an odd length: the last byte was never text, and is not written back.
    bool dropsLastByte = false;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeSimulatorText : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSimulatorText, ReadsEachFormAndWritesItBackAsItWas) {
    const DecodeCase& c = GetParam();
    const std::optional<DecodedText> decoded = decodeSimulatorText(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.text.has_value());
    if (!decoded)
        return;
    // What a reader of large files takes straight for UTF-16 LE, by the first bytes alone.
    EXPECT_EQ(
        readsAsUtf16Le(QByteArrayView(c.bytes).first(std::min(c.bytes.size(), formSampleBytes))),
        decoded->encoding.form == Form::Utf16Le);
    EXPECT_EQ(decoded->text, *c.text);
    EXPECT_EQ(describe(decoded->encoding), describe(c.encoding));

    const std::optional<QByteArray> back = encodeSimulatorText(decoded->text, decoded->encoding);
    ASSERT_TRUE(back.has_value());
    const QByteArray expected = c.dropsLastByte ? c.bytes.chopped(1) : c.bytes;
    EXPECT_EQ(back->toHex(' '), expected.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeSimulatorText,
    testing::Values(
        DecodeCase{"Utf16LeWithMark", leMark + le(world), world, {Form::Utf16Le, true}},
        DecodeCase{"Utf16LeWithoutMark", le(world), world, {Form::Utf16Le, false}},
        DecodeCase{"Utf16BeWithMark", beMark + be(world), world, {Form::Utf16Be, true}},
        DecodeCase{"Utf16BeWithoutMark", be(world), world, {Form::Utf16Be, false}},
        // UTF-16 keeps its code units as they are, a lone surrogate too, and a second mark.
        DecodeCase{"Utf16LeBeyondTheBmp", leMark + le(beyondTheBmp), beyondTheBmp},
        DecodeCase{"Utf16BeBeyondTheBmp", be(beyondTheBmp), beyondTheBmp, {Form::Utf16Be, false}},
        DecodeCase{"Utf16LeSecondMarkIsText", leMark + leMark + le(u"x"), u"\uFEFFx"_s},
        DecodeCase{"Utf8WithMark", utf8Mark + worldLf.toUtf8(), worldLf, {Form::Utf8, true}},
        DecodeCase{"Utf8WithoutMark", worldLf.toUtf8(), worldLf, {Form::Utf8, false}},
        DecodeCase{"Utf8WithCrLf", world.toUtf8(), world, {Form::Utf8, false}},
        DecodeCase{
            "Utf8BeyondTheBmp", u"\U0001F682.s"_s.toUtf8(), u"\U0001F682.s"_s, {Form::Utf8, false}},
        DecodeCase{
            "Utf8SecondMarkIsText", utf8Mark + utf8Mark + "x", u"\uFEFFx"_s, {Form::Utf8, true}},
        DecodeCase{"AsciiIsUtf8",
                   "SIMISA@@@@@@@@@@JINX0r1t______\n",
                   u"SIMISA@@@@@@@@@@JINX0r1t______\n"_s,
                   {Form::Utf8, false}},
        DecodeCase{"OneByteIsEightBitText", "a", u"a"_s, {Form::Utf8, false}},
        DecodeCase{
            "Latin1Byte", "FileName ( Caf\xE9.s )\n", u"FileName ( Café.s )\n"_s, {notUtf8, false}},
        DecodeCase{"Latin1LineWithCrLf", worldLf.toLatin1(), worldLf, {notUtf8, false}},
        // UTF-8 but for one byte near the end: the whole file tells, not its first bytes.
        DecodeCase{"NotUtf8FarIntoTheFile",
                   (longAscii + u"é"_s).toLatin1(),
                   longAscii + u"é"_s,
                   {notUtf8, false}},
        DecodeCase{"TruncatedUtf8", "Br\xC3", u"Br\u00C3"_s, {notUtf8, false}},
        // Bytes that start like the UTF-8 mark but are no UTF-8: 8-bit text, the mark included.
        DecodeCase{"Utf8MarkBeforeLatin1",
                   utf8Mark + "Caf\xE9",
                   u"\u00EF\u00BB\u00BFCaf\u00E9"_s,
                   {notUtf8, false}},
        DecodeCase{"OddByteCountWithoutMark",
                   QByteArray("a\0b\0c", 5),
                   u"ab"_s,
                   {Form::Utf16Le, false},
                   true},
        DecodeCase{"OddByteCountWithMark",
                   leMark + QByteArray("a\0b", 3),
                   u"a"_s,
                   {Form::Utf16Le, true},
                   true},
        DecodeCase{"OddByteCountBigEndian",
                   beMark + QByteArray("\0ab", 3),
                   u"a"_s,
                   {Form::Utf16Be, true},
                   true},
        DecodeCase{"Empty", QByteArray(), std::nullopt},
        DecodeCase{"Utf16LeMarkAlone", leMark, std::nullopt},
        DecodeCase{"Utf16BeMarkAlone", beMark, std::nullopt},
        DecodeCase{"Utf8MarkAlone", utf8Mark, std::nullopt},
        DecodeCase{"MarkAndHalfACharacter", leMark + "x", std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Files the simulator keeps in binary or compressed form: some text all the same, in which no
// keyword is found (so that the world file's conversion calls it binary), and the bytes kept.
TEST(DecodeSimulatorText, BinaryFilesReadAsTextWithoutKeywords) {
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QByteArray files[] = {
        QByteArray("SIMISA@F\x9a\x02\x00\x00@@@@@@@@\x78\x9c\x0b\xce\xd4\x01\x00\x02", 28),
        QByteArray("SIMISA@@@@@@@@@@JINX0w0b______") + QByteArray("\x00\x00\x00\x01\xff\x7f", 6),
        QByteArray("SIMISA@@@@@@@@@@JINX0w0b______\xc0\x80\xff", 33),
        everyByte,
    };
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        const std::optional<DecodedText> decoded = decodeSimulatorText(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_FALSE(decoded->text.contains(u"Tr_Worldfile"_s, Qt::CaseInsensitive));
        const std::optional<QByteArray> back =
            encodeSimulatorText(decoded->text, decoded->encoding);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
    }
}

// Whatever the bytes, the decoding found writes them back, but for the odd last byte of UTF-16.
TEST(DecodeSimulatorText, AnyBytesComeBackAsTheyWere) {
    std::mt19937 random(20240611);
    // Bytes of the kinds that move the decision: zeros, ASCII, the UTF-8 lead and follow
    // bytes, the marks' bytes, anything.
    const auto nextByte = [&random](int kind) {
        switch (kind) {
        case 0:
            return char(0);
        case 1:
            return char(0x20 + random() % 0x5F);
        case 2:
            return char(0x80 + random() % 0x40);
        case 3:
            return char(0xC2 + random() % 0x33);
        case 4:
            return "\xFF\xFE\xEF\xBB\xBF"[random() % 5];
        default:
            return char(random() % 256);
        }
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = int(random() % 40);
        const int kinds = 1 + int(random() % 6);
        for (int i = 0; i < length; ++i)
            bytes.append(nextByte(int(random() % 6) % kinds));
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        const std::optional<DecodedText> decoded = decodeSimulatorText(bytes);
        if (!decoded)
            continue;
        const std::optional<QByteArray> back =
            encodeSimulatorText(decoded->text, decoded->encoding);
        ASSERT_TRUE(back.has_value());
        const bool utf16 =
            decoded->encoding.form == Form::Utf16Le || decoded->encoding.form == Form::Utf16Be;
        ASSERT_EQ(*back, utf16 && bytes.size() % 2 != 0 ? bytes.chopped(1) : bytes);
    }
}

struct EncodeCase {
    const char* name;
    QString text;
    TextEncoding encoding;
    std::optional<QByteArray> bytes; // nothing: cannot be written
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class EncodeSimulatorText : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeSimulatorText, WritesTheFormOrNothing) {
    const EncodeCase& c = GetParam();
    const std::optional<QByteArray> bytes = encodeSimulatorText(c.text, c.encoding);
    ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
    if (bytes) {
        EXPECT_EQ(bytes->toHex(' '), c.bytes->toHex(' '));
    }
}

TEST_P(EncodeSimulatorText, InPiecesOfOneCodeUnitTheSameAsWhole) {
    const EncodeCase& c = GetParam();
    TextEncoder encoder(c.encoding);
    QByteArray bytes;
    bool written = true;
    for (const QChar unit : c.text)
        written = encoder.add(QStringView(&unit, 1), bytes) && written;
    written = encoder.finish(bytes) && written;
    ASSERT_EQ(written, c.bytes.has_value());
    if (written) {
        EXPECT_EQ(bytes.toHex(' '), c.bytes->toHex(' '));
    }
}

const QString highSurrogate(QChar(0xD83D));

INSTANTIATE_TEST_SUITE_P(
    Forms, EncodeSimulatorText,
    testing::Values(
        EncodeCase{"Simulator", u"é\r\n"_s, TextEncoding::simulator(), leMark + le(u"é\r\n")},
        EncodeCase{"Utf16LeWithoutMark", u"é\r\n"_s, {Form::Utf16Le, false}, le(u"é\r\n")},
        EncodeCase{"Utf16BeWithMark", u"é\r\n"_s, {Form::Utf16Be, true}, beMark + be(u"é\r\n")},
        EncodeCase{"Utf16KeepsALoneSurrogate",
                   highSurrogate,
                   {Form::Utf16Be, false},
                   QByteArray("\xD8\x3D", 2)},
        EncodeCase{"Utf8WithMark",
                   u"Brücke.s\n"_s,
                   {Form::Utf8, true},
                   utf8Mark + "Br\xC3\xBC"
                              "cke.s\n"},
        EncodeCase{"Utf8BeyondTheBmp",
                   u"\U0001F682"_s,
                   {Form::Utf8, false},
                   QByteArray("\xF0\x9F\x9A\x82")},
        EncodeCase{"Latin1",
                   u"Brücke.s\n"_s,
                   {Form::Latin1, false},
                   QByteArray("Br\xFC"
                              "cke.s\n")},
        // Latin-1 has no mark: none is written, whatever the encoding says.
        EncodeCase{"Latin1HasNoMark", u"é"_s, {Form::Latin1, true}, QByteArray("\xE9")},
        EncodeCase{"EmptyWithMark", QString(), {Form::Utf8, true}, utf8Mark},
        EncodeCase{"EmptyWithoutMark", QString(), {Form::Utf16Le, false}, QByteArray()},
        EncodeCase{
            "Latin1CannotHoldALatinExtendedLetter", u"Łódź"_s, {Form::Latin1, false}, std::nullopt},
        EncodeCase{"Latin1CannotHoldAPair", u"\U0001F682"_s, {Form::Latin1, false}, std::nullopt},
        EncodeCase{"Utf8CannotHoldALoneHighSurrogateAtTheEnd",
                   u"x"_s + highSurrogate,
                   {Form::Utf8, false},
                   std::nullopt},
        EncodeCase{"Utf8CannotHoldALoneHighSurrogate",
                   highSurrogate + u"x"_s,
                   {Form::Utf8, false},
                   std::nullopt},
        EncodeCase{"Utf8CannotHoldALoneLowSurrogate",
                   u"x"_s + QChar(0xDE82),
                   {Form::Utf8, true},
                   std::nullopt},
        EncodeCase{"CodePageCannotHoldALoneSurrogate",
                   highSurrogate,
                   {Form::CodePage, false},
                   std::nullopt}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// Empty pieces, one of them without any storage behind it, as a converter hands them over
// between the parts it changed.
TEST(TextEncoder, WritesTheMarkOnceBeforeTheFirstPiece) {
    for (const TextEncoding encoding :
         {TextEncoding{Form::Utf8, true}, TextEncoding::simulator()}) {
        SCOPED_TRACE(describe(encoding));
        TextEncoder encoder(encoding);
        QByteArray bytes;
        EXPECT_TRUE(encoder.add(QStringView(), bytes));
        EXPECT_TRUE(encoder.add(u"a", bytes));
        EXPECT_TRUE(encoder.add(u"", bytes));
        EXPECT_TRUE(encoder.add(u"b", bytes));
        EXPECT_TRUE(encoder.finish(bytes));
        EXPECT_EQ(bytes, encoding.form == Form::Utf8 ? utf8Mark + "ab" : leMark + le(u"ab"));
    }
}

// A character that cannot be written stops the file: nothing later makes it whole again.
TEST(TextEncoder, StaysFailedOnceACharacterCouldNotBeWritten) {
    TextEncoder encoder({Form::Latin1, false});
    QByteArray bytes;
    EXPECT_TRUE(encoder.add(u"a", bytes));
    EXPECT_FALSE(encoder.add(u"\u0141", bytes));
    EXPECT_FALSE(encoder.add(u"b", bytes));
    EXPECT_FALSE(encoder.finish(bytes));
    EXPECT_FALSE(bytes.contains('?'));
}

#ifdef Q_OS_WIN
// A code page writes a stand-in ("?", or a letter without its accent) for a character it lacks,
// and tells nobody: such a file is never written.
TEST(EncodeSimulatorText, CodePageNeverWritesAStandIn) {
    EXPECT_EQ(encodeSimulatorText(u"\u4E2D\u0100\u0416"_s, {Form::CodePage, false}), std::nullopt);
}
#else
TEST(EncodeSimulatorText, CodePageNeverWritesAStandIn) {
    GTEST_SKIP() << "Windows only: elsewhere the system's code page is UTF-8, which holds them";
}
#endif

} // namespace
} // namespace velmar

// indexOfText and textAfter, the keyword search under every reader: its own fast path for ASCII
// keywords must find exactly what Qt's case-insensitive search finds.
//
// Input: byte 0 the form of the text (see fuzz_input.h); byte 1 the keyword: with bit 7 set
// one of the keywords the readers use, else the first (byte 1 & 63) characters of the text
// (longer than the fast path takes, too); byte 2 where the search starts; the rest the text.

#include "fuzz_input.h"

#include "catalogue/text_rules.h"

#include <iterator>

using namespace velmar;
using namespace velmar::fuzz;

namespace {

constexpr QStringView readerKeywords[] = {
    u"Build",      u"TrackSections", u"TrackShapes",
    u"TrackShape", u"FileName",      u"SectionCurve",
    u"SectionIdx", u"TrackPath",     u"Dyntrack",
    u"TrackObj",   u"Tr_Worldfile",  u"Name",
    u"_SKIP",      u"_INFO",         u"(",
    u")",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    Fields fields(data, size);
    const std::uint8_t mode = fields.byte();
    const std::uint8_t pick = fields.byte();
    const std::uint8_t start = fields.byte();
    const QString all = textOf(mode, fields.rest(), fields.restSize());

    QStringView keyword;
    QStringView text = all;
    if ((pick & 0x80) != 0) {
        keyword = readerKeywords[(pick & 0x7f) % std::size(readerKeywords)];
    } else {
        const qsizetype length = qMin<qsizetype>(pick & 63, all.size());
        keyword = text.first(length);
        text = text.sliced(length);
    }
    if (keyword.isEmpty())
        return 0;

    const qsizetype from = start % (text.size() + 1);
    const qsizetype found = indexOfText(text, keyword, from);
    FUZZ_CHECK(found == text.indexOf(keyword, from, Qt::CaseInsensitive));
    // What follows a match, or all of the text when there is none.
    const QStringView after = textAfter(text, found);
    FUZZ_CHECK(after.size() == (found < 0 ? text.size() : text.size() - found - 1));
    FUZZ_CHECK(text.endsWith(after));

    // A search that starts right at a match finds that match, not a later one.
    if (found > from)
        FUZZ_CHECK(indexOfText(text, keyword, found) == found);
    return 0;
}

// readNumber, toInt32 and numberText: the numbers every converter reads and writes back.
//
// Input: the first 8 bytes are also taken as a raw double, so that NaN, infinities, denormals
// and values no text spells easily reach toInt32 and numberText; byte 0 picks the form of the
// text (see fuzz_input.h) and the bytes after it are the text readNumber reads.

#include "fuzz_input.h"

#include "catalogue/text_rules.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace velmar;
using namespace velmar::fuzz;

namespace {

bool sameBits(double a, double b) {
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

void checkValue(double value) {
    const std::optional<qint32> whole = toInt32(value);
    if (std::isnan(value)) {
        FUZZ_CHECK(!whole);
    } else {
        // Both bounds are exact doubles; the lower half rounds to the even minimum itself.
        FUZZ_CHECK(whole.has_value() == (value < 2147483647.5 && value >= -2147483648.5));
        if (whole) {
            const double distance = std::fabs(double(*whole) - value);
            FUZZ_CHECK(distance <= 0.5);
            if (distance == 0.5)
                FUZZ_CHECK(*whole % 2 == 0);
        }
    }

    const QString text = numberText(value);
    FUZZ_CHECK(text.size() >= 2);
    FUZZ_CHECK(text[0] == (value < 0 ? u'-' : u' '));
    if (!std::isfinite(value))
        return;
    // The converters write numbers that the next run reads again: the round trip must be exact.
    FUZZ_CHECK(readNumber(text) == value);
    if (value == std::trunc(value)) {
        for (qsizetype i = 1; i < text.size(); ++i)
            FUZZ_CHECK(text[i] >= u'0' && text[i] <= u'9');
    }
}

QString withoutSkipped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkValue(raw);
    }
    if (size == 0)
        return 0;

    const QString text = textOf(data[0], data + 1, size - 1);
    const double value = readNumber(text);
    // Digits, a sign and an exponent never spell NaN; an overflow is an infinity.
    FUZZ_CHECK(!std::isnan(value));
    checkValue(value);

    // Blanks, tabs and line feeds are not seen wherever they stand...
    FUZZ_CHECK(sameBits(readNumber(withoutSkipped(text)), value));
    // ... and a carriage return ends the number, so nothing after it counts.
    const qsizetype carriageReturn = text.indexOf(u'\r');
    if (carriageReturn >= 0)
        FUZZ_CHECK(sameBits(readNumber(QStringView(text).first(carriageReturn)), value));
    return 0;
}

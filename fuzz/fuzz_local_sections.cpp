// A route's local tsection.dat renumbered against the reserved counts of the global database.
//
// Input: byte 0 the form of the text (see fuzz_input.h), bytes 1-4 and 5-8 the reserved
// section and shape counts (signed 32-bit, little endian), the rest the file's text.

#include "fuzz_input.h"

#include "catalogue/text_rules.h"
#include "convert/local_track_sections.h"

#include <cstdlib>
#include <limits>

using namespace velmar;
using namespace velmar::fuzz;

namespace {

bool same(const LocalConversion& a, const LocalConversion& b) {
    return a.failed == b.failed && a.sectionOffset == b.sectionOffset &&
           a.shapeOffset == b.shapeOffset && a.logLines == b.logLines && a.output == b.output;
}

void checkShape(const LocalConversion& result) {
    if (result.failed) {
        FUZZ_CHECK(!result.output && result.sectionOffset == 0 && result.shapeOffset == 0);
        for (const QString& line : result.logLines)
            FUZZ_CHECK(!line.startsWith(u"Total of "));
        return;
    }
    const bool moved = result.sectionOffset != 0 || result.shapeOffset != 0;
    FUZZ_CHECK(result.output.has_value() == moved);
    // One line per offset that is not 0, then the total.
    FUZZ_CHECK(result.logLines.size() ==
               1 + (result.sectionOffset != 0 ? 1 : 0) + (result.shapeOffset != 0 ? 1 : 0));
    FUZZ_CHECK(result.logLines.last().startsWith(u"Total of ") &&
               result.logLines.last().endsWith(u" dynamic tracks"));
}

bool fitsInt32(qint64 value) {
    return value >= std::numeric_limits<qint32>::min() &&
           value <= std::numeric_limits<qint32>::max();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    Fields fields(data, size);
    const std::uint8_t mode = fields.byte();
    const qint32 reservedSections = fields.int32();
    const qint32 reservedShapes = fields.int32();
    const QString text = textOf(mode, fields.rest(), fields.restSize());

    const LocalConversion result =
        convertLocalTrackSections(text, reservedSections, reservedShapes);
    checkShape(result);
    FUZZ_CHECK(same(convertLocalTrackSections(text, reservedSections, reservedShapes), result));
    // Keywords in any letter case; numbers read the same in either case.
    if (isAscii(text)) {
        const LocalConversion upper =
            convertLocalTrackSections(text.toUpper(), reservedSections, reservedShapes);
        FUZZ_CHECK(upper.failed == result.failed && upper.sectionOffset == result.sectionOffset &&
                   upper.shapeOffset == result.shapeOffset && upper.logLines == result.logLines);
        FUZZ_CHECK(upper.output.has_value() == result.output.has_value());
        // Upper-cased on both sides: a number written as "inf" stays in lower case.
        if (result.output)
            FUZZ_CHECK(upper.output->toUpper() == result.output->toUpper());
    }
    if (result.failed)
        return 0;

    // The offsets move the first section and the first path onto the reserved counts. Counts
    // that already stand where the first indices ended up leave nothing to move but the
    // rounding of an index with a fraction, and the structure read is the same.
    const qint64 atSections = qint64(reservedSections) - result.sectionOffset;
    const qint64 atShapes = qint64(reservedShapes) - result.shapeOffset;
    if (fitsInt32(atSections) && fitsInt32(atShapes)) {
        const LocalConversion again =
            convertLocalTrackSections(text, qint32(atSections), qint32(atShapes));
        checkShape(again);
        FUZZ_CHECK(!again.failed);
        FUZZ_CHECK(std::abs(again.sectionOffset) <= 1 && std::abs(again.shapeOffset) <= 1);
        FUZZ_CHECK(again.logLines.last() == result.logLines.last());
    }

    return 0;
}

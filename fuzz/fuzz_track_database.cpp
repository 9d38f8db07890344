// A route's track database renumbered as its world objects were.
//
// Input:
//   byte 0       bit 0 the form of the text (see fuzz_input.h), bit 1 the objects shift their
//                section indices, bit 2 they change a shape index
//   bytes 1-12   the shift: first and last section index it moves, and by how much (signed
//                32-bit, little endian)
//   bytes 13-20  the shape index that changes and the one it becomes (the same)
//   the rest     the database's text
//
// Every three whole numbers that stand one after the other in the text name an object of the
// table, so that entries and UiDs find their objects from the first input on, instead of the
// fuzzer having to write the same tile and UiD in its table and its text.

#include "fuzz_input.h"

#include "catalogue/text_rules.h"
#include "convert/track_database.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace velmar;
using namespace velmar::fuzz;

namespace {

constexpr qsizetype tableObjects = 64;

bool isSeparator(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'(' || c == u')';
}

bool isWhole(QStringView token) {
    qsizetype i = token.startsWith(u'-') ? 1 : 0;
    if (i == token.size() || token.size() - i > 9)
        return false;
    for (; i < token.size(); ++i) {
        if (token[i] < u'0' || token[i] > u'9')
            return false;
    }
    return true;
}

TrackObjectTable objectsIn(QStringView text, const TrackObjectRenumbering& renumbering) {
    TrackObjectTable objects;
    std::vector<qint32> run; // the whole numbers just before, in order
    qsizetype at = 0;
    while (at < text.size() && objects.size() < tableObjects) {
        while (at < text.size() && isSeparator(text[at]))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && !isSeparator(text[at]))
            ++at;
        if (at == start)
            break;
        const QStringView token = text.sliced(start, at - start);
        if (!isWhole(token)) {
            run.clear();
            continue;
        }
        run.push_back(qint32(readNumber(token)));
        if (run.size() >= 3) {
            const std::size_t n = run.size();
            objects.insert({run[n - 3], run[n - 2], run[n - 1]}, renumbering);
        }
    }
    return objects;
}

bool same(const TrackDatabaseConversion& a, const TrackDatabaseConversion& b, QStringView text) {
    return a.failed == b.failed && a.entriesRenumbered == b.entriesRenumbered &&
           a.entriesWithoutObject == b.entriesWithoutObject && a.changed == b.changed &&
           a.edits.applied(text) == b.edits.applied(text);
}

// The pieces of the output: spans of the input in order, each after the last with the
// characters of a replaced token between them, and in those places numbers only, written as
// the text rules write them without a leading blank.
void checkPieces(const TrackDatabaseConversion& result, QStringView text) {
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    const QChar* inputAt = begin;
    bool first = true;
    bool replaced = false;
    result.edits.forEachPiece(text, [&](QStringView piece) {
        FUZZ_CHECK(!piece.isEmpty());
        const bool atFirst = std::exchange(first, false);
        if (piece.data() >= begin && piece.data() < end) {
            FUZZ_CHECK(atFirst ? piece.data() == begin : piece.data() > inputAt);
            FUZZ_CHECK(piece.data() + piece.size() <= end);
            inputAt = piece.data() + piece.size();
            return;
        }
        replaced = true;
        FUZZ_CHECK(piece.front() != u' ');
        for (QChar c : piece)
            FUZZ_CHECK(!isSeparator(c));
        FUZZ_CHECK(std::isfinite(readNumber(piece)));
    });
    FUZZ_CHECK(replaced == result.changed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    Fields fields(data, size);
    const std::uint8_t mode = fields.byte();
    const qint32 sectionsFirst = fields.int32();
    const qint32 sectionsLast = fields.int32();
    const qint32 sectionOffset = fields.int32();
    const qint32 shapeFrom = fields.int32();
    const qint32 shapeTo = fields.int32();
    const QString text = textOf(mode, fields.rest(), fields.restSize());

    TrackObjectRenumbering renumbering;
    if ((mode & 2) != 0)
        renumbering.sections =
            IndexShift{{double(sectionsFirst), double(sectionsLast)}, sectionOffset};
    if ((mode & 4) != 0)
        renumbering.shape = std::pair{double(shapeFrom), double(shapeTo)};
    const TrackObjectTable objects = objectsIn(text, renumbering);

    const TrackDatabaseConversion result = convertTrackDatabase(text, objects);
    FUZZ_CHECK(same(convertTrackDatabase(text, objects), result, text));
    FUZZ_CHECK(result.changed == !result.edits.isEmpty());
    if (result.failed) {
        FUZZ_CHECK(!result.changed && result.entriesRenumbered == 0 &&
                   result.entriesWithoutObject == 0);
    }
    FUZZ_CHECK(result.changed == (result.entriesRenumbered > 0));
    checkPieces(result, text);

    // Without objects the structure reads the same and every entry is one of no object.
    const TrackDatabaseConversion alone = convertTrackDatabase(text, {});
    FUZZ_CHECK(alone.failed == result.failed && !alone.changed && alone.entriesRenumbered == 0);
    FUZZ_CHECK(result.entriesRenumbered + result.entriesWithoutObject <=
               alone.entriesWithoutObject);

    // Keywords in any letter case; the numbers read the same in either case.
    if (isAscii(text)) {
        const QString upperText = text.toUpper();
        const TrackDatabaseConversion upper = convertTrackDatabase(upperText, objects);
        FUZZ_CHECK(upper.failed == result.failed &&
                   upper.entriesRenumbered == result.entriesRenumbered &&
                   upper.entriesWithoutObject == result.entriesWithoutObject);
        FUZZ_CHECK(upper.edits.applied(upperText).toUpper() ==
                   result.edits.applied(text).toUpper());
    }
    return 0;
}

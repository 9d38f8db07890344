#include "catalogue/global_track_database.h"

#include "catalogue/text_rules.h"

namespace velmar {

BuildText readBuildText(QStringView database) {
    const qsizetype p = findText(database, u"Build");
    if (p == 0)
        return {};
    const qsizetype q = findText(database, u")", p);
    // The word "Build" and one more character are passed over.
    const qsizetype length = q - p - 6;
    if (length < 0)
        return {true, std::nullopt};
    return {false, database.mid(p + 5, length).toString()};
}

namespace {

// The count after `keyword`: the number read behind the first "(" after the keyword. `rest`
// moves on behind that "(".
std::optional<qint32> readCount(QStringView& rest, QStringView keyword) {
    const qsizetype p = findText(rest, keyword);
    if (p == 0)
        return std::nullopt;
    rest = textAfter(rest, findText(rest, u"(", p));
    return toInt32(readNumber(rest));
}

} // namespace

TrackDatabase readTrackDatabase(QStringView database) {
    TrackDatabase result;
    const std::optional<QString> uncommented = removeCommentBlocks(database);
    if (!uncommented)
        return result;
    QStringView rest = *uncommented;

    result.reservedSections = readCount(rest, u"TrackSections");
    if (!result.reservedSections)
        return result;
    result.reservedShapes = readCount(rest, u"TrackShapes");
    if (!result.reservedShapes)
        return result;

    // Each step cuts the text behind the "(" it used, so every search from the start finds the
    // next entry.
    qsizetype p = findText(rest, u"TrackShape");
    while (p > 0) {
        const qsizetype open = findText(rest, u"(", p);
        // An entry without any "(" after it would be found again and again.
        if (open == 0)
            return result;
        rest = textAfter(rest, open);
        const double id = readNumber(rest);

        const qsizetype fileName = findText(rest, u"FileName");
        const qsizetype close = findText(rest, u")");
        if (fileName > 0 && fileName < close) {
            rest = textAfter(rest, findText(rest, u"(", fileName));
            const qsizetype end = findText(rest, u")");
            if (end == 0)
                return result;
            const std::optional<qint32> id32 = toInt32(id);
            if (!id32)
                return result;
            result.shapes.append({*id32, quotedName(rest.first(end - 1))});
        }
        p = findText(rest, u"TrackShape");
    }
    result.complete = true;
    return result;
}

} // namespace velmar

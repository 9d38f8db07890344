#include "catalogue/global_track_database.h"

#include "catalogue/text_rules.h"

namespace velmar {

BuildText readBuildText(QStringView database) {
    const qsizetype build = indexOfText(database, u"Build");
    if (build < 0)
        return {};
    const qsizetype close = indexOfText(database, u")", build);
    // The text starts after the word "Build" and the one character after it.
    const qsizetype start = build + 6;
    if (close < start)
        return {true, std::nullopt};
    return {false, database.sliced(start, close - start).toString()};
}

namespace {

// The count after `keyword`: the number read behind the first "(" after the keyword. `rest`
// moves on behind that "(".
std::optional<qint32> readCount(QStringView& rest, QStringView keyword) {
    const qsizetype at = indexOfText(rest, keyword);
    if (at < 0)
        return std::nullopt;
    rest = textAfter(rest, indexOfText(rest, u"(", at));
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

    // Each step moves behind the "(" it used, so every search from there finds the next entry.
    // The next "FileName" and the next ")" are remembered: the start only moves forward, so an
    // occurrence found stays the first one until the start passes it, and a file without them
    // is not searched to its end once per entry.
    const QStringView all = *uncommented;
    qsizetype start = all.size() - rest.size();
    struct NextOf {
        QStringView what;
        qsizetype at = -2; // -2: not looked for yet; -1: none from there on
        qsizetype from(QStringView text, qsizetype position) {
            if (at != -1 && at < position)
                at = indexOfText(text, what, position);
            return at;
        }
    };
    NextOf fileNames{u"FileName"};
    NextOf closes{u")"};

    for (qsizetype p = indexOfText(all, u"TrackShape", start); p >= 0;
         p = indexOfText(all, u"TrackShape", start)) {
        const qsizetype open = all.indexOf(u'(', p);
        // An entry without any "(" after it would be found again and again.
        if (open < 0)
            return result;
        start = open + 1;
        const double id = readNumber(all.sliced(start));

        const qsizetype fileName = fileNames.from(all, start);
        const qsizetype close = closes.from(all, start);
        if (fileName >= 0 && close >= 0 && fileName < close) {
            if (const qsizetype nameOpen = all.indexOf(u'(', fileName); nameOpen >= 0)
                start = nameOpen + 1;
            const qsizetype end = closes.from(all, start);
            if (end < 0)
                return result;
            const std::optional<qint32> id32 = toInt32(id);
            if (!id32)
                return result;
            result.shapes.append({*id32, quotedName(all.sliced(start, end - start))});
        }
    }
    result.complete = true;
    return result;
}

} // namespace velmar

#include "catalogue/global_track_database.h"

#include "catalogue/text_rules.h"

#include <bit>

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

namespace {

constexpr quint64 hashStart = 0xcbf29ce484222325ULL;

quint64 hashStep(quint64 hash, char16_t c) {
    return (hash ^ c) * 0x100000001b3ULL;
}

// The hash is taken over the high bits, which the multiplication mixes best.
std::size_t slotOf(quint64 hash, std::size_t mask) {
    return std::size_t(hash >> 32) & mask;
}

char16_t foldedAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c;
}

} // namespace

NameIndex::NameIndex(const QStringList& keys) {
    starts_.reserve(std::size_t(keys.size()) + 1);
    for (const QString& key : keys) {
        starts_.push_back(folded_.size());
        folded_ += key.toCaseFolded();
    }
    starts_.push_back(folded_.size());
    // At most half full, so that a look for an absent name ends soon.
    slots_.assign(std::bit_ceil(std::size_t(keys.size()) * 2 + 2), -1);
    const std::size_t mask = slots_.size() - 1;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const QStringView key = QStringView(folded_).sliced(
            starts_[std::size_t(k)], starts_[std::size_t(k) + 1] - starts_[std::size_t(k)]);
        // A key repeated but for letter case keeps its first place, as in the catalogue.
        if (findFolded(key) >= 0)
            continue;
        quint64 hash = hashStart;
        for (const QChar c : key)
            hash = hashStep(hash, c.unicode());
        std::size_t slot = slotOf(hash, mask);
        while (slots_[slot] >= 0)
            slot = (slot + 1) & mask;
        slots_[slot] = qint32(k);
    }
}

qsizetype NameIndex::findFolded(QStringView folded) const {
    if (slots_.empty())
        return -1;
    quint64 hash = hashStart;
    for (const QChar c : folded)
        hash = hashStep(hash, c.unicode());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(hash, mask); slots_[slot] >= 0; slot = (slot + 1) & mask) {
        const auto k = std::size_t(slots_[slot]);
        if (QStringView(folded_).sliced(starts_[k], starts_[k + 1] - starts_[k]) == folded)
            return qsizetype(k);
    }
    return -1;
}

qsizetype NameIndex::find(QStringView name) const {
    if (slots_.empty())
        return -1;
    quint64 hash = hashStart;
    for (const QChar c : name) {
        // Beyond ASCII folding is Qt's, and a few characters fold onto ASCII letters.
        if (c.unicode() >= 0x80)
            return findFolded(name.toString().toCaseFolded());
        hash = hashStep(hash, foldedAscii(c.unicode()));
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(hash, mask); slots_[slot] >= 0; slot = (slot + 1) & mask) {
        const auto k = std::size_t(slots_[slot]);
        if (starts_[k + 1] - starts_[k] != name.size())
            continue;
        const QChar* key = folded_.constData() + starts_[k];
        qsizetype i = 0;
        while (i < name.size() && key[i].unicode() == foldedAscii(name[i].unicode()))
            ++i;
        if (i == name.size())
            return qsizetype(k);
    }
    return -1;
}

} // namespace velmar

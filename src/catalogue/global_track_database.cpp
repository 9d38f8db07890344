#include "catalogue/global_track_database.h"

#include "catalogue/text_rules.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

std::optional<QList<qint32>> readTrackSectionIds(QStringView database) {
    const std::optional<QString> uncommented = removeCommentBlocks(database);
    if (!uncommented)
        return std::nullopt;
    const QStringView all = *uncommented;
    const qsizetype block = indexOfText(all, u"TrackSections");
    if (block < 0)
        return QList<qint32>();
    const qsizetype open = all.indexOf(u'(', block);
    if (open < 0)
        return std::nullopt;
    const qsizetype shapes = indexOfText(all, u"TrackShapes", open);
    const qsizetype end = shapes < 0 ? all.size() : shapes;
    QList<qint32> ids;
    for (qsizetype p = indexOfText(all, u"TrackSection", open); p >= 0 && p < end;
         p = indexOfText(all, u"TrackSection", p + 1)) {
        // "TrackSections" holds the keyword too, and names no section.
        const qsizetype after = p + qsizetype(sizeof "TrackSection") - 1;
        if (after < all.size() && (all[after] == u's' || all[after] == u'S'))
            continue;
        const qsizetype entryOpen = all.indexOf(u'(', after);
        if (entryOpen < 0)
            return std::nullopt;
        const std::optional<qint32> id = toInt32(readNumber(all.sliced(entryOpen + 1)));
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

namespace {

// Names are hashed four characters at a time; an ASCII name is folded on the way, four
// characters at once: each lane from 'A' to 'Z' gets the bit 0x20.
quint64 foldedAsciiWord(quint64 word) {
    constexpr quint64 lanes = 0x0001000100010001ULL;
    const quint64 fromA = word + lanes * (0x8000 - u'A');
    const quint64 pastZ = word + lanes * (0x8000 - u'Z' - 1);
    return word | ((fromA & ~pastZ & lanes * 0x8000) >> 10);
}

quint64 mixed(quint64 hash, quint64 word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 29);
}

constexpr quint64 asciiLanes = 0xFF80FF80FF80FF80ULL;

// The hash of `text` folded: ASCII text is folded here, other text must come folded. False
// in `ascii` when a character beyond ASCII was met, and then the hash is not finished.
quint64 hashOf(QStringView text, bool foldAscii, bool& ascii) {
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    quint64 hash = quint64(size);
    for (qsizetype i = 0; i < size; i += 4) {
        // The last word is filled up with zeros.
        quint64 word = 0;
        std::memcpy(&word, chars + i, std::size_t(std::min<qsizetype>(4, size - i)) * 2);
        if (foldAscii) {
            if ((word & asciiLanes) != 0) {
                ascii = false;
                return 0;
            }
            word = foldedAsciiWord(word);
        }
        hash = mixed(hash, word);
    }
    return hash;
}

std::size_t slotOf(quint64 hash, std::size_t mask) {
    return std::size_t(hash >> 32) & mask;
}

// Whether the ASCII text `name`, folded, equals the folded `key` of the same length; four
// characters at a time.
bool sameFoldedAscii(const char16_t* name, const char16_t* key, qsizetype size) {
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 a = 0;
        quint64 b = 0;
        std::memcpy(&a, name + i, sizeof a);
        std::memcpy(&b, key + i, sizeof b);
        if (foldedAsciiWord(a) != b)
            return false;
    }
    for (; i < size; ++i) {
        const char16_t c = name[i];
        if ((c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c) != key[i])
            return false;
    }
    return true;
}

} // namespace

NameIndex::Name::Name(QStringView name) {
    hash_ = hashOf(name, true, ascii_);
    if (ascii_) {
        folded_ = name;
        return;
    }
    // Beyond ASCII folding is Qt's, and a few characters fold onto ASCII letters.
    ownFolding_ = name.toString().toCaseFolded();
    folded_ = ownFolding_;
    bool unused = true;
    hash_ = hashOf(folded_, false, unused);
}

NameIndex::NameIndex(const QStringList& keys) {
    starts_.reserve(std::size_t(keys.size()) + 1);
    qsizetype total = 0;
    for (const QString& key : keys)
        total += key.size();
    folded_.reserve(total);
    for (const QString& key : keys) {
        starts_.push_back(folded_.size());
        // Qt folds a character at a time through its tables; ASCII, as nearly every shape file
        // name is, is folded here.
        const bool ascii =
            std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii) {
            folded_ += key.toCaseFolded();
            continue;
        }
        const qsizetype at = folded_.size();
        folded_.resize(at + key.size());
        QChar* out = folded_.data() + at;
        for (const QChar c : key) {
            const char16_t u = c.unicode();
            *out++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u | 0x20) : u);
        }
    }
    starts_.push_back(folded_.size());
    // At most half full, so that a look for an absent name ends soon.
    slots_.assign(std::bit_ceil(std::size_t(keys.size()) * 2 + 2), Slot{0, -1});
    const std::size_t mask = slots_.size() - 1;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const auto at = std::size_t(k);
        const QStringView key =
            QStringView(folded_).sliced(starts_[at], starts_[at + 1] - starts_[at]);
        // A key repeated but for letter case keeps its first place, as in the catalogue.
        Name name(key);
        if (find(name) >= 0)
            continue;
        std::size_t slot = slotOf(name.hash_, mask);
        while (slots_[slot].key >= 0)
            slot = (slot + 1) & mask;
        slots_[slot] = {quint32(name.hash_), qint32(k)};
    }
}

qsizetype NameIndex::find(const Name& name) const {
    if (slots_.empty())
        return -1;
    const QStringView wanted = name.folded_;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(name.hash_, mask); slots_[slot].key >= 0;
         slot = (slot + 1) & mask) {
        if (slots_[slot].hash != quint32(name.hash_))
            continue;
        const auto k = std::size_t(slots_[slot].key);
        if (starts_[k + 1] - starts_[k] != wanted.size())
            continue;
        const auto* key = reinterpret_cast<const char16_t*>(folded_.constData()) + starts_[k];
        if (!name.ascii_) {
            if (std::equal(wanted.utf16(), wanted.utf16() + wanted.size(), key))
                return qsizetype(k);
            continue;
        }
        if (sameFoldedAscii(wanted.utf16(), key, wanted.size()))
            return qsizetype(k);
    }
    return -1;
}

} // namespace velmar

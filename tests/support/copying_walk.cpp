#include "support/copying_walk.h"

#include "catalogue/text_rules.h"
#include "convert/section_index.h"
#include "convert/transform_table.h"

#include <cmath>
#include <limits>
#include <utility>

namespace velmar::test {

using namespace Qt::StringLiterals;

namespace {

// The rules of the conversion, restated plainly for this checker alone.

constexpr double unusedSection = 4294967295.0;

// Both kinds of track object are named by a keyword of this length.
constexpr qsizetype objectKeywordLength = 8;

std::optional<qint64> uidOf(double value) {
    constexpr double limit = 9223372036854775808.0; // 2 to the 63rd
    if (!(value >= -limit && value < limit) || value != std::floor(value))
        return std::nullopt;
    return qint64(value);
}

// The UiD of the object whose keyword stands at `object`, in the first "UiD" field that begins
// before `bound`, the object's first field of track.
std::optional<qint64> uidIn(QStringView text, qsizetype object, qsizetype bound) {
    const qsizetype keyword = indexOfText(text.first(bound), u"UiD", object + objectKeywordLength);
    const qsizetype open = keyword < 0 ? -1 : text.indexOf(u'(', keyword);
    const qsizetype close = open < 0 ? -1 : text.indexOf(u')', open);
    if (close < 0)
        return std::nullopt;
    return uidOf(readNumber(text.sliced(open + 1, close - open)));
}

bool sectionStays(const WorldSettings& settings, double index) {
    return index != unusedSection && settings.localSections &&
           !settings.localSections->contains(index);
}

bool pathStays(const WorldSettings& settings, double index) {
    return settings.localPaths && !settings.localPaths->contains(index);
}

bool placeholderLeft(double index) {
    return index != unusedSection;
}

QString dyntrackLeftLine(std::optional<qint64> uid) {
    return (uid ? u"Dyntrack UiD"_s + numberText(double(*uid)) : u"Dyntrack"_s) +
           u" left as it is: outside the route's own sections"_s;
}

std::optional<IndexShift> dyntrackSections(const WorldSettings& settings) {
    if (settings.sectionOffset == 0)
        return std::nullopt;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return IndexShift{settings.localSections.value_or(NumberRange{-infinity, infinity}),
                      settings.sectionOffset};
}

std::optional<std::pair<double, double>> dyntrackShape(const WorldSettings& settings, double path) {
    if (settings.shapeOffset == 0)
        return std::nullopt;
    return std::pair(path, path + settings.shapeOffset);
}

// A listed object with where its keyword stands in the text its pass walks.
struct PlacedObject {
    qsizetype at = 0;
    WorldTrackObject object;
};

std::vector<WorldTrackObject> inFileOrder(const std::vector<PlacedObject>& dynamic,
                                          const std::vector<PlacedObject>& statics) {
    std::vector<WorldTrackObject> objects;
    std::size_t d = 0;
    std::size_t s = 0;
    while (d < dynamic.size() || s < statics.size()) {
        if (s >= statics.size() || (d < dynamic.size() && dynamic[d].at < statics[s].at))
            objects.push_back(dynamic[d++].object);
        else
            objects.push_back(statics[s++].object);
    }
    return objects;
}

struct StaticRules {
    bool reconciles = false; // "Check all track sections"
    bool pathShapes = false; // shapes of the route's own on its paths move with them
    bool lists = false;
    NumberRange localPaths;
    double reservedShapes = 0;
    qint32 shapeOffset = 0;
    std::optional<IndexShift> movedSections;

    bool runs() const { return reconciles || pathShapes; }
};

StaticRules staticRulesOf(const WorldSettings& settings) {
    StaticRules rules{.reconciles = settings.allSections,
                      .pathShapes = settings.localPaths && settings.shapeOffset != 0,
                      .lists = settings.listObjects,
                      .localPaths = settings.localPaths.value_or(NumberRange{}),
                      .reservedShapes = double(settings.reservedShapes),
                      .shapeOffset = settings.shapeOffset,
                      .movedSections = std::nullopt};
    if (settings.localSections && settings.sectionOffset != 0)
        rules.movedSections = IndexShift{*settings.localSections, settings.sectionOffset};
    return rules;
}

struct StaticChange {
    enum class Line { None, UnknownShape, NewId, Ambiguous };
    double id = 0;
    bool rewritten = false; // id and name written anew, one blank each side
    bool moved = false;     // moved with the route's paths
    bool counted = false;   // a change of the catalogue's
    Line line = Line::None;

    bool writesId() const { return rewritten || moved; }
};

StaticChange staticChangeOf(const StaticRules& rules, double oldId, qint32 catalogueId,
                            bool renamed) {
    StaticChange change{.id = oldId, .rewritten = rules.reconciles};
    if (rules.pathShapes && catalogueId == -1 && rules.localPaths.contains(oldId)) {
        if (oldId < rules.reservedShapes) {
            change.line = StaticChange::Line::Ambiguous;
        } else {
            change.id = oldId + rules.shapeOffset;
            change.moved = true;
        }
    } else if (rules.reconciles) {
        if (catalogueId == -1) {
            change.line = StaticChange::Line::UnknownShape;
        } else if (double(catalogueId) != oldId) {
            change.line = StaticChange::Line::NewId;
            change.id = catalogueId;
            change.counted = true;
        } else if (renamed) {
            change.counted = true;
        }
    }
    return change;
}

QString ambiguousLine(QStringView target, double id) {
    return target.toString() + u" left as it is: SectionIdx"_s + numberText(id) +
           u" may be a path of the route or a shape of the global database"_s;
}

QString movedShapesLine(qint64 count) {
    return numberText(double(count)) + u" static track objects moved with the route's own paths"_s;
}

TrackObjectRenumbering staticRenumbering(const StaticRules& rules, const StaticChange& change,
                                         double oldId) {
    TrackObjectRenumbering renumbering;
    if (change.id != oldId)
        renumbering.shape = std::pair(oldId, change.id);
    if (change.moved)
        renumbering.sections = rules.movedSections;
    return renumbering;
}

// Each pass walks its text once and appends to one output, whatever the number of objects:
// the remaining text is a position in the input, not a copy of it.

// Appends to `out` the text with every dynamic track object moved by the offsets, when
// `moves`; otherwise only walks the objects, to list them. `count` is the number of objects
// handled. Listed objects are placed by their keyword's position in `out`, or in `text` when
// nothing moves. False when an object lacks what the move reads.
bool moveDynamicTracks(QStringView text, const WorldSettings& settings, bool moves, QString& out,
                       qint64& count, QStringList& log, std::vector<PlacedObject>& listed) {
    if (moves)
        out.reserve(text.size());
    qsizetype rest = 0;
    // After a track path index the remaining text begins with a blank of our own before the
    // text's ")", which the next append writes first.
    bool blankFirst = false;
    const auto appendThrough = [&](qsizetype last) {
        if (blankFirst)
            out += u' ';
        blankFirst = false;
        out += text.sliced(rest, last + 1 - rest);
    };

    for (qsizetype object = indexOfText(text, u"Dyntrack", rest); object >= 0;
         object = indexOfText(text, u"Dyntrack", rest)) {
        ++count;
        const qsizetype at = moves ? out.size() + (blankFirst ? 1 : 0) + (object - rest) : object;
        qsizetype from = object;
        qsizetype firstSection = -1;
        bool leftAlone = false;
        for (int section = 0; section < 5; ++section) {
            const qsizetype keyword = indexOfText(text, u"SectionCurve", from);
            if (keyword < 0)
                return false;
            if (section == 0)
                firstSection = keyword;
            const qsizetype close = text.indexOf(u')', keyword);
            if (close < 0)
                return false;
            const qsizetype end = sectionIndexEnd(text, close);
            if (end < 0)
                return false;
            if (moves) {
                const double index = readNumber(text.sliced(close + 1, end - close));
                if (sectionStays(settings, index)) {
                    appendThrough(end - 1);
                    leftAlone = true;
                } else {
                    appendThrough(close);
                    out +=
                        numberText(index == unusedSection ? index : index + settings.sectionOffset);
                }
            }
            rest = end;
            from = rest;
        }

        const qsizetype keyword = indexOfText(text, u"SectionIdx", rest);
        if (keyword < 0)
            return false;
        const qsizetype open = text.indexOf(u'(', keyword);
        if (open < 0)
            return false;
        const qsizetype close = text.indexOf(u')', open);
        if (close < 0)
            return false;
        std::optional<std::pair<double, double>> shape;
        if (moves) {
            const double path = readNumber(text.sliced(open + 1, close - open));
            if (pathStays(settings, path)) {
                appendThrough(close - 1);
                leftAlone = leftAlone || placeholderLeft(path);
            } else {
                appendThrough(open);
                out += numberText(path + settings.shapeOffset);
                blankFirst = true;
                shape = dyntrackShape(settings, path);
            }
        }
        rest = close;

        if (leftAlone || settings.listObjects) {
            const std::optional<qint64> uid = uidIn(text, object, firstSection);
            if (leftAlone)
                log.append(dyntrackLeftLine(uid));
            if (settings.listObjects && uid)
                listed.push_back({at, {*uid, {dyntrackSections(settings), shape}}});
        }
    }

    if (moves) {
        if (blankFirst)
            out += u' ';
        out += text.sliced(rest);
    }
    return true;
}

// The remaining text of the static track pass: the input from a position on, after a few
// characters of our own. Those are a blank put before a ")" of the input, or, after a deleted
// object whose brackets closed before its name field, the short rest of its head and middle.
// Positions are indices into the remaining text as a whole.
//
// Our own characters, when there are any, end with the blank put before a ")": no keyword or
// bracket holds a blank, so nothing searched runs across from them into the input.
class RemainingText {
public:
    explicit RemainingText(QStringView text) : text_(text) {}

    qsizetype find(QStringView what, qsizetype from) const { return findAny(what, from); }
    qsizetype find(QChar what, qsizetype from) const { return findAny(what, from); }
    // The same for a match that lies wholly before `bound`.
    qsizetype find(QStringView what, qsizetype from, qsizetype bound) const {
        return findAny(what, from, bound);
    }

    // Where the character at `at` stands in the text the pass walks. Our own characters are
    // placed where the text resumes after them.
    qsizetype textPosition(qsizetype at) const {
        const qsizetype ownSize = ownPart().size();
        return at < ownSize ? pos_ : pos_ + at - ownSize;
    }

    // The `length` characters from `from` on; a copy in `scratch` only when they run across.
    QStringView slice(qsizetype from, qsizetype length, QString& scratch) const {
        const QStringView own = ownPart();
        if (from + length <= own.size())
            return own.sliced(from, length);
        if (from >= own.size())
            return text_.sliced(pos_ + from - own.size(), length);
        scratch.resize(0);
        appendSlice(scratch, from, length);
        return scratch;
    }

    void appendHead(QString& out, qsizetype length) const { appendSlice(out, 0, length); }

    void appendAll(QString& out) const {
        out += ownPart();
        out += text_.sliced(pos_);
    }

    void dropBefore(qsizetype from) {
        const qsizetype ownSize = ownPart().size();
        if (from < ownSize) {
            ownStart_ += from;
        } else {
            pos_ += from - ownSize;
            own_.clear();
            ownStart_ = 0;
        }
    }

    // The remaining text becomes a blank followed by the text from `from` on. `from` is 1 or
    // more: the character before it has been consumed, so inside our own characters the blank
    // takes its place.
    void dropBeforeWithBlank(qsizetype from) {
        Q_ASSERT(from >= 1);
        const qsizetype ownSize = ownPart().size();
        if (from < ownSize) {
            ownStart_ += from - 1;
            own_[ownStart_] = u' ';
        } else {
            pos_ += from - ownSize;
            own_ = u" "_s;
            ownStart_ = 0;
        }
    }

    void prepend(QStringView lead) {
        QString own;
        own.reserve(lead.size() + ownPart().size());
        own += lead;
        own += ownPart();
        own_ = std::move(own);
        ownStart_ = 0;
    }

    // The position of the bracket that brings `depth` open brackets down to none, or -1 when
    // the text ends first.
    qsizetype closingBracket(qsizetype depth) const {
        const QStringView own = ownPart();
        for (qsizetype i = 0; i < own.size(); ++i) {
            if (own[i] == u'(')
                ++depth;
            else if (own[i] == u')' && --depth == 0)
                return i;
        }
        for (qsizetype i = pos_; i < text_.size(); ++i) {
            if (text_[i] == u'(')
                ++depth;
            else if (text_[i] == u')' && --depth == 0)
                return i - pos_ + own.size();
        }
        return -1;
    }

private:
    QStringView ownPart() const { return QStringView(own_).sliced(ownStart_); }

    static qsizetype search(QStringView in, QStringView what, qsizetype from) {
        return indexOfText(in, what, from);
    }
    // Brackets have no letter case.
    static qsizetype search(QStringView in, QChar what, qsizetype from) {
        return in.indexOf(what, from);
    }

    template <typename Needle>
    qsizetype findAny(Needle what, qsizetype from,
                      qsizetype bound = std::numeric_limits<qsizetype>::max()) const {
        const QStringView own = ownPart();
        if (from < own.size()) {
            const qsizetype found = search(own.first(std::min(bound, own.size())), what, from);
            if (found >= 0)
                return found;
        }
        const qsizetype start = pos_ + std::max<qsizetype>(0, from - own.size());
        const qsizetype end =
            bound - own.size() >= text_.size() - pos_ ? text_.size() : pos_ + bound - own.size();
        if (start >= end)
            return -1;
        const qsizetype found = search(text_.first(end), what, start);
        return found < 0 ? -1 : found - pos_ + own.size();
    }

    void appendSlice(QString& out, qsizetype from, qsizetype length) const {
        const QStringView own = ownPart();
        if (from < own.size()) {
            const qsizetype inOwn = std::min(length, own.size() - from);
            out += own.sliced(from, inOwn);
            from += inOwn;
            length -= inOwn;
        }
        if (length > 0)
            out += text_.sliced(pos_ + from - own.size(), length);
    }

    QStringView text_;
    qsizetype pos_ = 0;
    QString own_;
    qsizetype ownStart_ = 0;
};

// Drops a static track object from the remaining text: everything from its keyword through the
// bracket that closes its first "(". The object's head and middle are already cut from the
// remaining text, without the id and name, so that brackets inside those values do not count.
// False when the brackets never close.
bool removeObject(QStringView head, QStringView middle, RemainingText& rest) {
    qsizetype depth = 1;
    const auto closes = [&depth](QChar c) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        return depth == 0;
    };
    // The head ends with the "(" of the id field, so it holds a first "(".
    for (qsizetype i = head.indexOf(u'(') + 1; i < head.size(); ++i) {
        if (closes(head[i])) {
            QString lead;
            lead += head.sliced(i + 1);
            lead += middle;
            rest.prepend(lead);
            return true;
        }
    }
    for (qsizetype i = 0; i < middle.size(); ++i) {
        if (closes(middle[i])) {
            rest.prepend(middle.sliced(i + 1));
            return true;
        }
    }
    const qsizetype close = rest.closingBracket(depth);
    if (close < 0)
        return false;
    rest.dropBefore(close + 1);
    return true;
}

// The counts of the static track pass.
struct StaticCounts {
    qint64 changes = 0; // the catalogue's changes, deletions included
    qint64 moved = 0;   // objects moved with the route's paths
};

// Appends to `out` the text with every static track object given its catalogue id, its
// transformed shape, or removed, and those on the route's own paths moved with them, as
// `rules` ask; an object that the rules leave alone is copied as it stands. False when an
// object lacks what the pass reads.
bool reconcileTrackObjects(QStringView text, const StaticRules& rules,
                           const KeyedCollection<qint32>& shapes,
                           const KeyedCollection<QString>& transforms, QString& out,
                           StaticCounts& counts, QStringList& log,
                           std::vector<PlacedObject>& listed) {
    out.reserve(text.size());
    RemainingText rest(text);
    QString head;
    QString middle;
    QString idField;
    QString nameField;
    QString scratch;
    qint64& changes = counts.changes;

    // The keyword, the "(" of its value and the ")" after it, searched from `from`; false when
    // one is missing.
    const auto field = [&rest](QStringView keyword, qsizetype from, qsizetype& at, qsizetype& open,
                               qsizetype& close) {
        at = rest.find(keyword, from);
        if (at < 0)
            return false;
        open = rest.find(u'(', at);
        if (open < 0)
            return false;
        close = rest.find(u')', open);
        return close >= 0;
    };

    for (qsizetype object = rest.find(u"TrackObj", 0); object >= 0;
         object = rest.find(u"TrackObj", 0)) {
        rest.appendHead(out, object);
        const qsizetype placedAt = rest.textPosition(object);
        rest.dropBefore(object);

        qsizetype at = 0;
        qsizetype open = 0;
        qsizetype close = 0;
        if (!field(u"SectionIdx", 0, at, open, close))
            return false;
        std::optional<qint64> uid;
        if (rules.lists) {
            qsizetype uidAt = 0;
            qsizetype uidOpen = 0;
            qsizetype uidClose = 0;
            // Searched and read the plain way, as the one-pass walk's quicker ways must give.
            if (rest.find(u"UiD", objectKeywordLength, at) >= 0 &&
                field(u"UiD", objectKeywordLength, uidAt, uidOpen, uidClose))
                uid = uidOf(readNumber(rest.slice(uidOpen + 1, uidClose - uidOpen, scratch)));
        }
        head.resize(0);
        rest.appendHead(head, open + 1);
        const double oldId = readNumber(rest.slice(open + 1, close - open, scratch));
        idField.resize(0);
        idField += rest.slice(open + 1, close - open - 1, scratch);
        rest.dropBeforeWithBlank(close);

        if (!field(u"FileName", 0, at, open, close))
            return false;
        middle.resize(0);
        rest.appendHead(middle, open + 1);
        middle += u' ';
        nameField.resize(0);
        nameField += rest.slice(open + 1, close - open - 1, scratch);
        const QString name = trimBlanks(nameField).toString();
        rest.dropBeforeWithBlank(close);

        QString target = name;
        if (rules.reconciles) {
            if (const std::optional<QString> to = transformTargetOf(transforms, name)) {
                log.append(u"Transforming "_s + name + u" >> "_s + *to);
                target = *to;
            }
        }

        if (rules.reconciles && target == deleteMarker) {
            if (!removeObject(head, middle, rest))
                return false;
            ++changes;
        } else {
            const qint32 catalogueId = rules.runs() ? shapeIdOf(shapes, target) : -1;
            const StaticChange change = staticChangeOf(rules, oldId, catalogueId, target != name);
            switch (change.line) {
            case StaticChange::Line::UnknownShape:
                log.append(u"Unknown shape "_s + target + u", id "_s + numberText(oldId));
                break;
            case StaticChange::Line::NewId:
                log.append(target + u" id: "_s + numberText(oldId) + u" -> "_s +
                           numberText(change.id));
                break;
            case StaticChange::Line::Ambiguous:
                log.append(ambiguousLine(target, oldId));
                break;
            case StaticChange::Line::None:
                break;
            }
            if (change.counted)
                ++changes;
            if (change.moved)
                ++counts.moved;

            // The id and the name are cut from the remaining text, which begins with a blank of
            // our own before the name's ")", as the middle does before the id's; a field left
            // as it was is written back without that blank.
            out += head;
            const QStringView between = QStringView(middle).chopped(1);
            if (change.writesId()) {
                out += numberText(change.id);
                out += between;
            } else {
                out += idField;
                out += between.sliced(1);
            }
            if (change.rewritten) {
                out += u' ';
                out += target;
            } else {
                out += nameField;
                rest.dropBefore(1);
            }
            if (rules.lists && uid)
                listed.push_back({placedAt, {*uid, staticRenumbering(rules, change, oldId)}});
        }
        if (changes > std::numeric_limits<qint32>::max())
            return false;
    }

    if (rules.reconciles)
        log.append(numberText(double(changes)) + u" track sections has been changed"_s);
    rest.appendAll(out);
    return true;
}

} // namespace

WorldConversion convertWorldFileByCopies(QStringView text, const WorldSettings& settings) {
    WorldConversion result;
    if (indexOfText(text, u"Tr_Worldfile") < 0) {
        result.outcome = WorldConversion::Outcome::Binary;
        result.logLines.append(u"file is binary, please convert to text with ffedit"_s);
        return result;
    }

    QString converted;
    QStringView current = text;
    qint64 dynamicTracks = 0;
    StaticCounts counts;
    std::vector<PlacedObject> dynamicObjects;
    std::vector<PlacedObject> staticObjects;

    const bool moves = settings.sectionOffset != 0 || settings.shapeOffset != 0;
    if (moves || settings.listObjects) {
        qint64 walked = 0;
        const bool done = moveDynamicTracks(current, settings, moves, converted, walked,
                                            result.logLines, dynamicObjects);
        if (moves) {
            if (!done) {
                result.outcome = WorldConversion::Outcome::Failed;
                return result;
            }
            dynamicTracks = walked;
            result.logLines.append(numberText(double(dynamicTracks)) + u" dynamic tracks"_s);
            current = converted;
        }
    }

    const StaticRules rules = staticRulesOf(settings);
    if (rules.runs() || rules.lists) {
        static const KeyedCollection<qint32> noShapes;
        static const KeyedCollection<QString> noTransforms;
        QString reconciled;
        // Only listing, the pass adds no line and leaves the text as it is.
        QStringList staticLog;
        const bool walked = reconcileTrackObjects(
            current, rules, settings.shapes ? *settings.shapes : noShapes,
            settings.transforms ? *settings.transforms : noTransforms, reconciled, counts,
            rules.runs() ? result.logLines : staticLog, staticObjects);
        if (rules.runs()) {
            if (!walked) {
                result.outcome = WorldConversion::Outcome::Failed;
                return result;
            }
            if (counts.moved != 0)
                result.logLines.append(movedShapesLine(counts.moved));
            converted = std::move(reconciled);
        }
    }

    if (dynamicTracks != 0 || counts.changes != 0 || counts.moved != 0)
        result.output = std::move(converted);
    if (settings.listObjects)
        result.objects = inFileOrder(dynamicObjects, staticObjects);
    return result;
}

} // namespace velmar::test

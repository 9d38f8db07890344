#include "convert/world_file.h"

#include "catalogue/text_rules.h"
#include "catalogue/worker_threads.h"
#include "convert/section_index.h"
#include "convert/transform_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Dynamic track slots that hold no section carry this index; moving it would make them point
// at a section.
constexpr double unusedSection = 4294967295.0;

// The first `bracket` at or after `from`, or -1. The brackets the walks look for stand a few
// characters on, where a plain loop is done before a library search has begun.
qsizetype bracketAt(QStringView text, char16_t bracket, qsizetype from) {
    const char16_t* const chars = text.utf16();
    for (qsizetype i = from; i < text.size(); ++i) {
        if (chars[i] == bracket)
            return i;
    }
    return -1;
}

// The track database names an object by a whole number; a UiD that reads as anything else
// names none.
std::optional<qint64> uidOf(double value) {
    constexpr double limit = 9223372036854775808.0; // 2 to the 63rd
    if (!(value >= -limit && value < limit) || value != std::floor(value))
        return std::nullopt;
    return qint64(value);
}

bool isNumberGap(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The UiD in a field's value, with or without its ")", read as readNumber reads it. Nearly
// every UiD is a few digits between blanks, read here without the reader's general way.
std::optional<qint64> uidIn(QStringView field) {
    const char16_t* const chars = field.utf16();
    const qsizetype size = field.size();
    qsizetype i = 0;
    while (i < size && isNumberGap(chars[i]))
        ++i;
    const bool negative = i < size && chars[i] == u'-';
    if (negative)
        ++i;
    const qsizetype digits = i;
    qint64 value = 0;
    while (i < size && i - digits < 15 && chars[i] >= u'0' && chars[i] <= u'9')
        value = value * 10 + (chars[i++] - u'0');
    const qsizetype end = i;
    while (i < size && isNumberGap(chars[i]))
        ++i;
    if (end > digits && (i == size || chars[i] == u')'))
        return negative ? -value : value;
    return uidOf(readNumber(field));
}

// The first "UiD" from `from` on that lies wholly before `bound`, as indexOfText finds it. The
// keyword stands a few characters on, where a plain loop is done before a search has begun:
// up to the first character that may fold onto a "u" no match can begin.
qsizetype uidKeywordAt(QStringView text, qsizetype from, qsizetype bound) {
    const char16_t* const chars = text.utf16();
    for (qsizetype i = from; i + 3 <= bound; ++i) {
        const char16_t c = chars[i];
        if ((c | 0x20) == u'u' || c >= 0x80) {
            if ((c | 0x20) == u'u' && (chars[i + 1] | 0x20) == u'i' &&
                (chars[i + 2] | 0x20) == u'd')
                return i;
            return indexOfText(text.first(bound), u"UiD", i);
        }
    }
    return -1;
}

// Both kinds of track object are named by a keyword of this length.
constexpr qsizetype objectKeywordLength = 8;

// The UiD of the object whose keyword stands at `object`: the number in the first "UiD" field
// after the keyword, when that "UiD" stands before `bound`, the object's first field of track.
// The bound keeps the search within the object, and a UiD of the next object from being taken.
std::optional<qint64> uidIn(QStringView text, qsizetype object, qsizetype bound) {
    const qsizetype keyword = uidKeywordAt(text, object + objectKeywordLength, bound);
    if (keyword < 0)
        return std::nullopt;
    const qsizetype open = bracketAt(text, u'(', keyword);
    const qsizetype close = open < 0 ? -1 : bracketAt(text, u')', open);
    if (close < 0)
        return std::nullopt;
    return uidIn(text.sliced(open + 1, close - open));
}

// A dynamic track's section index or path index outside the route's own numbers is a
// placeholder that the simulator never reads as a number of the route: moved, it would become
// one.
bool sectionStays(const WorldSettings& settings, double index) {
    return index != unusedSection && settings.localSections &&
           !settings.localSections->contains(index);
}

bool pathStays(const WorldSettings& settings, double index) {
    return settings.localPaths && !settings.localPaths->contains(index);
}

// An unused slot is no placeholder worth a line, wherever it stands.
bool placeholderLeft(double index) {
    return index != unusedSection;
}

QString dyntrackLeftLine(std::optional<qint64> uid) {
    return (uid ? u"Dyntrack UiD"_s + numberText(double(*uid)) : u"Dyntrack"_s) +
           u" left as it is: outside the route's own sections"_s;
}

// How a dynamic track object's entries in the track database change: all its sections move,
// those outside the route's own staying as they are.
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

// A listed object with where its keyword stands in the input, so that the objects of the two
// passes can be put in file order.
struct PlacedObject {
    qsizetype at = 0;
    WorldTrackObject object;
};

std::vector<WorldTrackObject> inFileOrder(const std::vector<PlacedObject>& dynamic,
                                          const std::vector<PlacedObject>& statics) {
    std::vector<WorldTrackObject> objects;
    objects.reserve(dynamic.size() + statics.size());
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

// What the static track pass does.
struct StaticRules {
    bool reconciles = false; // "Check all track sections": transforms and catalogue ids
    // Static shapes of the route's own on its paths move with them, under either option.
    bool pathShapes = false;
    bool lists = false;
    NumberRange localPaths;
    double reservedShapes = 0;
    qint32 shapeOffset = 0;
    // The sections of the track database entries of a static object moved with the paths.
    std::optional<IndexShift> movedSections;

    // Whether the pass changes anything or logs; otherwise it only lists the objects.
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

// What becomes of a static track object that stays in the file.
struct StaticChange {
    enum class Line { None, UnknownShape, NewId, Ambiguous };
    double id = 0;          // the id it is written with
    bool rewritten = false; // id and name written anew, one blank each side
    bool moved = false;     // moved with the route's paths: its id written anew
    bool counted = false;   // a change of the catalogue's
    Line line = Line::None;

    bool writesId() const { return rewritten || moved; }
};

// `catalogueId` is the catalogue's id of the object's shape (after the transform table when
// the pass reconciles), -1 when unknown; `renamed`, whether the transform table renamed it.
StaticChange staticChangeOf(const StaticRules& rules, double oldId, qint32 catalogueId,
                            bool renamed) {
    StaticChange change{.id = oldId, .rewritten = rules.reconciles};
    if (rules.pathShapes && catalogueId == -1 && rules.localPaths.contains(oldId)) {
        // Below the reserved shapes the id may be a global one in a route whose paths already
        // collide with them: nothing tells the two apart.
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

// A run of the input whose characters the text that the static track pass walks does not
// hold, where they are more than a number and blanks: a bracket or a keyword found there would
// lead the walk astray. Holes never overlap, and stand in input order.
struct Hole {
    qsizetype from = 0;
    qsizetype to = 0;
};

// Characters that a run replaced in a dynamic track object may hold and still leave the static
// track pass the keywords and brackets that it finds in the input: no bracket, and nothing that
// can be part of a keyword. The numbers written in their place are digits, signs, points and at
// most an exponent or "inf", between a bracket and a blank, so that no keyword or bracket of the
// moved text stands in them or runs across their ends. A run that holds anything else is a hole.
bool inert(QStringView run) {
    for (const QChar c : run) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        if (!digit && u != u' ' && u != u'\t' && u != u'\r' && u != u'\n' && u != u'-' &&
            u != u'+' && u != u'.')
            return false;
    }
    return true;
}

class LogLines {
public:
    LogLines(WorldEdit& edit, QStringView lineBreak) : edit_(edit), lineBreak_(lineBreak) {}
    QString& text() { return edit_.log; }
    void endLine() {
        edit_.lineEnds.push_back(edit_.log.size());
        edit_.log += lineBreak_;
    }

private:
    WorldEdit& edit_;
    QStringView lineBreak_;
};

enum class Walk {
    Done,
    Failed,
};

// The objects of one stretch of the text, those whose keyword stands before `end`, walked from
// `from` on, as the whole walk does once it stands there.
struct Part {
    Walk status = Walk::Done;
    qsizetype rest = 0; // where the walk stood after the stretch's last object
    qint64 count = 0;
    qint64 moved = 0;                 // static track objects moved with the route's paths
    std::vector<Hole> holes;          // the moved runs that are not inert
    WorldEdit edit;                   // the edits and the log lines
    std::vector<PlacedObject> listed; // placed by their keyword's position in the input
};

// The dynamic track pass as edits of the text, when `moves`; otherwise only a walk over the
// objects, to list them. A replaced run that holds more than a number and blanks is a hole.
void editDynamicTracks(QStringView text, const WorldSettings& settings, bool moves,
                       QStringView lineBreak, qsizetype from, qsizetype end, Part& part) {
    TextEdits& edits = part.edit.edits;
    LogLines log(part.edit, lineBreak);
    qsizetype rest = from;
    const auto failed = [&] {
        part.status = Walk::Failed;
        part.rest = rest;
    };
    for (qsizetype object = indexOfText(text, u"Dyntrack", rest); object >= 0 && object < end;
         object = indexOfText(text, u"Dyntrack", rest)) {
        ++part.count;
        qsizetype search = object;
        qsizetype firstSection = -1;
        bool leftAlone = false;
        for (int section = 0; section < 5; ++section) {
            const qsizetype keyword = indexOfText(text, u"SectionCurve", search);
            if (keyword < 0)
                return failed();
            if (section == 0)
                firstSection = keyword;
            const qsizetype close = bracketAt(text, u')', keyword);
            if (close < 0)
                return failed();
            const qsizetype indexEnd = sectionIndexEnd(text, close);
            if (indexEnd < 0)
                return failed();
            if (moves) {
                const double index = readNumber(text.sliced(close + 1, indexEnd - close));
                if (sectionStays(settings, index)) {
                    leftAlone = true;
                } else {
                    if (!inert(text.sliced(close + 1, indexEnd - close - 1)))
                        part.holes.push_back({close + 1, indexEnd});
                    appendNumberText(edits.open(close + 1, indexEnd),
                                     index == unusedSection ? index
                                                            : index + settings.sectionOffset);
                    edits.close();
                }
            }
            rest = indexEnd;
            search = rest;
        }

        const qsizetype keyword = indexOfText(text, u"SectionIdx", rest);
        if (keyword < 0)
            return failed();
        const qsizetype open = bracketAt(text, u'(', keyword);
        if (open < 0)
            return failed();
        const qsizetype close = bracketAt(text, u')', open);
        if (close < 0)
            return failed();
        std::optional<std::pair<double, double>> shape;
        if (moves) {
            const double path = readNumber(text.sliced(open + 1, close - open));
            if (pathStays(settings, path)) {
                leftAlone = leftAlone || placeholderLeft(path);
            } else {
                if (!inert(text.sliced(open + 1, close - open - 1)))
                    part.holes.push_back({open + 1, close});
                QString& with = edits.open(open + 1, close);
                appendNumberText(with, path + settings.shapeOffset);
                with += u' ';
                edits.close();
                shape = dyntrackShape(settings, path);
            }
        }
        rest = close;

        if (leftAlone || settings.listObjects) {
            const std::optional<qint64> uid = uidIn(text, object, firstSection);
            if (leftAlone) {
                log.text() += dyntrackLeftLine(uid);
                log.endLine();
            }
            if (settings.listObjects && uid)
                part.listed.push_back({object, {*uid, {dyntrackSections(settings), shape}}});
        }
    }
    part.rest = rest;
}

struct Tables {
    const KeyedCollection<qint32>* shapes = nullptr;
    const NameIndex* shapeIndex = nullptr;
    const KeyedCollection<QString>* transforms = nullptr;
    const NameIndex* transformIndex = nullptr;

    qint32 shapeId(const NameIndex::Name& name) const {
        if (!shapes)
            return -1;
        const qsizetype at = shapeIndex->find(name);
        return at < 0 ? -1 : shapes->entries()[at].second;
    }
    const QString* transformTarget(const NameIndex::Name& name) const {
        if (!transforms || transforms->count() == 0)
            return nullptr;
        const qsizetype at = transformIndex->find(name);
        return at < 0 ? nullptr : &transforms->entries()[at].second;
    }
};

// The text that the static track pass walks, told as the input with runs replaced: the text as
// the dynamic track pass left it and, once an object is deleted whose brackets close before its
// name field ends, what the deletion leaves of the object, which the walk goes on over: the
// value of its id cut down to one blank when it stands behind that bracket, and the value of its
// name to two. Its keywords and brackets are the input's outside the holes (the moved runs that
// are not inert and the values cut out): no replacement text holds one, and none runs across a
// replaced run's ends, which stand beside brackets and blanks.
class WalkedText {
public:
    WalkedText(QStringView text, const TextEdits& moved, const std::vector<Hole>& holes,
               qsizetype from)
        : text_(text), moved_(moved), holes_(holes), movedRun_(moved.firstRunFrom(from)) {}

    qsizetype keyword(QStringView what, qsizetype from) const {
        qsizetype at = indexOfText(text_, what, from);
        while (at >= 0 && hasHoles()) {
            const std::optional<Hole> hole = holeOver(at, at + what.size());
            if (!hole)
                break;
            at = indexOfText(text_, what, hole->from <= at ? hole->to : at + 1);
        }
        return at;
    }

    // The first "UiD" from `from` on that lies wholly before `bound`.
    qsizetype uidKeyword(qsizetype from, qsizetype bound) const {
        qsizetype at = uidKeywordAt(text_, from, bound);
        while (at >= 0 && hasHoles()) {
            const std::optional<Hole> hole = holeOver(at, at + 3);
            if (!hole)
                break;
            at = uidKeywordAt(text_, hole->from <= at ? hole->to : at + 1, bound);
        }
        return at;
    }

    qsizetype bracket(char16_t bracket, qsizetype from) const {
        qsizetype at = bracketAt(text_, bracket, from);
        while (at >= 0 && hasHoles()) {
            const std::optional<Hole> hole = holeOver(at, at + 1);
            if (!hole)
                break;
            at = bracketAt(text_, bracket, hole->to);
        }
        return at;
    }

    // The bracket that closes the first "(" from the keyword at `object` on, counted without the
    // object's id and name, whose brackets do not count; -1 when the text ends first.
    qsizetype closingBracket(qsizetype object, qsizetype idOpen, qsizetype idClose,
                             qsizetype nameOpen, qsizetype nameClose) const {
        qsizetype depth = 1;
        const bool holes = hasHoles();
        for (qsizetype i = bracket(u'(', object) + 1; i < text_.size(); ++i) {
            if (i == idOpen + 1) {
                i = idClose;
            } else if (i == nameOpen + 1) {
                i = nameClose;
            } else if (holes) {
                if (const std::optional<Hole> hole = holeOver(i, i + 1)) {
                    i = hole->to - 1;
                    continue;
                }
            }
            const QChar c = text_[i];
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth == 0)
                return i;
        }
        return -1;
    }

    // The walked text's characters from `from` up to `to`, a run inserted at `to` included; the
    // input's where nothing is replaced, in `scratch` otherwise. Values are read in input order,
    // but for the step back of readFrom().
    QStringView value(qsizetype from, qsizetype to, QString& scratch) {
        // A value cut out ends its field, and a field holds at most that one: the next ")"
        // stands right after it.
        for (const Cut& cut : cuts_) {
            if (cut.to == to && cut.from >= from) {
                scratch.resize(0);
                moved_.appendAppliedBefore(scratch, text_, from, cut.from, movedRun_);
                scratch += blanks.first(cut.blanks);
                return scratch;
            }
        }
        return moved_.appliedWithin(text_, from, to, movedRun_, scratch);
    }

    // The walk goes on from `from`, before where it has read.
    void readFrom(qsizetype from) { movedRun_ = moved_.firstRunFrom(from); }

    // The value from `from` up to `to` is cut out, leaving `count` blanks. It covers whatever
    // was cut out inside it before.
    void cut(qsizetype from, qsizetype to, qsizetype count) {
        std::erase_if(cuts_, [&](const Cut& cut) { return cut.from >= from && cut.to <= to; });
        const auto at = std::find_if(cuts_.begin(), cuts_.end(),
                                     [from](const Cut& cut) { return cut.from > from; });
        cuts_.insert(at, {from, to, count});
    }

    // Before the pass records a run of its own from `from` up to `to`: the values cut out before
    // it are recorded first; those inside it are gone with what it replaces.
    void beforeRun(TextEdits& edits, qsizetype from, qsizetype to) {
        while (!cuts_.empty() && cuts_.front().from < from)
            recordFirstCut(edits);
        while (!cuts_.empty() && cuts_.front().from <= to) {
            Q_ASSERT(cuts_.front().to <= to);
            cuts_.erase(cuts_.begin());
        }
    }

    // The values cut out that no run of the pass replaced, once the walk is done.
    void recordCuts(TextEdits& edits) {
        while (!cuts_.empty())
            recordFirstCut(edits);
    }

private:
    struct Cut {
        qsizetype from;
        qsizetype to;
        qsizetype blanks;
    };

    static constexpr QStringView blanks = u"  ";

    bool hasHoles() const { return !holes_.empty() || !cuts_.empty(); }

    // A hole or a value cut out that holds a character from `from` up to `to`, or none. A
    // value cut out may hold holes; it is found first.
    std::optional<Hole> holeOver(qsizetype from, qsizetype to) const {
        for (const Cut& cut : cuts_) {
            if (cut.from < to && cut.to > from)
                return Hole{cut.from, cut.to};
        }
        const auto hole =
            std::upper_bound(holes_.begin(), holes_.end(), from,
                             [](qsizetype at, const Hole& hole) { return at < hole.to; });
        if (hole != holes_.end() && hole->from < to)
            return *hole;
        return std::nullopt;
    }

    void recordFirstCut(TextEdits& edits) {
        const Cut& cut = cuts_.front();
        edits.replace(cut.from, cut.to, blanks.first(cut.blanks));
        cuts_.erase(cuts_.begin());
    }

    QStringView text_;
    const TextEdits& moved_;
    const std::vector<Hole>& holes_;
    std::size_t movedRun_;
    std::vector<Cut> cuts_; // the values cut out that no run of the pass recorded yet, in order
};

// The static track pass as edits of the input: it walks the text as the dynamic track pass left
// it, whose edits `moved` are, through `WalkedText`, and its own edits lie in the gaps of the
// moved runs or around them whole.
void editTrackObjects(QStringView text, const TextEdits& moved, const std::vector<Hole>& holes,
                      const Tables& tables, const StaticRules& rules, QStringView lineBreak,
                      qsizetype from, qsizetype end, Part& part) {
    TextEdits& edits = part.edit.edits;
    LogLines log(part.edit, lineBreak);
    qint64& changes = part.count;
    WalkedText walked(text, moved, holes, from);
    QString uidScratch;
    QString idScratch;
    QString nameScratch;
    const auto field = [&walked](QStringView keyword, qsizetype search, qsizetype& at,
                                 qsizetype& open, qsizetype& close) {
        at = walked.keyword(keyword, search);
        if (at < 0)
            return false;
        open = walked.bracket(u'(', at);
        if (open < 0)
            return false;
        close = walked.bracket(u')', open);
        return close >= 0;
    };

    qsizetype rest = from;
    // Up to here the walked text holds what is left of objects deleted inside their own fields:
    // an object found there is placed where the input resumes after it.
    qsizetype leftUpTo = from;
    const auto stop = [&](Walk status) {
        part.status = status;
        part.rest = std::max(rest, leftUpTo);
        walked.recordCuts(edits);
    };
    for (qsizetype object = walked.keyword(u"TrackObj", rest); object >= 0 && object < end;
         object = walked.keyword(u"TrackObj", rest)) {
        const qsizetype placedAt = std::max(object, leftUpTo);
        qsizetype idKeyword = 0;
        qsizetype idOpen = 0;
        qsizetype idClose = 0;
        if (!field(u"SectionIdx", object, idKeyword, idOpen, idClose))
            return stop(Walk::Failed);
        std::optional<qint64> uid;
        if (rules.lists) {
            // Its brackets lie within the id field's reach, so they are always there.
            const qsizetype keyword = walked.uidKeyword(object + objectKeywordLength, idKeyword);
            if (keyword >= 0) {
                const qsizetype open = walked.bracket(u'(', keyword);
                const qsizetype close = walked.bracket(u')', open);
                uid = uidIn(walked.value(open + 1, close, uidScratch));
            }
        }
        qsizetype nameKeyword = 0;
        qsizetype nameOpen = 0;
        qsizetype nameClose = 0;
        // Only listing, the pass reads neither id nor name.
        const double oldId =
            rules.runs() ? readNumber(walked.value(idOpen + 1, idClose, idScratch)) : 0;
        if (!field(u"FileName", idClose, nameKeyword, nameOpen, nameClose))
            return stop(Walk::Failed);
        if (!rules.runs()) {
            if (uid)
                part.listed.push_back({placedAt, {*uid, {}}});
            rest = nameClose;
            continue;
        }
        const QStringView name = trimBlanks(walked.value(nameOpen + 1, nameClose, nameScratch));

        // Folded and hashed once for both tables, as the target is mostly the name itself.
        const NameIndex::Name lookedUp(name);
        QStringView target = name;
        const QString* to = rules.reconciles ? tables.transformTarget(lookedUp) : nullptr;
        if (to) {
            log.text() += u"Transforming ";
            log.text() += name;
            log.text() += u" >> ";
            log.text() += *to;
            log.endLine();
            target = *to;
        }

        if (target == deleteMarker) {
            // The object goes from its keyword through the bracket that closes its first "(".
            const qsizetype close =
                walked.closingBracket(object, idOpen, idClose, nameOpen, nameClose);
            if (close < 0)
                return stop(Walk::Failed);
            walked.beforeRun(edits, object, close + 1);
            edits.replace(object, close + 1, {});
            ++changes;
            rest = close + 1;
            if (close < nameClose) {
                // Closed before its name field ends: the walk goes on over what is left of the
                // object, with the values that it read cut out.
                if (close < idOpen)
                    walked.cut(idOpen + 1, idClose, 1);
                walked.cut(nameOpen + 1, nameClose, 2);
                walked.readFrom(rest);
                leftUpTo = std::max(leftUpTo, nameClose);
            }
        } else {
            const qint32 catalogueId =
                to ? tables.shapeId(NameIndex::Name(target)) : tables.shapeId(lookedUp);
            const StaticChange change =
                staticChangeOf(rules, oldId, catalogueId, to && target != name);
            switch (change.line) {
            case StaticChange::Line::UnknownShape:
                log.text() += u"Unknown shape ";
                log.text() += target;
                log.text() += u", id ";
                appendNumberText(log.text(), oldId);
                log.endLine();
                break;
            case StaticChange::Line::NewId:
                log.text() += target;
                log.text() += u" id: ";
                appendNumberText(log.text(), oldId);
                log.text() += u" -> ";
                appendNumberText(log.text(), change.id);
                log.endLine();
                break;
            case StaticChange::Line::Ambiguous:
                log.text() += ambiguousLine(target, oldId);
                log.endLine();
                break;
            case StaticChange::Line::None:
                break;
            }
            if (change.counted)
                ++changes;
            if (change.moved)
                ++part.moved;
            if (change.writesId()) {
                walked.beforeRun(edits, idOpen + 1, idClose);
                QString& idText = edits.open(idOpen + 1, idClose);
                appendNumberText(idText, change.id);
                idText += u' ';
                edits.close();
            }
            if (change.rewritten) {
                walked.beforeRun(edits, nameOpen + 1, nameClose);
                QString& nameText = edits.open(nameOpen + 1, nameClose);
                nameText += u' ';
                nameText += target;
                nameText += u' ';
                edits.close();
            }
            if (rules.lists && uid)
                part.listed.push_back({placedAt, {*uid, staticRenumbering(rules, change, oldId)}});
            rest = nameClose;
        }
        // The whole count, when the part is the first.
        if (changes > std::numeric_limits<qint32>::max())
            return stop(Walk::Failed);
    }
    stop(Walk::Done);
}

// Below this a file is walked on one thread.
constexpr qsizetype partSize = qsizetype(1) << 20;

// Where the walks of the parts begin: the start of the text, then the first keyword after
// each of `parts` - 1 even cuts. A walk that begins there is the whole walk from there on as
// long as the part before it ends at or before that keyword, which is checked afterwards.
std::vector<qsizetype> partStarts(QStringView text, QStringView keyword, unsigned threads) {
    std::vector<qsizetype> starts{0};
    const qsizetype parts = std::min<qsizetype>(threads, text.size() / partSize);
    for (qsizetype k = 1; k < parts; ++k) {
        const qsizetype at = indexOfText(text, keyword, text.size() / parts * k);
        if (at < 0)
            break;
        if (at > starts.back())
            starts.push_back(at);
    }
    return starts;
}

// Runs `walk` for each part, side by side as far as threads are free, and joins the parts in
// order into `result`, up to the first that did not end well. False when a part's walk ran past
// the start of the next, so that the parts are not the whole walk.
template <typename Walker>
bool walkParts(const std::vector<qsizetype>& starts, qsizetype size, Walker&& walk, Part& result) {
    std::vector<Part> parts(starts.size());
    runEach(parts.size(), unsigned(parts.size()), [&](std::size_t k) {
        walk(starts[k], k + 1 < starts.size() ? starts[k + 1] : size, parts[k]);
    });

    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& part = parts[k];
        if (k > 0 && parts[k - 1].rest > starts[k])
            return false;
        result.count += part.count;
        result.moved += part.moved;
        result.holes.insert(result.holes.end(), part.holes.begin(), part.holes.end());
        result.rest = part.rest;
        const qsizetype logStart = result.edit.log.size();
        result.edit.log += part.edit.log;
        for (const qsizetype end : part.edit.lineEnds)
            result.edit.lineEnds.push_back(logStart + end);
        result.edit.edits.append(part.edit.edits);
        result.listed.insert(result.listed.end(), part.listed.begin(), part.listed.end());
        result.status = part.status;
        if (part.status != Walk::Done)
            break;
    }
    return true;
}

// A walk over the whole text: in parts when it is large and threads are given, as one part
// when the parts turn out not to join.
template <typename Walker>
Part walkWhole(QStringView text, QStringView keyword, unsigned threads, Walker&& walk) {
    Part result;
    // No more parts than there are threads free to walk them beside this one: a file converted
    // while the others take every thread is walked whole, which costs less than in parts.
    threads = std::min(threads, 1 + ThreadBudget::processors().free());
    if (threads > 1 && text.size() >= 2 * partSize) {
        if (walkParts(partStarts(text, keyword, threads), text.size(), walk, result))
            return result;
        result = {};
    }
    walk(0, text.size(), result);
    return result;
}

// The log lines of a walk appended to those of `result`.
void appendLog(WorldEdit& result, const WorldEdit& walked) {
    const qsizetype logStart = result.log.size();
    result.log += walked.log;
    for (const qsizetype end : walked.lineEnds)
        result.lineEnds.push_back(logStart + end);
}

} // namespace

WorldEdit editWorldFile(QStringView text, const WorldSettings& settings, QStringView lineBreak) {
    WorldEdit result;
    LogLines log(result, lineBreak);
    if (indexOfText(text, u"Tr_Worldfile") < 0) {
        result.outcome = WorldConversion::Outcome::Binary;
        log.text() += u"file is binary, please convert to text with ffedit";
        log.endLine();
        return result;
    }

    qint64 dynamicTracks = 0;
    std::vector<Hole> holes;
    std::vector<PlacedObject> dynamicObjects;
    const bool moves = settings.sectionOffset != 0 || settings.shapeOffset != 0;
    if (moves || settings.listObjects) {
        Part moved = walkWhole(
            text, u"Dyntrack", settings.threads, [&](qsizetype from, qsizetype end, Part& part) {
                editDynamicTracks(text, settings, moves, lineBreak, from, end, part);
            });
        if (moves) {
            appendLog(result, moved.edit);
            if (moved.status != Walk::Done) {
                result.outcome = WorldConversion::Outcome::Failed;
                return result;
            }
            dynamicTracks = moved.count;
            holes = std::move(moved.holes);
            result.edits = std::move(moved.edit.edits);
            appendNumberText(log.text(), double(dynamicTracks));
            log.text() += u" dynamic tracks";
            log.endLine();
        }
        dynamicObjects = std::move(moved.listed);
    }

    qint64 changes = 0;
    qint64 movedShapes = 0;
    std::vector<PlacedObject> staticObjects;
    const StaticRules rules = staticRulesOf(settings);
    if (rules.runs() || rules.lists) {
        std::optional<NameIndex> ownShapeIndex;
        if (rules.runs() && settings.shapes && !settings.shapeIndex)
            ownShapeIndex.emplace(NameIndex::of(*settings.shapes));
        std::optional<NameIndex> transformIndex;
        if (rules.reconciles && settings.transforms && settings.transforms->count() > 0)
            transformIndex.emplace(NameIndex::of(*settings.transforms));
        const Tables tables{settings.shapes,
                            settings.shapeIndex ? settings.shapeIndex
                                                : (ownShapeIndex ? &*ownShapeIndex : nullptr),
                            settings.transforms, transformIndex ? &*transformIndex : nullptr};
        Part reconciled = walkWhole(text, u"TrackObj", settings.threads,
                                    [&](qsizetype from, qsizetype end, Part& part) {
                                        editTrackObjects(text, result.edits, holes, tables, rules,
                                                         lineBreak, from, end, part);
                                    });
        if (rules.runs()) {
            appendLog(result, reconciled.edit);
            changes = reconciled.count;
            movedShapes = reconciled.moved;
            // Both passes replace what stands between a bracket and the next, or an object up
            // to its closing bracket, in the same text: the runs of one lie in the gaps of the
            // other's or wholly inside them.
            const bool merged =
                reconciled.status == Walk::Done && result.edits.mergeUnder(reconciled.edit.edits);
            Q_ASSERT(merged || reconciled.status == Walk::Failed);
            if (!merged || changes > std::numeric_limits<qint32>::max()) {
                result.outcome = WorldConversion::Outcome::Failed;
                result.edits = {};
                return result;
            }
            if (rules.reconciles) {
                appendNumberText(log.text(), double(changes));
                log.text() += u" track sections has been changed";
                log.endLine();
            }
            if (movedShapes != 0) {
                log.text() += movedShapesLine(movedShapes);
                log.endLine();
            }
        }
        staticObjects = std::move(reconciled.listed);
    }

    result.changed = dynamicTracks != 0 || changes != 0 || movedShapes != 0;
    if (!result.changed)
        result.edits = {};
    if (settings.listObjects)
        result.objects = inFileOrder(dynamicObjects, staticObjects);
    return result;
}

WorldConversion convertWorldFile(QStringView text, const WorldSettings& settings) {
    // The line break is never looked at: the lines are cut at their recorded ends.
    WorldEdit edit = editWorldFile(text, settings, {});
    WorldConversion result;
    result.outcome = edit.outcome;
    qsizetype start = 0;
    for (const qsizetype end : edit.lineEnds) {
        result.logLines.append(edit.log.sliced(start, end - start));
        start = end;
    }
    if (edit.changed)
        result.output = edit.edits.applied(text);
    result.objects = std::move(edit.objects);
    return result;
}

qint32 shapeIdOf(const KeyedCollection<qint32>& shapes, const QString& name) {
    return shapes.item(name).value_or(-1);
}

std::optional<QString> transformTargetOf(const KeyedCollection<QString>& transforms,
                                         const QString& name) {
    return transforms.item(name);
}

} // namespace velmar

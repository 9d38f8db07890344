#include "convert/world_file.h"

#include "catalogue/text_rules.h"
#include "convert/section_index.h"
#include "convert/transform_table.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Dynamic track slots that hold no section carry this index; moving it would make them point
// at a section.
constexpr double unusedSection = 4294967295.0;

// Each pass walks its text once and appends to one output, whatever the number of objects:
// the remaining text is a position in the input, not a copy of it.

// Appends to `out` the text with every dynamic track object moved by the offsets. `count` is
// the number of objects handled. False when an object lacks what the move reads.
bool moveDynamicTracks(QStringView text, const WorldSettings& settings, QString& out,
                       qint64& count) {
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
        qsizetype from = object;
        for (int section = 0; section < 5; ++section) {
            const qsizetype keyword = indexOfText(text, u"SectionCurve", from);
            if (keyword < 0)
                return false;
            const qsizetype close = text.indexOf(u')', keyword);
            if (close < 0)
                return false;
            const qsizetype end = sectionIndexEnd(text, close);
            if (end < 0)
                return false;
            appendThrough(close);
            const double index = readNumber(text.sliced(close + 1, end - close));
            out += numberText(index == unusedSection ? index : index + settings.sectionOffset);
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
        appendThrough(open);
        out += numberText(readNumber(text.sliced(open + 1, close - open)) + settings.shapeOffset);
        rest = close;
        blankFirst = true;
    }

    if (blankFirst)
        out += u' ';
    out += text.sliced(rest);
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

    template <typename Needle> qsizetype findAny(Needle what, qsizetype from) const {
        const QStringView own = ownPart();
        if (from < own.size()) {
            const qsizetype found = search(own, what, from);
            if (found >= 0)
                return found;
        }
        const qsizetype start = pos_ + std::max<qsizetype>(0, from - own.size());
        if (start >= text_.size())
            return -1;
        const qsizetype found = search(text_, what, start);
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

// Appends to `out` the text with every static track object given its catalogue id, its
// transformed shape, or removed. False when an object lacks what the pass reads.
bool reconcileTrackObjects(QStringView text, const KeyedCollection<qint32>& shapes,
                           const KeyedCollection<QString>& transforms, QString& out,
                           qint64& changes, QStringList& log) {
    out.reserve(text.size());
    RemainingText rest(text);
    QString head;
    QString middle;
    QString scratch;

    // The "(" of a value and the ")" after it, searched from `keyword`; false when one is
    // missing.
    const auto field = [&rest](QStringView keyword, qsizetype& open, qsizetype& close) {
        const qsizetype at = rest.find(keyword, 0);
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
        rest.dropBefore(object);

        qsizetype open = 0;
        qsizetype close = 0;
        if (!field(u"SectionIdx", open, close))
            return false;
        head.resize(0);
        rest.appendHead(head, open + 1);
        const double oldId = readNumber(rest.slice(open + 1, close - open, scratch));
        rest.dropBeforeWithBlank(close);

        if (!field(u"FileName", open, close))
            return false;
        middle.resize(0);
        rest.appendHead(middle, open + 1);
        middle += u' ';
        const QString name = trimBlanks(rest.slice(open + 1, close - open - 1, scratch)).toString();
        rest.dropBeforeWithBlank(close);

        QString target = name;
        if (const std::optional<QString> to = transformTargetOf(transforms, name)) {
            log.append(u"Transforming "_s + name + u" >> "_s + *to);
            target = *to;
        }

        if (target == deleteMarker) {
            if (!removeObject(head, middle, rest))
                return false;
            ++changes;
        } else {
            double id = oldId;
            const qint32 newId = shapeIdOf(shapes, target);
            if (newId == -1) {
                log.append(u"Unknown shape "_s + target + u", id "_s + numberText(oldId));
            } else if (double(newId) != oldId) {
                log.append(target + u" id: "_s + numberText(oldId) + u" -> "_s + numberText(newId));
                id = newId;
                ++changes;
            } else if (target != name) {
                ++changes;
            }
            out += head;
            out += numberText(id);
            out += middle;
            out += target;
        }
        if (changes > std::numeric_limits<qint32>::max())
            return false;
    }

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
    qint64 changes = 0;

    if (settings.sectionOffset != 0 || settings.shapeOffset != 0) {
        if (!moveDynamicTracks(current, settings, converted, dynamicTracks)) {
            result.outcome = WorldConversion::Outcome::Failed;
            return result;
        }
        result.logLines.append(numberText(double(dynamicTracks)) + u" dynamic tracks"_s);
        current = converted;
    }

    if (settings.allSections) {
        static const KeyedCollection<qint32> noShapes;
        static const KeyedCollection<QString> noTransforms;
        QString reconciled;
        if (!reconcileTrackObjects(current, settings.shapes ? *settings.shapes : noShapes,
                                   settings.transforms ? *settings.transforms : noTransforms,
                                   reconciled, changes, result.logLines)) {
            result.outcome = WorldConversion::Outcome::Failed;
            return result;
        }
        converted = std::move(reconciled);
    }

    if (dynamicTracks != 0 || changes != 0)
        result.output = std::move(converted);
    return result;
}

namespace {

// Characters that a run replaced in a dynamic track object may hold, so that the static track
// pass finds the same keywords and brackets whether it walks the text before or after the move:
// no bracket, and nothing that can be part of a keyword. The numbers written in their place are
// digits, signs, points and at most an exponent or "inf", between a bracket and a blank.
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

enum class Walk {
    Done,
    Failed,
    ByCopies, // an object's brackets close inside its own fields: left to the copying walk
};

// The objects of one stretch of the text, those whose keyword stands before `end`, walked from
// `from` on, as the whole walk does once it stands there.
struct Part {
    Walk status = Walk::Done;
    qsizetype rest = 0; // where the walk stood after the stretch's last object
    qint64 count = 0;
    bool inertRuns = true;
    WorldEdit edit; // the edits, and for the static track pass the log lines
};

// The dynamic track pass as edits of the text. `inertRuns` turns false when a replaced run
// holds more than a number and blanks.
void editDynamicTracks(QStringView text, const WorldSettings& settings, qsizetype from,
                       qsizetype end, Part& part) {
    TextEdits& edits = part.edit.edits;
    qsizetype rest = from;
    const auto failed = [&] {
        part.status = Walk::Failed;
        part.rest = rest;
    };
    for (qsizetype object = indexOfText(text, u"Dyntrack", rest); object >= 0 && object < end;
         object = indexOfText(text, u"Dyntrack", rest)) {
        ++part.count;
        qsizetype search = object;
        for (int section = 0; section < 5; ++section) {
            const qsizetype keyword = indexOfText(text, u"SectionCurve", search);
            if (keyword < 0)
                return failed();
            const qsizetype close = bracketAt(text, u')', keyword);
            if (close < 0)
                return failed();
            const qsizetype indexEnd = sectionIndexEnd(text, close);
            if (indexEnd < 0)
                return failed();
            const double index = readNumber(text.sliced(close + 1, indexEnd - close));
            part.inertRuns = part.inertRuns && inert(text.sliced(close + 1, indexEnd - close - 1));
            appendNumberText(edits.open(close + 1, indexEnd),
                             index == unusedSection ? index : index + settings.sectionOffset);
            edits.close();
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
        part.inertRuns = part.inertRuns && inert(text.sliced(open + 1, close - open - 1));
        QString& with = edits.open(open + 1, close);
        appendNumberText(with,
                         readNumber(text.sliced(open + 1, close - open)) + settings.shapeOffset);
        with += u' ';
        edits.close();
        rest = close;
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

// The static track pass as edits of the text as it stands before the dynamic track pass, whose
// edits `moved` are: the static pass works on the moved text, and reads through `moved` where
// one of its values holds a moved number. Keywords and brackets are the same in both texts, as
// every moved run is inert.
void editTrackObjects(QStringView text, const TextEdits& moved, const Tables& tables,
                      QStringView lineBreak, qsizetype from, qsizetype end, Part& part) {
    TextEdits& edits = part.edit.edits;
    LogLines log(part.edit, lineBreak);
    qint64& changes = part.count;
    std::size_t movedRun = moved.firstRunFrom(from);
    QString idScratch;
    QString nameScratch;
    const auto field = [text](QStringView keyword, qsizetype search, qsizetype& open,
                              qsizetype& close) {
        const qsizetype at = indexOfText(text, keyword, search);
        if (at < 0)
            return false;
        open = bracketAt(text, u'(', at);
        if (open < 0)
            return false;
        close = bracketAt(text, u')', open);
        return close >= 0;
    };

    qsizetype rest = from;
    const auto stop = [&](Walk status) {
        part.status = status;
        part.rest = rest;
    };
    for (qsizetype object = indexOfText(text, u"TrackObj", rest); object >= 0 && object < end;
         object = indexOfText(text, u"TrackObj", rest)) {
        qsizetype idOpen = 0;
        qsizetype idClose = 0;
        if (!field(u"SectionIdx", object, idOpen, idClose))
            return stop(Walk::Failed);
        const double oldId =
            readNumber(moved.appliedWithin(text, idOpen + 1, idClose, movedRun, idScratch));
        qsizetype nameOpen = 0;
        qsizetype nameClose = 0;
        if (!field(u"FileName", idClose, nameOpen, nameClose))
            return stop(Walk::Failed);
        const QStringView name =
            trimBlanks(moved.appliedWithin(text, nameOpen + 1, nameClose, movedRun, nameScratch));

        // Folded and hashed once for both tables, as the target is mostly the name itself.
        const NameIndex::Name lookedUp(name);
        QStringView target = name;
        const QString* to = tables.transformTarget(lookedUp);
        if (to) {
            log.text() += u"Transforming ";
            log.text() += name;
            log.text() += u" >> ";
            log.text() += *to;
            log.endLine();
            target = *to;
        }

        if (target == deleteMarker) {
            // The object goes from its keyword through the bracket that closes its first "(",
            // counted without the id and the name, whose brackets do not count.
            qsizetype depth = 1;
            qsizetype close = -1;
            for (qsizetype i = bracketAt(text, u'(', object) + 1; i < text.size(); ++i) {
                if (i == idOpen + 1)
                    i = idClose;
                else if (i == nameOpen + 1)
                    i = nameClose;
                const QChar c = text[i];
                if (c == u'(') {
                    ++depth;
                } else if (c == u')' && --depth == 0) {
                    close = i;
                    break;
                }
            }
            if (close < 0)
                return stop(Walk::Failed);
            // Closed before the name field ends: what remains of the object is text of the
            // pass's own making, which the next objects would be searched in.
            if (close < nameClose)
                return stop(Walk::ByCopies);
            edits.replace(object, close + 1, {});
            ++changes;
            rest = close + 1;
        } else {
            double id = oldId;
            const qint32 newId =
                to ? tables.shapeId(NameIndex::Name(target)) : tables.shapeId(lookedUp);
            if (newId == -1) {
                log.text() += u"Unknown shape ";
                log.text() += target;
                log.text() += u", id ";
                appendNumberText(log.text(), oldId);
                log.endLine();
            } else if (double(newId) != oldId) {
                log.text() += target;
                log.text() += u" id: ";
                appendNumberText(log.text(), oldId);
                log.text() += u" -> ";
                appendNumberText(log.text(), newId);
                log.endLine();
                id = newId;
                ++changes;
            } else if (target != name) {
                ++changes;
            }
            QString& idText = edits.open(idOpen + 1, idClose);
            appendNumberText(idText, id);
            idText += u' ';
            edits.close();
            QString& nameText = edits.open(nameOpen + 1, nameClose);
            nameText += u' ';
            nameText += target;
            nameText += u' ';
            edits.close();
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

// Runs `walk` for each part, on a thread of its own, and joins the parts in order into
// `result`, up to the first that did not end well. False when a part's walk ran past the
// start of the next, so that the parts are not the whole walk.
template <typename Walker>
bool walkParts(const std::vector<qsizetype>& starts, qsizetype size, Walker&& walk, Part& result) {
    std::vector<Part> parts(starts.size());
    const auto run = [&](std::size_t k) {
        walk(starts[k], k + 1 < starts.size() ? starts[k + 1] : size, parts[k]);
    };
    std::vector<std::thread> threads;
    threads.reserve(parts.size() - 1);
    try {
        for (std::size_t k = 1; k < parts.size(); ++k)
            threads.emplace_back(run, k);
    } catch (const std::system_error&) {
        // No thread to be had: the parts left are walked here.
    }
    run(0);
    for (std::size_t k = threads.size() + 1; k < parts.size(); ++k)
        run(k);
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& part = parts[k];
        if (k > 0 && parts[k - 1].rest > starts[k])
            return false;
        result.count += part.count;
        result.inertRuns = result.inertRuns && part.inertRuns;
        result.rest = part.rest;
        const qsizetype logStart = result.edit.log.size();
        result.edit.log += part.edit.log;
        for (const qsizetype end : part.edit.lineEnds)
            result.edit.lineEnds.push_back(logStart + end);
        result.edit.edits.append(part.edit.edits);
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
    if (threads > 1 && text.size() >= 2 * partSize) {
        if (walkParts(partStarts(text, keyword, threads), text.size(), walk, result))
            return result;
        result = {};
    }
    walk(0, text.size(), result);
    return result;
}

WorldEdit editedByCopies(QStringView text, const WorldSettings& settings, QStringView lineBreak) {
    WorldConversion converted = convertWorldFileByCopies(text, settings);
    WorldEdit result;
    result.outcome = converted.outcome;
    LogLines log(result, lineBreak);
    for (const QString& line : converted.logLines) {
        log.text() += line;
        log.endLine();
    }
    if (converted.output) {
        result.changed = true;
        result.edits.replace(0, text.size(), *converted.output);
    }
    return result;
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
    bool inertRuns = true;
    if (settings.sectionOffset != 0 || settings.shapeOffset != 0) {
        Part moved = walkWhole(text, u"Dyntrack", settings.threads,
                               [&](qsizetype from, qsizetype end, Part& part) {
                                   editDynamicTracks(text, settings, from, end, part);
                               });
        if (moved.status != Walk::Done) {
            result.outcome = WorldConversion::Outcome::Failed;
            return result;
        }
        dynamicTracks = moved.count;
        inertRuns = moved.inertRuns;
        result.edits = std::move(moved.edit.edits);
        appendNumberText(log.text(), double(dynamicTracks));
        log.text() += u" dynamic tracks";
        log.endLine();
    }

    qint64 changes = 0;
    if (settings.allSections) {
        if (!inertRuns)
            return editedByCopies(text, settings, lineBreak);
        std::optional<NameIndex> ownShapeIndex;
        if (settings.shapes && !settings.shapeIndex)
            ownShapeIndex.emplace(NameIndex::of(*settings.shapes));
        std::optional<NameIndex> transformIndex;
        if (settings.transforms && settings.transforms->count() > 0)
            transformIndex.emplace(NameIndex::of(*settings.transforms));
        const Tables tables{settings.shapes,
                            settings.shapeIndex ? settings.shapeIndex
                                                : (ownShapeIndex ? &*ownShapeIndex : nullptr),
                            settings.transforms, transformIndex ? &*transformIndex : nullptr};
        Part reconciled = walkWhole(
            text, u"TrackObj", settings.threads, [&](qsizetype from, qsizetype end, Part& part) {
                editTrackObjects(text, result.edits, tables, lineBreak, from, end, part);
            });
        if (reconciled.status == Walk::ByCopies)
            return editedByCopies(text, settings, lineBreak);
        const qsizetype logStart = result.log.size();
        result.log += reconciled.edit.log;
        for (const qsizetype end : reconciled.edit.lineEnds)
            result.lineEnds.push_back(logStart + end);
        changes = reconciled.count;
        if (reconciled.status == Walk::Failed || changes > std::numeric_limits<qint32>::max()) {
            result.outcome = WorldConversion::Outcome::Failed;
            result.edits = {};
            return result;
        }
        appendNumberText(log.text(), double(changes));
        log.text() += u" track sections has been changed";
        log.endLine();
        if (!result.edits.mergeUnder(reconciled.edit.edits))
            return editedByCopies(text, settings, lineBreak);
    }

    result.changed = dynamicTracks != 0 || changes != 0;
    if (!result.changed)
        result.edits = {};
    return result;
}

WorldConversion convertWorldFile(QStringView text, const WorldSettings& settings) {
    // The line break is never looked at: the lines are cut at their recorded ends.
    const WorldEdit edit = editWorldFile(text, settings, {});
    WorldConversion result;
    result.outcome = edit.outcome;
    qsizetype start = 0;
    for (const qsizetype end : edit.lineEnds) {
        result.logLines.append(edit.log.sliced(start, end - start));
        start = end;
    }
    if (edit.changed)
        result.output = edit.edits.applied(text);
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

#include "convert/track_database.h"

#include "catalogue/text_rules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmar {

namespace {

// A large route's database holds hundreds of thousands of entries: the pass walks positions in
// the one text and reads numbers from views of it, and copies nothing but the new numbers.

constexpr int entryTokens = 16;

// The characters that end a token, as bits of one word: blank, tab, line ends and the brackets
// all lie below 64. A test of a bit rather than a chain of comparisons, since every character of
// the text passes through it.
constexpr quint64 separatorBits =
    (quint64(1) << u' ') | (quint64(1) << u'\t') | (quint64(1) << u'\r') | (quint64(1) << u'\n');
constexpr quint64 tokenEndBits = separatorBits | (quint64(1) << u'(') | (quint64(1) << u')');

bool isSeparator(char16_t c) {
    return c < 64 && ((separatorBits >> c) & 1) != 0;
}

// Neither a separator nor a bracket: a bracket ends a token as a separator does, so that "0)"
// is the value 0 and the ")".
bool isTokenChar(char16_t c) {
    return c >= 64 || ((tokenEndBits >> c) & 1) == 0;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

qsizetype skipSeparators(QStringView text, qsizetype at) {
    const char16_t* const chars = text.utf16();
    while (at < text.size() && isSeparator(chars[at]))
        ++at;
    return at;
}

qsizetype tokenEnd(QStringView text, qsizetype at) {
    const char16_t* const chars = text.utf16();
    while (at < text.size() && isTokenChar(chars[at]))
        ++at;
    return at;
}

// The characters of 64 positions from `chars` on, as bits: which of them are part of a token and
// which are brackets.
struct Window {
    quint64 token = 0;
    quint64 bracket = 0;
};

Window classify(const char16_t* chars) {
    Window window;
#ifdef __SSE2__
    // Eight characters to a register: each compared with the six that end a token.
    const __m128i blank = _mm_set1_epi16(short(u' '));
    const __m128i tab = _mm_set1_epi16(short(u'\t'));
    const __m128i newline = _mm_set1_epi16(short(u'\n'));
    const __m128i carriage = _mm_set1_epi16(short(u'\r'));
    const __m128i closing = _mm_set1_epi16(short(u')'));
    const __m128i one = _mm_set1_epi16(1);
    quint64 separators = 0;
    for (int k = 0; k < 64; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k + 8));
        const auto separator = [&](__m128i v) {
            return _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, blank), _mm_cmpeq_epi16(v, tab)),
                _mm_or_si128(_mm_cmpeq_epi16(v, newline), _mm_cmpeq_epi16(v, carriage)));
        };
        // "(" and ")" differ only in their lowest bit.
        const auto bracket = [&](__m128i v) {
            return _mm_cmpeq_epi16(_mm_or_si128(v, one), closing);
        };
        separators |=
            quint64(quint16(_mm_movemask_epi8(_mm_packs_epi16(separator(a), separator(b))))) << k;
        window.bracket |=
            quint64(quint16(_mm_movemask_epi8(_mm_packs_epi16(bracket(a), bracket(b))))) << k;
    }
    window.token = ~(separators | window.bracket);
#else
    for (int k = 0; k < 64; ++k) {
        if (chars[k] == u'(' || chars[k] == u')')
            window.bracket |= quint64(1) << k;
        else if (isTokenChar(chars[k]))
            window.token |= quint64(1) << k;
    }
#endif
    return window;
}

// The bits of a window from position `at` on; none for 64.
quint64 bitsFrom(int at) {
    return at >= 64 ? 0 : ~quint64(0) << at;
}

// Whether the whole token is a number as the database writes one: a sign, digits with perhaps
// a point and more digits, perhaps an exponent. readNumber reads a word as 0 and "12x" as 12;
// neither may pass for a number that an entry is matched or renumbered by.
bool isNumberToken(QStringView token) {
    const qsizetype size = token.size();
    qsizetype i = 0;
    if (i < size && (token[i] == u'+' || token[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    for (; i < size && isDigit(token[i]); ++i)
        ++digits;
    if (i < size && token[i] == u'.') {
        for (++i; i < size && isDigit(token[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < size &&
        (token[i] == u'E' || token[i] == u'e' || token[i] == u'D' || token[i] == u'd')) {
        ++i;
        if (i < size && (token[i] == u'+' || token[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        while (i < size && isDigit(token[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == size;
}

// A value of the text and where it stands, so that a new value replaces exactly its characters.
// Left unset when declared: the entries' arrays of them are filled before use, and zeroing them
// first costs the walk a tenth of its time.
struct Token {
    qsizetype from;
    qsizetype to;
    double value;
};

// The token from `from` up to `to` as a number; false when it is none. Nearly every token read is
// a whole number of a few digits, read here as it is walked; anything else goes to the general
// rules.
bool numberToken(QStringView text, qsizetype from, qsizetype to, Token& token) {
    if (from >= to)
        return false;
    const char16_t* const chars = text.utf16();
    const bool negative = chars[from] == u'-';
    qsizetype i = negative || chars[from] == u'+' ? from + 1 : from;
    if (to - i > 0 && to - i <= 15) {
        quint64 value = 0;
        for (; i < to && chars[i] >= u'0' && chars[i] <= u'9'; ++i)
            value = value * 10 + quint64(chars[i] - u'0');
        if (i == to) {
            const double magnitude = double(value);
            token = Token{from, to, negative ? -magnitude : magnitude};
            return true;
        }
    }
    const QStringView word = text.sliced(from, to - from);
    if (!isNumberToken(word))
        return false;
    token = Token{from, to, readNumber(word)};
    return true;
}

// Tiles and UiDs are whole numbers; a value beyond qint64 cannot be one.
std::optional<qint64> wholeValue(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value != std::trunc(value) || value >= limit || value < -limit)
        return std::nullopt;
    return qint64(value);
}

// The entries of one world object, when the table has it. A tile beyond 32 bits names no tile
// of the route, so no object either.
const TrackObjectRenumbering* objectOf(const TrackObjectTable& objects, qint64 tileX, qint64 tileZ,
                                       qint64 uid) {
    constexpr qint64 low = std::numeric_limits<qint32>::min();
    constexpr qint64 high = std::numeric_limits<qint32>::max();
    if (tileX < low || tileX > high || tileZ < low || tileZ > high)
        return nullptr;
    return objects.find(WorldObjectKey{qint32(tileX), qint32(tileZ), uid});
}

// The new value in place of the token, written as the text rules write numbers but without the
// blank before a positive one: the separators around the token are the text's own and stay.
void replaceNumber(TextEdits& edits, const Token& token, double value) {
    QString& out = edits.open(token.from, token.to);
    const qsizetype at = out.size();
    appendNumberText(out, value);
    if (out[at] == u' ')
        out.remove(at, 1);
    edits.close();
}

class Renumbering {
public:
    Renumbering(QStringView text, const TrackObjectTable& objects)
        : text_(text), objects_(objects) {}

    // The position after the ")" that closes the block whose keyword ends at `keywordEnd`; -1
    // when the block is not as the renumbering reads it.
    qsizetype vectorSections(qsizetype keywordEnd);
    // The same for a TrJunctionNode. Its UiD is looked for after it, before `bound`.
    qsizetype junction(qsizetype keywordEnd, qsizetype bound);

    TrackDatabaseConversion result;

private:
    // The position of the "(" after a keyword that ends at `keywordEnd`, or -1.
    qsizetype openBracket(qsizetype keywordEnd) const {
        const qsizetype at = skipSeparators(text_, keywordEnd);
        return at < text_.size() && text_[at] == u'(' ? at : -1;
    }

    // Reads the next `count` tokens (at most 16) from `at` on into `tokens` (the first `kept` of
    // them, the others only counted), each a number when `kept` says so; false when a bracket or
    // the end of the text comes first or a kept token is no number. `at` ends after the last
    // token.
    bool readNumbers(qsizetype& at, int count, Token* tokens, int kept) {
        qsizetype from[entryTokens];
        qsizetype to[entryTokens];
        if (!scanTokens(at, count, kept, from, to, at))
            return false;
        for (int k = 0; k < kept; ++k) {
            if (!numberToken(text_, from[k], to[k], tokens[k]))
                return false;
        }
        return true;
    }

    // The window of 64 characters from `base` on, a multiple of 64; the last one is followed by
    // brackets, so that a token ends at the end of the text and a token still wanted there fails
    // as at a bracket. The entries are walked forwards, so each window is classified once.
    const Window& windowAt(qsizetype base) {
        if (base != windowBase_) {
            const char16_t* const chars = text_.utf16();
            if (base + 64 <= text_.size()) {
                window_ = classify(chars + base);
            } else {
                char16_t tail[64];
                const qsizetype left = std::max<qsizetype>(0, text_.size() - base);
                std::copy_n(chars + base, left, tail);
                std::fill(tail + left, tail + 64, u')');
                window_ = classify(tail);
            }
            windowBase_ = base;
        }
        return window_;
    }

    // Finds the next `count` tokens from `at` on, where no token has begun, a window at a time:
    // the entries of a large database are most of its text, and a walk character by character
    // spends its time on the branches between tokens and blanks. Fills from[k] and to[k] for each
    // of the first `kept` tokens; the others are only counted. `end` is where the last one ends.
    // False when a bracket or the end of the text comes before the last token ends.
    bool scanTokens(qsizetype at, int count, int kept, qsizetype* from, qsizetype* to,
                    qsizetype& end) {
        int started = 0; // tokens begun from `at` on
        int ended = 0;
        int cursor = int(at % 64);
        for (qsizetype base = at - cursor; base < text_.size() + 64; base += 64, cursor = 0) {
            const Window& window = windowAt(base);
            quint64 before = (window.token << 1) | (started > ended ? 1 : 0);
            if (base < at)
                before &= ~(quint64(1) << cursor); // nothing has begun at `at`
            const quint64 starts = window.token & ~before;
            const quint64 ends = ~window.token & before;
            for (;;) {
                if (started == ended) {
                    quint64 next = starts & bitsFrom(cursor);
                    // Past the kept tokens only the start of the last one is looked for: the
                    // starts before it are passed over.
                    int passed = started >= kept ? count - 1 - started : 0;
                    for (; passed > 0 && next != 0; --passed, ++started, ++ended)
                        next &= next - 1;
                    // No bracket may stand before the start looked for.
                    const quint64 ahead = next != 0 ? (next & -next) - 1 : ~quint64(0);
                    if ((window.bracket & bitsFrom(cursor) & ahead) != 0)
                        return false;
                    if (next == 0) {
                        // A token passed over may run on into the next window.
                        ended -= int(window.token >> 63);
                        break;
                    }
                    cursor = std::countr_zero(next);
                    if (started < kept)
                        from[started] = base + cursor;
                    ++started;
                    ++cursor;
                } else {
                    const quint64 next = ends & bitsFrom(cursor);
                    if (next == 0)
                        break;
                    cursor = std::countr_zero(next);
                    if (ended < kept)
                        to[ended] = base + cursor;
                    if (++ended == count) {
                        end = base + cursor;
                        return true;
                    }
                    ++cursor;
                }
            }
        }
        return false;
    }

    // The position of the ")" that follows the tokens from `at` on, or -1 when the text ends or
    // a "(" opens first.
    qsizetype closeBracket(qsizetype at) const {
        for (;;) {
            at = skipSeparators(text_, at);
            if (at >= text_.size() || text_[at] == u'(')
                return -1;
            if (text_[at] == u')')
                return at;
            at = tokenEnd(text_, at);
        }
    }

    // The position of the "(" of the UiD that stands in the same block as the text from `from`
    // on, before that block closes and before `bound`; -1 when there is none, -2 when a UiD has
    // no "(". Brackets bound the search rather than the next TrackNode keyword, which the
    // "TrackNodes" at the top of the database also contains.
    qsizetype uidBracket(qsizetype from, qsizetype bound) const {
        int depth = 0;
        qsizetype at = from;
        while (at < bound) {
            const char16_t c = text_.utf16()[at];
            if (c == u'(') {
                ++depth;
                ++at;
            } else if (c == u')') {
                if (--depth < 0)
                    return -1;
                ++at;
            } else if (isSeparator(c)) {
                ++at;
            } else {
                const qsizetype end = tokenEnd(text_, at);
                if (depth == 0 &&
                    text_.sliced(at, end - at).compare(u"UiD", Qt::CaseInsensitive) == 0) {
                    const qsizetype open = openBracket(end);
                    return open >= 0 ? open : -2;
                }
                at = end;
            }
        }
        return -1;
    }

    // Counts the entry and applies its object's renumbering; `section` is absent for a junction.
    void renumber(const TrackObjectRenumbering* object, const Token* section, const Token& shape) {
        if (object == nullptr) {
            ++result.entriesWithoutObject;
            return;
        }
        bool changed = false;
        if (section != nullptr && object->sections) {
            const double moved = object->sections->applied(section->value);
            if (moved != section->value) {
                replaceNumber(result.edits, *section, moved);
                changed = true;
            }
        }
        if (object->shape && shape.value == object->shape->first &&
            object->shape->second != shape.value) {
            replaceNumber(result.edits, shape, object->shape->second);
            changed = true;
        }
        if (changed)
            ++result.entriesRenumbered;
    }

    QStringView text_;
    const TrackObjectTable& objects_;
    qsizetype windowBase_ = -1;
    Window window_;
};

qsizetype Renumbering::vectorSections(qsizetype keywordEnd) {
    const qsizetype open = openBracket(keywordEnd);
    if (open < 0)
        return -1;
    qsizetype at = skipSeparators(text_, open + 1);
    const qsizetype countEnd = tokenEnd(text_, at);
    Token countToken;
    if (!numberToken(text_, at, countEnd, countToken))
        return -1;
    const double count = countToken.value;
    // Each entry takes more than one character, so a count beyond the text's size cannot be
    // met, and the test keeps the count below what qsizetype holds.
    if (count < 0 || count != std::trunc(count) || count > double(text_.size()))
        return -1;
    at = countEnd;

    for (qsizetype entry = 0; entry < qsizetype(count); ++entry) {
        // Section index, shape index, tile X, tile Z, UiD; the other eleven only counted.
        Token tokens[5];
        if (!readNumbers(at, entryTokens, tokens, 5))
            return -1;
        const std::optional<qint64> tileX = wholeValue(tokens[2].value);
        const std::optional<qint64> tileZ = wholeValue(tokens[3].value);
        const std::optional<qint64> uid = wholeValue(tokens[4].value);
        if (!tileX || !tileZ || !uid)
            return -1;
        renumber(objectOf(objects_, *tileX, *tileZ, *uid), &tokens[0], tokens[1]);
    }

    at = skipSeparators(text_, at);
    if (at >= text_.size() || text_[at] != u')')
        return -1;
    return at + 1;
}

qsizetype Renumbering::junction(qsizetype keywordEnd, qsizetype bound) {
    const qsizetype open = openBracket(keywordEnd);
    if (open < 0)
        return -1;
    qsizetype at = open + 1;
    Token numbers[3];
    if (!readNumbers(at, 3, numbers, 3))
        return -1;
    // Exactly three: a junction written otherwise is one whose shape id we cannot be sure of.
    at = skipSeparators(text_, at);
    if (at >= text_.size() || text_[at] != u')')
        return -1;
    const qsizetype close = at;

    const qsizetype uidOpen = uidBracket(close + 1, bound);
    if (uidOpen == -2)
        return -1;
    const TrackObjectRenumbering* object = nullptr;
    if (uidOpen >= 0) {
        qsizetype uidAt = uidOpen + 1;
        Token key[3];
        if (!readNumbers(uidAt, 3, key, 3) || closeBracket(uidAt) < 0)
            return -1;
        const std::optional<qint64> tileX = wholeValue(key[0].value);
        const std::optional<qint64> tileZ = wholeValue(key[1].value);
        const std::optional<qint64> uid = wholeValue(key[2].value);
        if (!tileX || !tileZ || !uid)
            return -1;
        object = objectOf(objects_, *tileX, *tileZ, *uid);
    }
    renumber(object, nullptr, numbers[1]);
    return close + 1;
}

TrackDatabaseConversion failure() {
    TrackDatabaseConversion result;
    result.failed = true;
    return result;
}

// The blocks whose keyword stands in [from, end), walked as the whole walk walks them from
// `from` on. `rest` is where the walk stood after the last of them.
TrackDatabaseConversion walkBlocks(QStringView text, const TrackObjectTable& objects,
                                   qsizetype from, qsizetype end, qsizetype& rest) {
    static constexpr QStringView vectorKeyword = u"TrVectorSections";
    static constexpr QStringView junctionKeyword = u"TrJunctionNode";

    Renumbering renumbering(text, objects);
    const auto before = [end](qsizetype at) { return at >= 0 && at < end ? at : -1; };
    // A keyword that begins before `end` is looked for no further: a part of a database with
    // no junctions would otherwise search all the parts after it.
    const QStringView reach = text.first(std::min(text.size(), end + vectorKeyword.size()));
    const auto find = [&](QStringView keyword, qsizetype at) {
        return before(indexOfText(reach, keyword, at));
    };
    // The next block of each kind; the earlier one is read first, so that the edits come in
    // input order, and each search goes on from where the last block read ended.
    qsizetype vector = find(vectorKeyword, from);
    qsizetype junction = find(junctionKeyword, from);
    rest = from;
    while (vector >= 0 || junction >= 0) {
        qsizetype blockEnd = 0;
        if (junction < 0 || (vector >= 0 && vector < junction)) {
            blockEnd = renumbering.vectorSections(vector + vectorKeyword.size());
        } else {
            // A junction's UiD stands before the next junction: searching no further keeps a
            // text of junctions without UiDs from being walked once for each of them.
            const qsizetype keywordEnd = junction + junctionKeyword.size();
            const qsizetype next = indexOfText(text, junctionKeyword, keywordEnd);
            junction = before(next);
            blockEnd = renumbering.junction(keywordEnd, next < 0 ? text.size() : next);
        }
        if (blockEnd < 0)
            return failure();
        rest = blockEnd;
        if (vector >= 0 && vector < blockEnd)
            vector = find(vectorKeyword, blockEnd);
        if (junction >= 0 && junction < blockEnd)
            junction = find(junctionKeyword, blockEnd);
    }
    return std::move(renumbering.result);
}

} // namespace

std::vector<qsizetype> trackDatabaseParts(QStringView text, qsizetype parts) {
    std::vector<qsizetype> starts{0};
    parts = std::min(parts, text.size() / minimumPartSize);
    for (qsizetype k = 1; k < parts; ++k) {
        qsizetype at = indexOfText(text, u"TrackNode", text.size() / parts * k);
        // "TrackNodes" holds the keyword and starts no node.
        while (at >= 0 && at + 9 < text.size() && (text[at + 9] == u's' || text[at + 9] == u'S'))
            at = indexOfText(text, u"TrackNode", at + 9);
        if (at < 0)
            break;
        if (at > starts.back())
            starts.push_back(at);
    }
    return starts;
}

TrackDatabasePart convertTrackDatabasePart(QStringView text, const TrackObjectTable& objects,
                                           qsizetype from, qsizetype end) {
    TrackDatabasePart part;
    part.from = from;
    part.end = end;
    part.conversion = walkBlocks(text, objects, from, end, part.rest);
    part.conversion.changed = !part.conversion.edits.isEmpty();
    return part;
}

TrackDatabasePart TrackDatabaseJoin::join(TrackDatabasePart part) {
    if (part.from < walkedTo_) {
        // The last part's last block ran on into this one: the whole walk goes on from where it
        // ended, to the end of the text.
        part = convertTrackDatabasePart(text_, objects_, walkedTo_, text_.size());
    }
    walkedTo_ = part.rest;
    done_ = part.end >= text_.size() || part.conversion.failed;
    return part;
}

TrackDatabaseConversion convertTrackDatabase(QStringView text, const TrackObjectTable& objects,
                                             qsizetype parts) {
    const std::vector<qsizetype> starts = trackDatabaseParts(text, parts);
    TrackDatabaseJoin join(text, objects);
    TrackDatabaseConversion result;
    for (std::size_t k = 0; k < starts.size() && !join.done(); ++k) {
        const qsizetype end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        const TrackDatabasePart part =
            join.join(convertTrackDatabasePart(text, objects, starts[k], end));
        if (part.conversion.failed)
            return failure();
        result.entriesRenumbered += part.conversion.entriesRenumbered;
        result.entriesWithoutObject += part.conversion.entriesWithoutObject;
        result.edits.append(part.conversion.edits);
    }
    result.changed = !result.edits.isEmpty();
    return result;
}

} // namespace velmar

#include "catalogue/text_rules.h"

#include <QLocale>

#include <bit>
#include <charconv>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

namespace velmar {

namespace {

// The keywords the readers look for are short and ASCII, and the texts they search are tens
// of megabytes, nearly all ASCII. This search gives exactly what Qt's case-insensitive search
// gives (characters compared by their case folding), but treats ASCII with two comparisons
// and leaves the rare non-ASCII character to Qt's folding table.
constexpr qsizetype maxFastKeyword = 32;

bool isAsciiLetter(char16_t c) {
    return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
}

// `folded` is a keyword character already folded.
bool sameFolded(char16_t c, char16_t folded) {
    if (c < 0x80)
        return c == folded || (isAsciiLetter(folded) && (c | 0x20) == folded);
    return QChar::toCaseFolded(char32_t(c)) == folded;
}

// Whether `c` can be the keyword's first character, `first` already folded.
bool canStart(char16_t c, char16_t first, bool firstIsLetter) {
    if (c < 0x80)
        return firstIsLetter ? (c | 0x20) == first : c == first;
    return QChar::toCaseFolded(char32_t(c)) == first;
}

// The only characters beyond ASCII that Qt's case folding takes onto ASCII: the long s and the
// Kelvin sign. A test holds Qt to it.
char16_t nonAsciiFoldingOnto(char16_t folded) {
    switch (folded) {
    case u's':
        return 0x017F;
    case u'k':
        return 0x212A;
    default:
        return 0;
    }
}

#ifdef __SSE2__
// Sixteen positions at a time: a position can begin the keyword only when its character and
// the one where the keyword's last character would stand both fold onto the keyword's. Testing
// both ends passes over nearly every position where a frequent first letter stands alone.
// Returns the first position at or after `i` that passes, or the first one not tested.
template <bool firstHasOther, bool lastHasOther>
qsizetype nextCandidates(const char16_t* text, qsizetype i, qsizetype end, qsizetype back,
                         char16_t first, char16_t last, unsigned& candidates) {
    const __m128i wantedFirst = _mm_set1_epi16(short(first));
    const __m128i wantedLast = _mm_set1_epi16(short(last));
    const __m128i firstCase = _mm_set1_epi16(isAsciiLetter(first) ? 0x20 : 0);
    const __m128i lastCase = _mm_set1_epi16(isAsciiLetter(last) ? 0x20 : 0);
    const __m128i otherFirst = _mm_set1_epi16(short(nonAsciiFoldingOnto(first)));
    const __m128i otherLast = _mm_set1_epi16(short(nonAsciiFoldingOnto(last)));
    const auto folds = [](const char16_t* at, __m128i wanted, __m128i caseBit, __m128i other,
                          auto hasOther) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i same = _mm_cmpeq_epi16(_mm_or_si128(v, caseBit), wanted);
        if constexpr (decltype(hasOther)::value)
            return _mm_or_si128(same, _mm_cmpeq_epi16(v, other));
        else
            return same;
    };
    const std::bool_constant<firstHasOther> firstOther;
    const std::bool_constant<lastHasOther> lastOther;
    for (; i + 16 <= end; i += 16) {
        const __m128i both0 =
            _mm_and_si128(folds(text + i, wantedFirst, firstCase, otherFirst, firstOther),
                          folds(text + i + back, wantedLast, lastCase, otherLast, lastOther));
        const __m128i both1 =
            _mm_and_si128(folds(text + i + 8, wantedFirst, firstCase, otherFirst, firstOther),
                          folds(text + i + 8 + back, wantedLast, lastCase, otherLast, lastOther));
        // One bit per position: the low byte of each lane after packing.
        candidates = unsigned(_mm_movemask_epi8(_mm_packs_epi16(both0, both1)));
        if (candidates != 0)
            return i;
    }
    candidates = 0;
    return i;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define VELMAR_AVX2_SEARCH 1
// The same test thirty-two positions at a time, on processors that have AVX2, as most that run
// this program do.
template <bool firstHasOther, bool lastHasOther>
__attribute__((target("avx2"))) qsizetype
nextCandidatesAvx2(const char16_t* text, qsizetype i, qsizetype end, qsizetype back, char16_t first,
                   char16_t last, unsigned& candidates) {
    const __m256i wantedFirst = _mm256_set1_epi16(short(first));
    const __m256i wantedLast = _mm256_set1_epi16(short(last));
    const __m256i firstCase = _mm256_set1_epi16(isAsciiLetter(first) ? 0x20 : 0);
    const __m256i lastCase = _mm256_set1_epi16(isAsciiLetter(last) ? 0x20 : 0);
    const __m256i otherFirst = _mm256_set1_epi16(short(nonAsciiFoldingOnto(first)));
    const __m256i otherLast = _mm256_set1_epi16(short(nonAsciiFoldingOnto(last)));
    for (; i + 32 <= end; i += 32) {
        const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 16));
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + back));
        const __m256i l1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 16 + back));
        __m256i sameF0 = _mm256_cmpeq_epi16(_mm256_or_si256(f0, firstCase), wantedFirst);
        __m256i sameF1 = _mm256_cmpeq_epi16(_mm256_or_si256(f1, firstCase), wantedFirst);
        __m256i sameL0 = _mm256_cmpeq_epi16(_mm256_or_si256(l0, lastCase), wantedLast);
        __m256i sameL1 = _mm256_cmpeq_epi16(_mm256_or_si256(l1, lastCase), wantedLast);
        if constexpr (firstHasOther) {
            sameF0 = _mm256_or_si256(sameF0, _mm256_cmpeq_epi16(f0, otherFirst));
            sameF1 = _mm256_or_si256(sameF1, _mm256_cmpeq_epi16(f1, otherFirst));
        }
        if constexpr (lastHasOther) {
            sameL0 = _mm256_or_si256(sameL0, _mm256_cmpeq_epi16(l0, otherLast));
            sameL1 = _mm256_or_si256(sameL1, _mm256_cmpeq_epi16(l1, otherLast));
        }
        // Packing works within halves; putting the quarters back in order gives one bit per
        // position.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_and_si256(sameF0, sameL0), _mm256_and_si256(sameF1, sameL1)),
            0xD8);
        candidates = unsigned(_mm256_movemask_epi8(packed));
        if (candidates != 0)
            return i;
    }
    candidates = 0;
    return i;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

qsizetype indexOfAsciiKeyword(const char16_t* text, qsizetype size, const char16_t* keyword,
                              qsizetype length, qsizetype from) {
    const char16_t first = keyword[0];
    const char16_t last = keyword[length - 1];
    const bool firstIsLetter = isAsciiLetter(first);
    const qsizetype final = size - length; // the last position where the keyword fits
    const auto matchesAt = [&](qsizetype i) {
        if (!canStart(text[i], first, firstIsLetter))
            return false;
        qsizetype k = 1;
        while (k < length && sameFolded(text[i + k], keyword[k]))
            ++k;
        return k == length;
    };
    qsizetype i = from;
#ifdef __SSE2__
    const bool firstHasOther = nonAsciiFoldingOnto(first) != 0;
    const bool lastHasOther = nonAsciiFoldingOnto(last) != 0;
    // Tests the candidates that `scan` finds, `step` positions at a time, up to the last block
    // that it can test; -1 when none of them begins the keyword.
    const auto walk = [&](auto scan, qsizetype step) -> qsizetype {
        for (;;) {
            unsigned candidates = 0;
            i = scan(text, i, final + 1, length - 1, first, last, candidates);
            if (candidates == 0)
                return -1;
            for (; candidates != 0; candidates &= candidates - 1) {
                const qsizetype at = i + std::countr_zero(candidates);
                if (matchesAt(at))
                    return at;
            }
            i += step;
        }
    };
#ifdef VELMAR_AVX2_SEARCH
    // Worth its setup only over a longer stretch.
    if (final + 1 - i >= 256 && hasAvx2()) {
        const auto wide =
            firstHasOther
                ? (lastHasOther ? nextCandidatesAvx2<true, true> : nextCandidatesAvx2<true, false>)
                : (lastHasOther ? nextCandidatesAvx2<false, true>
                                : nextCandidatesAvx2<false, false>);
        if (const qsizetype at = walk(wide, 32); at >= 0)
            return at;
    }
#endif
    const auto narrow =
        firstHasOther ? (lastHasOther ? nextCandidates<true, true> : nextCandidates<true, false>)
                      : (lastHasOther ? nextCandidates<false, true> : nextCandidates<false, false>);
    if (const qsizetype at = walk(narrow, 16); at >= 0)
        return at;
#endif
    for (; i <= final; ++i) {
        if (matchesAt(i))
            return i;
    }
    return -1;
}

} // namespace

qsizetype indexOfText(QStringView text, QStringView what, qsizetype from) {
    if (from < 0 || from >= text.size())
        return -1;
    if (what.isEmpty() || what.size() > maxFastKeyword)
        return text.indexOf(what, from, Qt::CaseInsensitive);
    char16_t keyword[maxFastKeyword];
    for (qsizetype k = 0; k < what.size(); ++k) {
        const char16_t c = what[k].unicode();
        if (c >= 0x80)
            return text.indexOf(what, from, Qt::CaseInsensitive);
        keyword[k] = isAsciiLetter(c) ? char16_t(c | 0x20) : c;
    }
    return indexOfAsciiKeyword(text.utf16(), text.size(), keyword, what.size(), from);
}

int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

namespace {

// Walks a text the way the number reader sees it: the characters that are skipped are simply
// not there.
class NumberCursor {
public:
    explicit NumberCursor(QStringView text) : text_(text) { skip(); }
    bool atEnd() const { return pos_ >= text_.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text_[pos_].unicode(); }
    void next() {
        ++pos_;
        skip();
    }

private:
    void skip() {
        while (pos_ < text_.size()) {
            const char16_t c = text_[pos_].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n')
                break;
            ++pos_;
        }
    }
    QStringView text_;
    qsizetype pos_ = 0;
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

double readRadix(NumberCursor& cursor, int radix) {
    double value = 0;
    for (;;) {
        const int digit = hexDigitValue(cursor.peek());
        if (digit < 0 || digit >= radix)
            return value;
        value = value * radix + digit;
        cursor.next();
    }
}

} // namespace

namespace {

// Nearly every number the converters read is a whole number of a few digits: it is read here
// without the text that from_chars needs. Anything else, a point, an exponent, a radix or more
// digits than a double holds exactly, goes to the full reading.
std::optional<double> readWholeNumber(QStringView text) {
    const char16_t* const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    const auto skip = [&] {
        while (i < size && (chars[i] == u' ' || chars[i] == u'\t' || chars[i] == u'\n'))
            ++i;
    };
    skip();
    bool negative = false;
    if (i < size && (chars[i] == u'+' || chars[i] == u'-')) {
        negative = chars[i] == u'-';
        ++i;
        skip();
    }
    constexpr int exactDigits = 15;
    quint64 value = 0;
    int digits = 0;
    while (i < size && isDigit(chars[i])) {
        if (++digits > exactDigits)
            return std::nullopt;
        value = value * 10 + quint64(chars[i] - u'0');
        ++i;
        skip();
    }
    if (digits == 0)
        return std::nullopt;
    if (i < size) {
        const char16_t next = chars[i];
        if (next == u'.' || next == u'E' || next == u'e' || next == u'D' || next == u'd')
            return std::nullopt;
    }
    const double magnitude = double(value);
    return negative ? -magnitude : magnitude;
}

} // namespace

double readNumber(QStringView text) {
    if (const std::optional<double> whole = readWholeNumber(text))
        return *whole;
    NumberCursor cursor(text);

    if (cursor.peek() == u'&') {
        cursor.next();
        const char16_t kind = cursor.peek();
        if (kind == u'H' || kind == u'h') {
            cursor.next();
            return readRadix(cursor, 16);
        }
        if (kind == u'O' || kind == u'o') {
            cursor.next();
            return readRadix(cursor, 8);
        }
        return 0;
    }

    bool negative = false;
    if (cursor.peek() == u'+' || cursor.peek() == u'-') {
        negative = cursor.peek() == u'-';
        cursor.next();
    }

    std::string digits; // mantissa digits without the point, for from_chars
    qsizetype integerDigits = 0;
    bool anyDigit = false;
    while (isDigit(cursor.peek())) {
        digits += char(cursor.peek());
        ++integerDigits;
        anyDigit = true;
        cursor.next();
    }
    std::string fraction;
    if (cursor.peek() == u'.') {
        cursor.next();
        while (isDigit(cursor.peek())) {
            fraction += char(cursor.peek());
            anyDigit = true;
            cursor.next();
        }
    }
    if (!anyDigit)
        return 0;

    long long exponent = 0;
    const char16_t marker = cursor.peek();
    if (marker == u'E' || marker == u'e' || marker == u'D' || marker == u'd') {
        cursor.next();
        bool negativeExponent = false;
        if (cursor.peek() == u'+' || cursor.peek() == u'-') {
            negativeExponent = cursor.peek() == u'-';
            cursor.next();
        }
        while (isDigit(cursor.peek())) {
            // Saturate: beyond this every value is infinite or zero anyway.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (cursor.peek() - u'0');
            cursor.next();
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    std::string literal = digits.empty() ? std::string("0") : digits;
    if (!fraction.empty())
        literal += '.' + fraction;
    literal += 'e' + std::to_string(exponent);

    double value = 0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell the two apart by the decimal magnitude.
        const std::string all = digits + fraction;
        const auto firstNonZero = all.find_first_not_of('0');
        if (firstNonZero == std::string::npos) {
            value = 0;
        } else {
            const long long magnitude = integerDigits - qsizetype(firstNonZero) + exponent;
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
    return negative ? -value : value;
}

std::optional<qint32> toInt32(double value) {
    if (std::isnan(value))
        return std::nullopt;
    // The default rounding mode sends halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (rounded < double(std::numeric_limits<qint32>::min()) ||
        rounded > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(rounded);
}

QString numberText(double value) {
    const QChar lead = value < 0 ? u'-' : u' ';
    const double magnitude = std::fabs(value);
    QString digits;
    if (!std::isfinite(magnitude)) {
        digits = QString::number(magnitude);
    } else if (magnitude == std::trunc(magnitude)) {
        digits = magnitude < 1e18 ? QString::number(qint64(magnitude))
                                  : QString::number(magnitude, 'f', 0);
    } else if (magnitude >= 1e-5 && magnitude < 1e15) {
        digits = QString::number(magnitude, 'f', QLocale::FloatingPointShortest);
    } else {
        digits = QString::number(magnitude, 'g', QLocale::FloatingPointShortest);
    }
    return lead + digits;
}

void appendNumberText(QString& out, double value) {
    const double magnitude = std::fabs(value);
    // Not taken by infinities and NaN, which fail both tests.
    if (magnitude == std::trunc(magnitude) && magnitude < 1e18) {
        char16_t digits[20];
        qsizetype first = std::size(digits);
        auto whole = quint64(magnitude);
        do {
            digits[--first] = char16_t(u'0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        digits[--first] = value < 0 ? u'-' : u' ';
        out.append(reinterpret_cast<const QChar*>(digits + first), std::size(digits) - first);
        return;
    }
    out += numberText(value);
}

QStringView trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

QString quotedName(QStringView betweenBrackets) {
    // Names are seldom quoted: then the name is the text itself, without blanks at its ends.
    if (!betweenBrackets.contains(u'"'))
        return trimBlanks(betweenBrackets).toString();
    QString name;
    name.reserve(betweenBrackets.size());
    for (QChar c : betweenBrackets) {
        if (c != u'"')
            name += c;
    }
    return trimBlanks(name).toString();
}

namespace {

std::optional<QString> removeBlocks(QStringView text, QStringView keyword) {
    QString out;
    out.reserve(text.size());
    QStringView rest = text;
    for (;;) {
        const qsizetype start = indexOfText(rest, keyword, 0);
        if (start < 0) {
            out += rest;
            return out;
        }
        out += rest.first(start);
        qsizetype pos = rest.indexOf(u'(', start);
        if (pos < 0)
            return std::nullopt;
        int depth = 1;
        while (depth > 0) {
            if (++pos >= rest.size())
                return std::nullopt;
            if (rest[pos] == u'(')
                ++depth;
            else if (rest[pos] == u')')
                --depth;
        }
        rest = rest.sliced(pos + 1);
    }
}

} // namespace

std::optional<QString> removeCommentBlocks(QStringView text) {
    const std::optional<QString> withoutSkip = removeBlocks(text, u"_SKIP");
    if (!withoutSkip)
        return std::nullopt;
    return removeBlocks(*withoutSkip, u"_INFO");
}

bool hasSuffixUpper(QStringView name, QStringView upperSuffix) {
    if (name.size() < upperSuffix.size())
        return false;
    const QStringView tail = name.last(upperSuffix.size());
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (QChar::toUpper(tail[i].unicode()) != upperSuffix[i].unicode())
            return false;
    }
    return true;
}

} // namespace velmar

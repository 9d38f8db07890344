#include "catalogue/text_encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>

namespace velmar {

namespace {

using Form = TextEncoding::Form;

constexpr QByteArrayView utf16LeMark("\xFF\xFE", 2);
constexpr QByteArrayView utf16BeMark("\xFE\xFF", 2);
constexpr QByteArrayView utf8Mark("\xEF\xBB\xBF", 3);

// Without it a decoder drops a leading U+FEFF, which then never comes back when the text is
// written: the mark itself is handled here, and whatever follows it is text.
constexpr auto decoderFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// The form of a file without a byte-order mark, from its first bytes: 8-bit text has no zero
// bytes, UTF-16 has them in the high half of every ASCII character.
Form unmarkedForm(QByteArrayView bytes) {
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), formSampleBytes));
    qsizetype zerosAtEven = 0;
    qsizetype zerosAtOdd = 0;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        if (sample[i] == '\0')
            ++((i & 1) != 0 ? zerosAtOdd : zerosAtEven);
    }
    if (zerosAtEven == 0 && zerosAtOdd == 0)
        return Form::Utf8; // 8-bit text; which kind is told by all of it
    // A tie goes to UTF-16 LE, what a file without a mark was always taken for.
    return zerosAtEven > zerosAtOdd ? Form::Utf16Be : Form::Utf16Le;
}

std::optional<DecodedText> utf16(QByteArrayView bytes, Form form, bool mark) {
    // An odd last byte is half a character: dropped.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    if (text.isEmpty())
        return std::nullopt;
    if (form == Form::Utf16Le)
        qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    else
        qFromBigEndian<char16_t>(bytes.data(), text.size(), text.data());
    return DecodedText{std::move(text), {form, mark}};
}

// The text of `bytes` in `converter`, when they are valid there and give the same bytes back.
// Qt's UTF-8 decoder takes only the shortest form of each character, so that what it decodes
// without an error comes back as it was; a code page may map two byte sequences to one
// character, and is asked.
std::optional<QString> roundTrip(QByteArrayView bytes, QStringConverter::Encoding converter) {
    QStringDecoder decode(converter, decoderFlags);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    if (converter != QStringConverter::Utf8) {
        QStringEncoder encode(converter, QStringConverter::Flag::Stateless);
        const QByteArray back = encode(text);
        if (encode.hasError() || back != bytes)
            return std::nullopt;
    }
    return text;
}

// 8-bit text without a mark: the first of UTF-8, the code page and Latin-1 that gives the bytes
// back. Latin-1 always does, so that arbitrary bytes still read as some text.
DecodedText eightBit(QByteArrayView bytes) {
    if (std::optional<QString> text = roundTrip(bytes, QStringConverter::Utf8))
        return {std::move(*text), {Form::Utf8, false}};
    if (std::optional<QString> text = roundTrip(bytes, QStringConverter::System))
        return {std::move(*text), {Form::CodePage, false}};
    return {QString::fromLatin1(bytes), {Form::Latin1, false}};
}

} // namespace

std::optional<DecodedText> decodeSimulatorText(QByteArrayView bytes) {
    if (bytes.startsWith(utf16LeMark))
        return utf16(bytes.sliced(utf16LeMark.size()), Form::Utf16Le, true);
    if (bytes.startsWith(utf16BeMark))
        return utf16(bytes.sliced(utf16BeMark.size()), Form::Utf16Be, true);
    if (bytes.startsWith(utf8Mark)) {
        const QByteArrayView rest = bytes.sliced(utf8Mark.size());
        if (rest.isEmpty())
            return std::nullopt;
        if (std::optional<QString> text = roundTrip(rest, QStringConverter::Utf8))
            return DecodedText{std::move(*text), {Form::Utf8, true}};
        // Not UTF-8 after all: bytes that happen to start like its mark, kept as they are.
        return eightBit(bytes);
    }
    if (bytes.isEmpty())
        return std::nullopt;
    const Form form = unmarkedForm(bytes);
    if (form == Form::Utf16Le || form == Form::Utf16Be)
        return utf16(bytes, form, false);
    return eightBit(bytes);
}

bool readsAsUtf16Le(QByteArrayView head) {
    if (head.startsWith(utf16LeMark))
        return true;
    if (head.startsWith(utf16BeMark) || head.startsWith(utf8Mark))
        return false;
    return unmarkedForm(head) == Form::Utf16Le;
}

std::optional<QByteArray> encodeSimulatorText(QStringView text, TextEncoding encoding) {
    QByteArray bytes;
    const bool wide = encoding.form == Form::Utf16Le || encoding.form == Form::Utf16Be;
    bytes.reserve(3 + (wide ? 2 * text.size() : text.size()));
    TextEncoder encoder(encoding);
    if (!encoder.add(text, bytes) || !encoder.finish(bytes))
        return std::nullopt;
    return bytes;
}

struct TextEncoder::State {
    TextEncoding encoding;
    bool started = false;
    bool ok = true;
    // The first half of a surrogate pair that ended a piece of 8-bit text, waiting for the
    // second half: only the two together can be written there.
    QChar held;
    bool holding = false;
    QString joined; // kept to reuse its storage

    void start(QByteArray& out) {
        started = true;
        if (!encoding.byteOrderMark)
            return;
        switch (encoding.form) {
        case Form::Utf16Le:
            out.append(utf16LeMark);
            break;
        case Form::Utf16Be:
            out.append(utf16BeMark);
            break;
        case Form::Utf8:
            out.append(utf8Mark);
            break;
        case Form::CodePage:
        case Form::Latin1:
            break;
        }
    }

    void utf16(QStringView piece, QByteArray& out) const {
        // An empty view may have no storage at all, which the copy must not be handed.
        if (piece.isEmpty())
            return;
        const qsizetype at = out.size();
        out.resize(at + 2 * piece.size());
        if (encoding.form == Form::Utf16Le)
            qToLittleEndian<char16_t>(piece.utf16(), piece.size(), out.data() + at);
        else
            qToBigEndian<char16_t>(piece.utf16(), piece.size(), out.data() + at);
    }

    // Whole characters in 8-bit text; false when one of them cannot be written.
    bool eightBit(QStringView text, QByteArray& out) const {
        if (text.isEmpty())
            return true;
        const qsizetype at = out.size();
        bool written = true;
        switch (encoding.form) {
        case Form::Latin1: {
            out.resize(at + text.size());
            char* to = out.data() + at;
            for (const QChar c : text) {
                if (c.unicode() > 0xFF) {
                    written = false;
                    break;
                }
                *to++ = char(c.unicode());
            }
            break;
        }
        case Form::Utf8:
        case Form::CodePage: {
            const auto converter =
                encoding.form == Form::Utf8 ? QStringConverter::Utf8 : QStringConverter::System;
            QStringEncoder encode(converter, QStringConverter::Flag::Stateless);
            out.resize(at + encode.requiredSpace(text.size()));
            char* end = encode.appendToBuffer(out.data() + at, text);
            out.resize(end - out.constData());
            written = !encode.hasError();
            // A code page puts a stand-in for a character it lacks, and need not say so: only
            // the text read back from its bytes tells.
            if (written && encoding.form == Form::CodePage) {
                QStringDecoder decode(converter, decoderFlags);
                const QString back = decode(QByteArrayView(out).sliced(at));
                written = !decode.hasError() && back == text;
            }
            break;
        }
        case Form::Utf16Le:
        case Form::Utf16Be:
            break;
        }
        if (!written)
            out.resize(at);
        return written;
    }
};

TextEncoder::TextEncoder(TextEncoding encoding) : state_(std::make_unique<State>()) {
    state_->encoding = encoding;
}

TextEncoder::~TextEncoder() = default;

bool TextEncoder::add(QStringView piece, QByteArray& out) {
    State& s = *state_;
    if (!s.ok)
        return false;
    if (!s.started)
        s.start(out);
    if (s.encoding.form == Form::Utf16Le || s.encoding.form == Form::Utf16Be) {
        // Code units are written one for one: a pair split between pieces comes out whole.
        s.utf16(piece, out);
        return true;
    }
    QStringView whole = piece;
    if (s.holding) {
        s.joined.resize(0);
        s.joined.append(s.held);
        s.joined.append(piece);
        whole = s.joined;
        s.holding = false;
    }
    if (!whole.isEmpty() && whole.back().isHighSurrogate()) {
        s.held = whole.back();
        s.holding = true;
        whole.chop(1);
    }
    s.ok = s.eightBit(whole, out);
    return s.ok;
}

bool TextEncoder::finish(QByteArray& out) {
    State& s = *state_;
    if (!s.ok)
        return false;
    if (!s.started)
        s.start(out);
    // Half a pair at the very end is no character any 8-bit text can hold.
    if (s.holding) {
        s.holding = false;
        s.ok = false;
    }
    return s.ok;
}

} // namespace velmar

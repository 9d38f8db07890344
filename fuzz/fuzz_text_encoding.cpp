// The forms in which simulator text files are read and written back: decodeSimulatorText,
// readsAsUtf16Le, encodeSimulatorText and TextEncoder.
//
// Input: the bytes of a file, as they are on the disk.

#include "fuzz_input.h"

#include "catalogue/text_encoding.h"

#include <QByteArray>

#include <algorithm>

using namespace velmar;
using namespace velmar::fuzz;
using namespace Qt::StringLiterals;

namespace {

using Form = TextEncoding::Form;

bool isUtf16(Form form) {
    return form == Form::Utf16Le || form == Form::Utf16Be;
}

// The text written in pieces whose lengths the input's own bytes give, so that the cuts fall
// anywhere, between the halves of a surrogate pair too.
std::optional<QByteArray> inPieces(QStringView text, TextEncoding encoding,
                                   const QByteArray& lengths) {
    TextEncoder encoder(encoding);
    QByteArray bytes;
    qsizetype at = 0;
    for (qsizetype k = 0; at < text.size(); ++k) {
        const quint8 cue = lengths.isEmpty() ? 1 : quint8(lengths[k % lengths.size()]);
        // Now and then an empty piece, which changes nothing.
        if (cue % 8 == 0 && !encoder.add(QStringView(), bytes))
            return std::nullopt;
        const qsizetype take = std::min<qsizetype>(1 + cue % 7, text.size() - at);
        if (!encoder.add(text.sliced(at, take), bytes))
            return std::nullopt;
        at += take;
    }
    if (!encoder.finish(bytes))
        return std::nullopt;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<DecodedText> decoded = decodeSimulatorText(bytes);
    const std::optional<DecodedText> again = decodeSimulatorText(bytes);
    FUZZ_CHECK(decoded.has_value() == again.has_value());
    // A mark alone, or less than one UTF-16 character: anything longer is some text.
    if (!decoded) {
        FUZZ_CHECK(bytes.size() <= 3);
        return 0;
    }
    FUZZ_CHECK(decoded->text == again->text && decoded->encoding == again->encoding);
    FUZZ_CHECK(!decoded->text.isEmpty());

    const TextEncoding encoding = decoded->encoding;
    FUZZ_CHECK(readsAsUtf16Le(QByteArrayView(bytes).first(
                   std::min(bytes.size(), formSampleBytes))) == (encoding.form == Form::Utf16Le));
    // Only the forms that have a mark are found with one.
    if (encoding.form == Form::CodePage || encoding.form == Form::Latin1)
        FUZZ_CHECK(!encoding.byteOrderMark);
    if (encoding.form == Form::Latin1)
        FUZZ_CHECK(decoded->text == QString::fromLatin1(bytes));

    // Written back, whole or in pieces, the bytes are those read: but for the odd last byte of
    // UTF-16, which was never text.
    const QByteArray expected =
        isUtf16(encoding.form) && bytes.size() % 2 != 0 ? bytes.chopped(1) : bytes;
    const std::optional<QByteArray> back = encodeSimulatorText(decoded->text, encoding);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == expected);
    const std::optional<QByteArray> pieces = inPieces(decoded->text, encoding, bytes);
    FUZZ_CHECK(pieces.has_value());
    FUZZ_CHECK(*pieces == expected);

    // A character the form cannot hold is never written as a stand-in.
    if (encoding.form == Form::Latin1)
        FUZZ_CHECK(!encodeSimulatorText(decoded->text + QChar(0x141), encoding));
    if (!isUtf16(encoding.form))
        FUZZ_CHECK(!encodeSimulatorText(decoded->text + QChar(0xD800), encoding));
    return 0;
}

#pragma once

// The forms in which simulator text files reach a route builder's disk. The simulator writes
// UTF-16 LE with a byte-order mark; route tools and version control deliver the same files as
// UTF-16 without a mark, in the other byte order, or as 8-bit text (UTF-8, or the code page of
// the machine that wrote them). A file is read in whichever of these it is in and written back in
// the same one, so that a converted file differs from its original only where a number or a name
// was replaced.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace velmar {

struct TextEncoding {
    enum class Form {
        Utf16Le,
        Utf16Be,
        Utf8,
        // 8-bit text that is not UTF-8: the system's code page where it gives the bytes back
        // as they were read, else Latin-1, which always does.
        CodePage,
        Latin1,
    };
    Form form = Form::Utf16Le;
    bool byteOrderMark = true;

    // What the simulator writes, and what every new file is written in.
    static TextEncoding simulator() { return {}; }
    bool isSimulator() const { return form == Form::Utf16Le && byteOrderMark; }
    friend bool operator==(const TextEncoding&, const TextEncoding&) = default;
};

struct DecodedText {
    QString text; // without the byte-order mark
    TextEncoding encoding;
};

// The text of a file's bytes. Nothing when there is no text at all (no bytes, or a byte-order
// mark alone).
//
// A byte-order mark tells the form. Without one, the first formSampleBytes bytes do: zero bytes
// mostly at odd positions are UTF-16 LE (ASCII as UTF-16 has a zero in every other byte, and
// this is what a file without a mark was always taken to be), mostly at even positions UTF-16
// BE, none at all 8-bit text. 8-bit text is UTF-8 when it is valid UTF-8, else the system's code
// page when that gives the bytes back, else Latin-1. Whatever the bytes, a binary or compressed
// file too, some text comes out, and encodeSimulatorText in the encoding found gives the same
// bytes back; only UTF-16 of an odd length loses its last byte, as it always did.
std::optional<DecodedText> decodeSimulatorText(QByteArrayView bytes);

// How many of a file's first bytes decide the form of a file without a byte-order mark.
inline constexpr qsizetype formSampleBytes = 4096;

// Whether decodeSimulatorText takes a file that starts with `head` for UTF-16 LE, with or without
// a mark. `head` holds the file's first formSampleBytes bytes, or the whole file when it is
// shorter. A reader of large files tells the common form by it and reads that straight into a
// string's storage.
bool readsAsUtf16Le(QByteArrayView head);

// Bytes that decodeSimulatorText reads back as `text` in `encoding`, byte-order mark included
// (a code page and Latin-1 have no mark, and write none). Nothing when a character of the text
// cannot be written in that encoding: a file is never written with a stand-in for a character.
// UTF-16 writes any code units, lone surrogates too, as they were read. What holds for a text
// that was read holds for one that a conversion changed in numbers and names; a text made up
// otherwise may read back in another form (a zero character early in 8-bit text, say).
std::optional<QByteArray> encodeSimulatorText(QStringView text, TextEncoding encoding);

// The same for a text given piece by piece, as a converted file is written: each piece's bytes
// as it comes, the byte-order mark before the first. A character split between two pieces (a
// surrogate pair) comes out whole.
class TextEncoder {
public:
    explicit TextEncoder(TextEncoding encoding);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    // The bytes of `piece`, appended to `out`; false once a character could not be written.
    bool add(QStringView piece, QByteArray& out);
    // What is still held back, appended to `out`; false when the text could not be written.
    bool finish(QByteArray& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmar

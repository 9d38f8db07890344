#pragma once

// What every fuzz target shares: how the fuzzer's bytes become the texts the readers take, and
// how a broken property stops the run so that libFuzzer keeps the input that broke it.

#include <QString>
#include <QStringView>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmar::fuzz {

// The readers are linear or close to it, so a larger input reaches no new paths, only costs
// time; above this a target returns at once, whatever -max_len says.
inline constexpr std::size_t maxInput = 64 * 1024;

// The bytes as a simulator file is read: UTF-16 LE code units taken pair by pair as they stand
// (lone surrogates stay), an odd last byte dropped, one leading byte-order mark left out.
inline QString utf16Text(const std::uint8_t* data, std::size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data + 2 * i));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// UTF-8 reaches the ASCII keywords with half the bytes and half the mutations, and still every
// non-ASCII character the case-insensitive search has to fold.
inline QString utf8Text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A target's first byte picks the form of its text: bit 0 set is UTF-8, clear is UTF-16.
inline QString textOf(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    return (mode & 1) != 0 ? utf8Text(data, size) : utf16Text(data, size);
}

// The fixed fields at the front of an input, read one after the other; past the end they
// read as zero, so a short input is still a valid one.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }

    qint32 int32() {
        quint32 value = 0;
        for (int k = 0; k < 4; ++k)
            value |= quint32(byte()) << (8 * k);
        return qint32(value);
    }

    const std::uint8_t* rest() const { return data_; }
    std::size_t restSize() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Texts whose characters are all ASCII: for them upper-casing changes letters only, one for
// one, which is what the "letter case ignored" properties rely on.
inline bool isAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

inline bool containsKeyword(QStringView text, QStringView keyword) {
    return text.indexOf(keyword, 0, Qt::CaseInsensitive) >= 0;
}

[[noreturn]] inline void checkFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace velmar::fuzz

// Unlike assert, never compiled out: the properties are what the targets are for.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::velmar::fuzz::checkFailed(__FILE__, __LINE__, #condition);                           \
    } while (false)

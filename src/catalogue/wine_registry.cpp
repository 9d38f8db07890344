#include "catalogue/wine_registry.h"

#include "catalogue/local_file_system.h"
#include "catalogue/text_rules.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Value types as Wine writes them in hex(N). The three string types are stored as UTF-16, which
// the ANSI functions hand over converted to the system's code page.
constexpr int regSz = 1;
constexpr int regExpandSz = 2;
constexpr int regBinary = 3;
constexpr int regMultiSz = 7;

bool isOctal(QChar c) {
    return c >= u'0' && c <= u'7';
}

QStringView skipBlanks(QStringView s) {
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s = s.sliced(1);
    return s;
}

// A name or string as Wine writes it, from just after its opening delimiter up to `close`.
// Escapes as Wine writes them: C letters, up to three octal digits, \x with up to four hex
// digits (a UTF-16 code unit), and any other character standing for itself. Advances `s` past
// `close`; nothing when the line ends first.
std::optional<QString> readEscaped(QStringView& s, char16_t close) {
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i++];
        if (c == close) {
            s = s.sliced(i);
            return out;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i == s.size())
            return std::nullopt;
        const QChar e = s[i++];
        switch (e.unicode()) {
        case u'a':
            out += QChar(0x07);
            break;
        case u'b':
            out += QChar(0x08);
            break;
        case u'e':
            out += QChar(0x1b);
            break;
        case u'f':
            out += QChar(0x0c);
            break;
        case u'n':
            out += QChar(0x0a);
            break;
        case u'r':
            out += QChar(0x0d);
            break;
        case u't':
            out += QChar(0x09);
            break;
        case u'v':
            out += QChar(0x0b);
            break;
        case u'x': {
            char16_t unit = 0;
            int digits = 0;
            for (; digits < 4 && i < s.size() && hexDigitValue(s[i].unicode()) >= 0; ++digits, ++i)
                unit = char16_t(unit * 16 + hexDigitValue(s[i].unicode()));
            out += digits == 0 ? QChar(u'x') : QChar(unit);
            break;
        }
        default:
            if (isOctal(e)) {
                char16_t unit = char16_t(e.unicode() - u'0');
                for (int digits = 1; digits < 3 && i < s.size() && isOctal(s[i]); ++digits, ++i)
                    unit = char16_t(unit * 8 + (s[i].unicode() - u'0'));
                out += QChar(unit);
            } else {
                out += e;
            }
        }
    }
    return std::nullopt;
}

QByteArray ansiString(const QString& text) {
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes = encode(text);
    bytes.append('\0');
    return bytes;
}

// The bytes of a hex: value, following the lines that end in a backslash.
std::optional<QByteArray> readHexBytes(QStringView s, const QList<QStringView>& lines,
                                       qsizetype& lineIndex) {
    QByteArray bytes;
    for (;;) {
        s = skipBlanks(s);
        if (s.isEmpty())
            return bytes;
        if (s.front() == u'\\' && skipBlanks(s.sliced(1)).isEmpty()) {
            if (++lineIndex == lines.size())
                return bytes;
            s = lines[lineIndex];
            continue;
        }
        int value = 0;
        int digits = 0;
        for (; digits < 2 && digits < s.size() && hexDigitValue(s[digits].unicode()) >= 0; ++digits)
            value = value * 16 + hexDigitValue(s[digits].unicode());
        if (digits == 0)
            return std::nullopt;
        s = s.sliced(digits);
        bytes.append(char(value));
        s = skipBlanks(s);
        if (!s.isEmpty() && s.front() == u',')
            s = s.sliced(1);
        else if (!s.isEmpty() && s.front() != u'\\')
            return std::nullopt;
    }
}

// What RegQueryValueExA returns for a value of `type` whose stored bytes are `raw`.
QByteArray ansiData(int type, const QByteArray& raw) {
    if (type != regSz && type != regExpandSz && type != regMultiSz)
        return raw;
    QStringEncoder encode(QStringConverter::System);
    return encode(registryWideText(raw));
}

// The data after "=" of a value line.
std::optional<QByteArray> readValueData(QStringView s, const QList<QStringView>& lines,
                                        qsizetype& lineIndex) {
    s = skipBlanks(s);
    if (s.startsWith(u'"')) {
        s = s.sliced(1);
        if (auto text = readEscaped(s, u'"'))
            return ansiString(*text);
        return std::nullopt;
    }
    if (s.startsWith(u"str(")) {
        const qsizetype close = s.indexOf(u"):\"");
        if (close < 0)
            return std::nullopt;
        s = s.sliced(close + 3);
        if (auto text = readEscaped(s, u'"'))
            return ansiString(*text);
        return std::nullopt;
    }
    if (s.startsWith(u"dword:")) {
        s = s.sliced(6);
        bool ok = false;
        const uint value = s.left(8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        QByteArray bytes(4, '\0');
        for (int k = 0; k < 4; ++k)
            bytes[k] = char((value >> (8 * k)) & 0xff);
        return bytes;
    }
    int type = regBinary;
    if (s.startsWith(u"hex:")) {
        s = s.sliced(4);
    } else if (s.startsWith(u"hex(")) {
        const qsizetype close = s.indexOf(u"):");
        if (close < 0)
            return std::nullopt;
        bool ok = false;
        type = s.sliced(4, close - 4).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        s = s.sliced(close + 2);
    } else {
        return std::nullopt;
    }
    if (auto raw = readHexBytes(s, lines, lineIndex))
        return ansiData(type, *raw);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> wineRegistryValue(QStringView regFileText, QStringView keyPath,
                                            QStringView valueName) {
    QList<QStringView> lines = regFileText.split(u'\n');
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }

    bool inKey = false;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QStringView line = skipBlanks(lines[index]);
        if (line.startsWith(u'[')) {
            line = line.sliced(1);
            const std::optional<QString> name = readEscaped(line, u']');
            inKey = name && name->compare(keyPath, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inKey)
            continue;
        // "@" names the default value, whose name is empty.
        QString name;
        if (line.startsWith(u'@')) {
            line = line.sliced(1);
        } else if (line.startsWith(u'"')) {
            line = line.sliced(1);
            std::optional<QString> quoted = readEscaped(line, u'"');
            if (!quoted)
                continue;
            name = std::move(*quoted);
        } else {
            continue;
        }
        line = skipBlanks(line);
        if (!line.startsWith(u'=') || name.compare(valueName, Qt::CaseInsensitive) != 0)
            continue;
        return readValueData(line.sliced(1), lines, index);
    }
    return std::nullopt;
}

QString wineToUnixPath(const QString& prefixDir, const QString& windowsPath) {
    // Setting bit 5 lower-cases an ASCII letter and moves nothing else into 'a' to 'z'.
    const char16_t drive = windowsPath.isEmpty() ? 0 : char16_t(windowsPath[0].unicode() | 0x20);
    const bool hasDrive =
        windowsPath.size() >= 2 && windowsPath[1] == u':' && drive >= u'a' && drive <= u'z';
    if (!hasDrive)
        return windowsPath;

    QString path = prefixDir;
    while (path.endsWith(u'/'))
        path.chop(1);
    path += u"/dosdevices/"_s + QChar(drive) + u':';
    // The dosdevices link stays in the path: it is what Wine itself goes through, and the
    // simulator's files are reached through it whatever it points to.
    const QStringList parts =
        QStringView(windowsPath).sliced(2).toString().split(u'\\', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        path += u'/' + part;
    return nativePath(path);
}

QString defaultWinePrefix() {
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QDir::homePath()).filePath(u".wine"_s);
}

InstallLookupResult WinePrefixLookup::lookup() {
    QFile file(prefix_ + u"/system.reg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {InstallLookupResult::Outcome::NotFound, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {InstallLookupResult::Outcome::NotFound, {}};
    const QString text = QString::fromUtf8(bytes);

    // A 32-bit setup in a 64-bit prefix writes under Wow6432Node; a 32-bit prefix has no such key.
    static constexpr QStringView keys[] = {
        u"Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Train Simulator\\1.0",
        u"Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0",
    };
    for (QStringView key : keys) {
        if (const std::optional<QByteArray> data = wineRegistryValue(text, key, u"Path"))
            return {InstallLookupResult::Outcome::Found,
                    wineToUnixPath(prefix_, rootFromRegistryData(*data))};
    }
    return {InstallLookupResult::Outcome::NotFound, {}};
}

#ifndef _WIN32
std::unique_ptr<InstallLookup> makeSystemLookup() {
    return std::make_unique<WinePrefixLookup>(defaultWinePrefix());
}
#endif

} // namespace velmar

/*
 * Turns the simulator root, as registry bytes or a command-line argument, into text to which the
 * layout's parts can be appended.
 */
#include "catalogue/installation.h"

#include "catalogue/windows_registry.h"

#include <QStringDecoder>

namespace velmar {

QString rootFromRegistryData(const QByteArray& data) {
    const std::string text = registryStringBytes(std::string_view(data.constData(), data.size()));
    QStringDecoder decode(QStringConverter::System);
    return decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString registryWideText(QByteArrayView data) {
    // A stray odd byte is not part of any character; a leading U+FEFF is part of the text.
    QStringDecoder decode(QStringConverter::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
    // Clearing the lowest bit rounds the size down to even: 7 bytes become 6, three characters.
    return decode(data.first(data.size() & ~qsizetype(1)));
}

QString rootFromRegistryValue(quint32 type, const QByteArray& data) {
    if (!isRegistryStringType(type))
        return rootFromRegistryData(data);
    // Just one final zero goes; a second one before it would stay in the root.
    QString text = registryWideText(data);
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// "C:\" becomes "C:", and "/" alone becomes empty.
QString rootFromCommandLine(const QString& dir) {
    qsizetype end = dir.size();
    while (end > 0 && (dir[end - 1] == u'/' || dir[end - 1] == u'\\'))
        --end;
    return dir.left(end);
}

} // namespace velmar

#include "catalogue/installation.h"

#include "catalogue/windows_registry.h"

#include <QStringDecoder>

namespace velmar {

QString rootFromRegistryData(const QByteArray& data) {
    const std::string text = registryStringBytes(std::string_view(data.constData(), data.size()));
    QStringDecoder decode(QStringConverter::System);
    return decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString rootFromCommandLine(const QString& dir) {
    qsizetype end = dir.size();
    while (end > 0 && (dir[end - 1] == u'/' || dir[end - 1] == u'\\'))
        --end;
    return dir.left(end);
}

} // namespace velmar

#include "check/pass_manifest.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Enough to tell an edited file from the one that was read; not a guard against a forger, who
// could as well edit the route.
constexpr auto algorithm = QCryptographicHash::Sha1;

QByteArrayView bytesOf(QStringView text) {
    return {reinterpret_cast<const char*>(text.utf16()), text.size() * 2};
}

} // namespace

QByteArray contentHash(QStringView text) {
    return QCryptographicHash::hash(bytesOf(text), algorithm);
}

ContentHasher::ContentHasher() : hash_(algorithm) {}

void ContentHasher::add(QStringView piece) {
    hash_.addData(bytesOf(piece));
}

QByteArray ContentHasher::result() const {
    return hash_.result();
}

const PassManifest::Waiting* PassManifest::find(const QString& name) const {
    for (const Waiting& file : files) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

QString PassManifest::toText() const {
    QJsonArray list;
    for (const Waiting& file : files) {
        list.append(QJsonObject{
            {u"name"_s, file.name},
            {u"written"_s, QString::fromLatin1(file.written.toHex())},
            {u"sourceSize"_s, QString::number(file.source.size)},
            {u"sourceModified"_s, QString::number(file.source.modified)},
            {u"sourceHash"_s, QString::fromLatin1(file.sourceHash.toHex())},
        });
    }
    const QJsonObject root{
        {u"route"_s, routeFolder}, {u"dynamicOnly"_s, dynamicOnly}, {u"files"_s, list}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

std::optional<PassManifest> PassManifest::fromText(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.value(u"route"_s).isString() || !root.value(u"files"_s).isArray())
        return std::nullopt;
    PassManifest manifest;
    manifest.routeFolder = root.value(u"route"_s).toString();
    manifest.dynamicOnly = root.value(u"dynamicOnly"_s).toBool(true);
    for (const QJsonValue& value : root.value(u"files"_s).toArray()) {
        const QJsonObject file = value.toObject();
        bool sizeRead = false;
        bool modifiedRead = false;
        Waiting waiting;
        waiting.name = file.value(u"name"_s).toString();
        waiting.written = QByteArray::fromHex(file.value(u"written"_s).toString().toLatin1());
        waiting.source.size = file.value(u"sourceSize"_s).toString().toLongLong(&sizeRead);
        waiting.source.modified =
            file.value(u"sourceModified"_s).toString().toLongLong(&modifiedRead);
        waiting.sourceHash = QByteArray::fromHex(file.value(u"sourceHash"_s).toString().toLatin1());
        if (waiting.name.isEmpty() || !sizeRead || !modifiedRead || waiting.written.isEmpty() ||
            waiting.sourceHash.isEmpty())
            return std::nullopt;
        manifest.files.append(waiting);
    }
    return manifest;
}

} // namespace velmar

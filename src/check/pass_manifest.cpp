#include "check/pass_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

// Inlined, so that the build for Windows needs no library of it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Enough to tell an edited file from the one that was read; not a guard against a forger, who
// could as well edit the route. A Check hashes every route file it reads and every file it
// writes, and Update both again: a hash that keeps up with memory, where a cryptographic one
// took longer than all the rest of a Check on one core.
const QString algorithm = u"xxh3-128"_s;

QByteArray canonical(XXH128_hash_t hash) {
    XXH128_canonical_t bytes;
    XXH128_canonicalFromHash(&bytes, hash);
    return QByteArray(reinterpret_cast<const char*>(bytes.digest), sizeof bytes.digest);
}

// A hash as toText writes it, in hexadecimal digits, or nothing. QByteArray::fromHex alone would
// skip any other character and take a hash of another length, so that an edited manifest would
// be read as one with other hashes, and its files said to have changed when it was the manifest.
std::optional<QByteArray> hashFrom(const QJsonValue& value) {
    const QString digits = value.toString();
    if (digits.size() != 2 * qsizetype(sizeof(XXH128_canonical_t)))
        return std::nullopt;
    for (const QChar c : digits) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return std::nullopt;
    }
    return QByteArray::fromHex(digits.toLatin1());
}

} // namespace

// Random rather than a counter with the process id and the time: two programs that share an
// installation may run on two machines (a network drive), where process ids repeat, and a clock
// may be set back between two runs; 128 bits from the system's source do not meet by chance.
QString newPassIdentity() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QByteArray contentHash(QStringView text) {
    return canonical(XXH3_128bits(text.utf16(), std::size_t(text.size()) * 2));
}

struct ContentHasher::State {
    XXH3_state_t hash;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->hash);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(QStringView piece) {
    XXH3_128bits_update(&state_->hash, piece.utf16(), std::size_t(piece.size()) * 2);
}

QByteArray ContentHasher::result() const {
    return canonical(XXH3_128bits_digest(&state_->hash));
}

QHash<QString, const PassManifest::Waiting*> PassManifest::byName() const {
    QHash<QString, const Waiting*> index;
    index.reserve(files.size());
    for (const Waiting& file : files)
        index.insert(file.name, &file);
    return index;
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
    const QJsonObject root{{u"route"_s, routeFolder},
                           {u"dynamicOnly"_s, dynamicOnly},
                           {u"pass"_s, pass},
                           {u"hash"_s, algorithm},
                           {u"files"_s, list}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

std::optional<PassManifest> PassManifest::fromText(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // One of an older version, whose hashes this one does not make, is no manifest of its own:
    // the files it describes are checked again. One without the identity of its pass is read
    // all the same, so that an update that such a version cut short can still be finished.
    const QJsonValue pass = root.value(u"pass"_s);
    if (!root.value(u"route"_s).isString() || !root.value(u"files"_s).isArray() ||
        root.value(u"hash"_s).toString() != algorithm || !(pass.isString() || pass.isUndefined()))
        return std::nullopt;
    PassManifest manifest;
    manifest.routeFolder = root.value(u"route"_s).toString();
    manifest.dynamicOnly = root.value(u"dynamicOnly"_s).toBool(true);
    manifest.pass = pass.toString();
    for (const QJsonValue& value : root.value(u"files"_s).toArray()) {
        const QJsonObject file = value.toObject();
        bool sizeRead = false;
        bool modifiedRead = false;
        Waiting waiting;
        waiting.name = file.value(u"name"_s).toString();
        const std::optional<QByteArray> written = hashFrom(file.value(u"written"_s));
        waiting.source.size = file.value(u"sourceSize"_s).toString().toLongLong(&sizeRead);
        waiting.source.modified =
            file.value(u"sourceModified"_s).toString().toLongLong(&modifiedRead);
        const std::optional<QByteArray> sourceHash = hashFrom(file.value(u"sourceHash"_s));
        if (waiting.name.isEmpty() || !sizeRead || !modifiedRead || !written || !sourceHash)
            return std::nullopt;
        waiting.written = *written;
        waiting.sourceHash = *sourceHash;
        manifest.files.append(waiting);
    }
    // A file named twice leaves open which of its entries Update should trust.
    if (manifest.byName().size() != manifest.files.size())
        return std::nullopt;
    return manifest;
}

} // namespace velmar

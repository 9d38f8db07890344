#include "catalogue/local_file_system.h"

#include "catalogue/local_file_system_platform.h"
#include "catalogue/name_order.h"
#include "catalogue/text_encoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t byteOrderMark = 0xFEFF;

// Gathers a text given in many small pieces into writes of a size the system handles well, in
// the file's encoding, byte-order mark first. The buffer stays small enough to be in the cache
// when it is written. UTF-16 LE, the simulator's form and that of nearly every file, is copied
// as it is; the other forms go through an encoder.
class PieceWriter {
public:
    // `write` takes bytes and tells whether all of them were written.
    PieceWriter(TextEncoding encoding, std::function<bool(const char*, qint64)> write)
        : write_(std::move(write)) {
        if (encoding.form != TextEncoding::Form::Utf16Le)
            encoder_ = std::make_unique<TextEncoder>(encoding);
        else if (encoding.byteOrderMark)
            buffer_[used_++] = byteOrderMark;
    }

    void add(QStringView piece) {
        if (encoder_) {
            encode(piece);
            return;
        }
        if (piece.size() >= bufferSize) {
            flush();
            write(piece);
            return;
        }
        if (used_ + piece.size() > bufferSize)
            flush();
        std::copy_n(piece.utf16(), piece.size(), buffer_.data() + used_);
        used_ += piece.size();
    }

    // False when a write failed or a character could not be written in the encoding.
    bool finish() {
        if (encoder_) {
            ok_ = ok_ && encoder_->finish(bytes_);
            writeBytes();
            return ok_;
        }
        flush();
        return ok_;
    }

private:
    static constexpr qsizetype bufferSize = 32 * 1024;

    void flush() {
        write(QStringView(buffer_.data(), used_));
        used_ = 0;
    }

    void write(QStringView text) {
        if (!ok_ || text.isEmpty())
            return;
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
            QByteArray bytes(text.size() * 2, Qt::Uninitialized);
            qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
            ok_ = write_(bytes.constData(), bytes.size());
        } else {
            ok_ = write_(reinterpret_cast<const char*>(text.utf16()),
                         text.size() * qint64(sizeof(char16_t)));
        }
    }

    void encode(QStringView piece) {
        if (!ok_)
            return;
        ok_ = encoder_->add(piece, bytes_);
        if (bytes_.size() >= 2 * bufferSize)
            writeBytes();
    }

    void writeBytes() {
        if (ok_ && !bytes_.isEmpty())
            ok_ = write_(bytes_.constData(), bytes_.size());
        // Keeps its storage for the next bytes.
        bytes_.resize(0);
    }

    std::function<bool(const char*, qint64)> write_;
    std::array<char16_t, bufferSize> buffer_;
    qsizetype used_ = 0;
    std::unique_ptr<TextEncoder> encoder_;
    QByteArray bytes_;
    bool ok_ = true;
};

// A copy of the regular file `source` under a staged name in `folder`: synced when `sync`, else
// left for syncToDisk, and with `source`'s time of change when `keepTime`. Nothing, and no file
// left, when it fails.
std::optional<QString> stagedCopy(const QString& source, const QString& folder, bool sync,
                                  bool keepTime, bool throughLinks) {
    QFile from(source);
    if (!platform::openRegularFile(source, from, throughLinks))
        return std::nullopt;
    const QDateTime changed =
        keepTime ? QFileInfo(source).fileTime(QFileDevice::FileModificationTime) : QDateTime();
    QString staged;
    bool written = true;
    {
        // Gone before the rename: on Windows the library's temporary file is not free to move
        // while the object lives.
        QTemporaryFile copy(folder + u"/.velmar-XXXXXX.part"_s);
        copy.setAutoRemove(false);
        if (!copy.open())
            return std::nullopt;
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
        staged = copy.fileName();
        while (written && !from.atEnd()) {
            const QByteArray chunk = from.read(1 << 20);
            written = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
        }
        written = written && from.error() == QFileDevice::NoError &&
                  (sync ? platform::syncWritten(copy) : copy.flush());
        // After the last write, which would set the time again.
        if (written && changed.isValid())
            written = copy.setFileTime(changed, QFileDevice::FileModificationTime);
        copy.close();
        written = written && copy.error() == QFileDevice::NoError;
    }
    written = written && (!sync || platform::syncClosed(staged));
    if (!written) {
        QFile::remove(staged);
        return std::nullopt;
    }
    return staged;
}

// Puts a copy of `source`, synced, in the place of `target` in one step; when it fails, `target`
// is as it was.
bool copyInPlace(const QString& source, const QString& target) {
    const std::optional<QString> staged =
        stagedCopy(source, QFileInfo(target).absolutePath(), true, false, true);
    if (!staged)
        return false;
    if (!platform::renameOver(*staged, target)) {
        QFile::remove(*staged);
        return false;
    }
    return true;
}

// The same, then `source` removed: for a target on another volume, where a route lives that the
// user moved to another disk and linked back. When it fails, `source` stays.
bool copyOver(const QString& source, const QString& target) {
    if (!copyInPlace(source, target))
        return false;
    QFile::remove(source);
    return true;
}

// The whole of a file of `size` bytes, read from its start.
std::optional<QByteArray> readWhole(QFile& file, qint64 size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!platform::readAt(file, bytes.data(), 0, size))
        return std::nullopt;
    return bytes;
}

} // namespace

bool platform::writePieces(const FileSystem::TextPieces& pieces, TextEncoding encoding,
                           const std::function<bool(const char*, qint64)>& write) {
    // On the heap: the writer's buffer is large for a stack.
    auto writer = std::make_unique<PieceWriter>(encoding, write);
    pieces([&writer](QStringView piece) { writer->add(piece); });
    return writer->finish();
}

std::optional<QString> LocalFileSystem::readText(const QString& path, TextEncoding* encoding) {
    QFile file;
    if (!onExisting(path,
                    [&file](const QString& name) { return platform::openRegularFile(name, file); }))
        return std::nullopt;
    const qint64 size = file.size();
    // The first bytes tell the form. UTF-16 LE, what the simulator writes and what the large
    // files are in, is read straight into the string's storage: one copy of a file that may be
    // large. The other forms are read whole and decoded.
    std::array<char, formSampleBytes> head;
    const qint64 headSize = std::min<qint64>(size, formSampleBytes);
    if (file.read(head.data(), headSize) != headSize)
        return std::nullopt;
    const QByteArrayView first(head.data(), static_cast<qsizetype>(headSize));
    if (!readsAsUtf16Le(first)) {
        const std::optional<QByteArray> bytes = readWhole(file, size);
        if (!bytes)
            return std::nullopt;
        std::optional<DecodedText> decoded = decodeSimulatorText(*bytes);
        if (!decoded)
            return std::nullopt;
        if (encoding)
            *encoding = decoded->encoding;
        return std::move(decoded->text);
    }
    const bool marked = headSize >= 2 && qFromLittleEndian<char16_t>(head.data()) == byteOrderMark;
    const qint64 offset = marked ? qint64(sizeof(char16_t)) : 0;
    const qint64 bytes = size - offset;
    QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
    const qint64 wanted = text.size() * qint64(sizeof(char16_t));
    if (text.isEmpty())
        return std::nullopt;
    if (!platform::readAt(file, reinterpret_cast<char*>(text.data()), offset, wanted))
        return std::nullopt;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (QChar& c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    }
    if (encoding)
        *encoding = TextEncoding{TextEncoding::Form::Utf16Le, marked};
    return text;
}

bool LocalFileSystem::writeText(const QString& path, QStringView text, TextEncoding encoding) {
    // Matched once: the staged file's folder and the name it takes are those of one path.
    const QString target = native(path);
    const std::optional<QString> staged =
        stageText(QFileInfo(target).absolutePath(), text, encoding);
    return staged && commitTo(*staged, target);
}

std::optional<QString> LocalFileSystem::stageText(const QString& folder, QStringView text,
                                                  TextEncoding encoding) {
    return stagePieces(
        folder, [text](const std::function<void(QStringView)>& piece) { piece(text); }, encoding);
}

bool LocalFileSystem::commitStaged(const QString& staged, const QString& path) {
    return commitTo(staged, nativeNamed(path));
}

bool LocalFileSystem::commitTo(const QString& staged, const QString& target) {
    if (!platform::renameOver(staged, target)) {
        QFile::remove(staged);
        return false;
    }
    noteChange(target, true);
    return true;
}

void LocalFileSystem::discardStaged(const QString& staged) {
    QFile::remove(staged);
}

bool LocalFileSystem::writeLog(const QString& path, QStringView text) {
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(text);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

namespace {

// A name with a backslash cannot exist on Windows, and joined into a simulator path it would
// lead elsewhere: such an entry is not listed.
QStringList listed(const QDir& dir, QDir::Filters filters) {
    QStringList names = platform::entryNames(dir, filters);
    names.removeIf([](const QString& name) { return name.contains(u'\\'); });
    sortNtfs(names);
    return names;
}

} // namespace

std::optional<QStringList> LocalFileSystem::listing(const QString& path, bool folders) {
    const QDir::Filters filters = folders ? QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot
                                          : QDir::Files | QDir::Hidden | QDir::System;
    std::optional<QStringList> names;
    onExisting(path, [&names, filters](const QString& name) {
        const QDir dir(name);
        if (dir.exists())
            names = listed(dir, filters);
        return names.has_value();
    });
    return names;
}

std::optional<QStringList> LocalFileSystem::subFolders(const QString& path) {
    return listing(path, true);
}

std::optional<QStringList> LocalFileSystem::files(const QString& path) {
    return listing(path, false);
}

bool LocalFileSystem::folderExists(const QString& path) {
    bool folder = false;
    onExisting(path, [&folder](const QString& name) {
        const QFileInfo info(name);
        folder = info.isDir();
        return info.exists();
    });
    return folder;
}

bool LocalFileSystem::fileExists(const QString& path) {
    bool file = false;
    onExisting(path, [&file](const QString& name) {
        const QFileInfo info(name);
        file = info.isFile();
        return info.exists();
    });
    return file;
}

bool LocalFileSystem::createFolder(const QString& path) {
    const QString folder = native(path);
    // Fails where anything has the name already, a folder too.
    if (!QDir().mkdir(folder))
        return false;
    noteChange(folder, true);
    return true;
}

bool LocalFileSystem::replaceFile(const QString& from, const QString& to) {
    const QString source = native(from);
    const QString target = platform::followed(native(to));
    if (!platform::renameOver(source, target) && !copyOver(source, target))
        return false;
    noteChange(source, false);
    noteChange(target, true);
    return true;
}

bool LocalFileSystem::copyFile(const QString& from, const QString& to) {
    const QString target = platform::followed(native(to));
    if (!copyInPlace(native(from), target))
        return false;
    noteChange(target, true);
    return true;
}

bool LocalFileSystem::keepFile(const QString& from, const QString& to) {
    // A file that is a link is kept as what it leads to, which is what Update replaces.
    const QString source = platform::followed(native(from));
    const QString target = nativeNamed(to);
    // Another volume, or one without second names (FAT): a copy. So too a file that has a name
    // besides the route's (an archive made with cp -l, a second installation): a program that
    // edits it through that name would change the backup with it. Counted after the link, which
    // then makes two names, so that a name made in between is seen as well.
    if (platform::linkFile(source, target)) {
        if (platform::nameCount(target) == 2) {
            noteChange(target, true);
            return true;
        }
        QFile::remove(target);
    }
    if (!copyInPlace(source, target))
        return false;
    noteChange(target, true);
    return true;
}

std::optional<QString> LocalFileSystem::stageKept(const QString& from, const QString& beside) {
    if (entryAt(from) != Entry::File)
        return std::nullopt;
    const QString source = native(from);
    const QString folder = QFileInfo(platform::followed(native(beside))).absolutePath();
    // A second name shares the file with `from` only while `from` keeps its own, which the
    // caller gives up next. One with a name besides (an archive made with cp -l) is copied, so
    // that a program that edits it through that name never changes the route file with it.
    const QString link = folder + u"/.velmar-"_s +
                         QString::number(QRandomGenerator::global()->generate64(), 16) + u".part"_s;
    if (platform::linkFile(source, link, false)) {
        if (platform::nameCount(link) == 2) {
            noteChange(link, true);
            return link;
        }
        QFile::remove(link);
    }
    std::optional<QString> staged = stagedCopy(source, folder, false, true, false);
    if (staged)
        noteChange(*staged, true);
    return staged;
}

bool LocalFileSystem::renameFolder(const QString& from, const QString& to) {
    const QString source = native(from);
    const QString target = native(to);
    if (QFileInfo::exists(target) || !QFileInfo(source).isDir() || !QDir().rename(source, target))
        return false;
    noteChange(source, false);
    noteChange(target, true);
    return true;
}

bool LocalFileSystem::removeFolder(const QString& path) {
    const QString folder = native(path);
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return false;
    if (!QDir(folder).removeRecursively())
        return false;
    noteChange(folder, false);
    return true;
}

} // namespace velmar

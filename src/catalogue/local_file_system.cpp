#include "catalogue/local_file_system.h"

#include "catalogue/name_order.h"
#include "catalogue/text_encoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t byteOrderMark = 0xFEFF;

#ifndef Q_OS_WIN
QString joined(const QString& dir, const QString& name) {
    if (dir.isEmpty())
        return name;
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// What each name of a folder means without regard to letter case: the first entry in NTFS order
// among those equal but for letter case.
QHash<QString, QString> caseFoldedEntries(const QString& dir) {
    QHash<QString, QString> entries;
    // Names only: a folder of thousands of world files is listed without looking at each file.
    DIR* folder = ::opendir(QFile::encodeName(dir.isEmpty() ? u"."_s : dir).constData());
    if (!folder)
        return entries;
    while (const dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        QString& kept = entries[name.toCaseFolded()];
        if (kept.isEmpty() || ntfsNameLess(name, kept))
            kept = name;
    }
    ::closedir(folder);
    return entries;
}

// When the folder last changed, to tell whether what is known of it still holds.
std::optional<qint64> changeStamp(const QString& dir) {
    struct stat info {};
    if (::stat(QFile::encodeName(dir.isEmpty() ? u"."_s : dir).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}
#endif

#ifdef Q_OS_WIN
// A path for the wide file functions that also reaches past MAX_PATH, as Qt's own file access
// does: absolute, without "." or "..", with the "\\?\" prefix.
std::wstring win32Path(const QString& path) {
    QString full = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (full.startsWith(u"\\\\"_s))
        full = u"\\\\?\\UNC\\"_s + full.sliced(2);
    else if (full.size() >= 2 && full[1] == u':')
        full = u"\\\\?\\"_s + full;
    return full.toStdWString();
}
#endif

// Puts `source` in the place of `target` in one step: when it fails, `target` is as it was.
bool renameOver(const QString& source, const QString& target) {
#ifdef Q_OS_WIN
    const std::wstring targetW = win32Path(target);
    const DWORD attributes = GetFileAttributesW(targetW.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(targetW.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return MoveFileExW(win32Path(source).c_str(), targetW.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // rename() takes the place of the target in one step; the target's read-only mode guards its
    // content, not its directory entry, so it does not stand in the way.
    return std::rename(QFile::encodeName(source).constData(),
                       QFile::encodeName(target).constData()) == 0;
#endif
}

#ifndef Q_OS_WIN
// Waits until what was written to `file` is on the disk, so that a rename that follows never
// puts an empty or half-written file in place after a power cut.
bool syncFile(QFileDevice& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}
#endif

#ifdef Q_OS_WIN
// Waits until what was written to the closed file `path` is on the disk.
bool flushByName(const QString& path) {
    const HANDLE handle = CreateFileW(win32Path(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}
#endif

// Opens `path` for reading, unbuffered, only when it is a regular file, asked of what was opened,
// so that a pipe or a device put in a file's place can neither block the program nor feed it
// endlessly.
bool openRegularFile(const QString& path, QFile& file) {
#ifdef Q_OS_WIN
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return static_cast<QIODevice&>(file).open(QIODevice::ReadOnly | QIODevice::Unbuffered);
#else
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
#endif
}

// A file that is a link stays one: what it points to is the file to replace. A link that
// leads nowhere is taken as it is, and replacing it fails the way a missing file does.
QString followed(const QString& path) {
#ifdef Q_OS_WIN
    // Asked of the file system itself, by opening the file: Wine shows the Linux links it finds
    // as plain files, which lead elsewhere all the same.
    const std::wstring name = win32Path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return path;
    const HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring target(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, target.data(), DWORD(target.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= target.size())
        return path;
    target.resize(length);
    // The same file by another letter case is no link.
    const QString resolved = QString::fromStdWString(target);
    if (resolved.compare(QString::fromStdWString(name), Qt::CaseInsensitive) == 0)
        return path;
    if (resolved.startsWith(u"\\\\?\\UNC\\"_s))
        return QDir::fromNativeSeparators(u"\\\\"_s + resolved.sliced(8));
    if (resolved.startsWith(u"\\\\?\\"_s))
        return QDir::fromNativeSeparators(resolved.sliced(4));
    return QDir::fromNativeSeparators(resolved);
#else
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
#endif
}

// Puts a copy of `source`, synced, in the place of `target` in one step; when it fails, `target`
// is as it was.
bool copyInPlace(const QString& source, const QString& target) {
    QFile from(source);
    if (!openRegularFile(source, from))
        return false;
    QString staged;
    bool written = true;
    {
        // Gone before the rename: on Windows the library's temporary file is not free to move
        // while the object lives.
        QTemporaryFile copy(QFileInfo(target).absolutePath() + u"/.velmar-XXXXXX.part"_s);
        copy.setAutoRemove(false);
        if (!copy.open())
            return false;
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
        staged = copy.fileName();
        while (written && !from.atEnd()) {
            const QByteArray chunk = from.read(1 << 20);
            written = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
        }
#ifdef Q_OS_WIN
        written = written && from.error() == QFileDevice::NoError && copy.flush();
#else
        written = written && from.error() == QFileDevice::NoError && syncFile(copy);
#endif
        copy.close();
        written = written && copy.error() == QFileDevice::NoError;
    }
#ifdef Q_OS_WIN
    // The library's temporary file has no descriptor of the C library to flush it by: it is
    // flushed by its name once closed.
    written = written && flushByName(staged);
#endif
    if (!written || !renameOver(staged, target)) {
        QFile::remove(staged);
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

} // namespace

#ifndef Q_OS_WIN
std::optional<QString> FolderNames::match(const QString& dir, const QString& name) {
    const std::optional<qint64> stamp = changeStamp(dir);
    if (!stamp)
        return std::nullopt;
    const QString folded = name.toCaseFolded();
    {
        std::lock_guard lock(mutex_);
        const auto known = folders_.constFind(dir);
        if (known != folders_.constEnd() && known->stamp == *stamp) {
            const auto found = known->entries.constFind(folded);
            if (found == known->entries.constEnd())
                return std::nullopt;
            return *found;
        }
    }
    Folder folder{*stamp, caseFoldedEntries(dir)};
    std::optional<QString> found;
    if (const auto entry = folder.entries.constFind(folded); entry != folder.entries.constEnd())
        found = *entry;
    std::lock_guard lock(mutex_);
    folders_.insert(dir, std::move(folder));
    return found;
}

void FolderNames::forget(const QString& dir) {
    std::lock_guard lock(mutex_);
    folders_.remove(dir);
}

void FolderNames::changed(const QString& dir, const QString& name, bool exists) {
    const std::optional<qint64> stamp = changeStamp(dir);
    std::lock_guard lock(mutex_);
    const auto known = folders_.find(dir);
    if (known == folders_.end())
        return;
    if (!stamp) {
        folders_.erase(known);
        return;
    }
    const QString folded = name.toCaseFolded();
    if (exists) {
        QString& kept = known->entries[folded];
        if (kept.isEmpty() || ntfsNameLess(name, kept))
            kept = name;
    } else if (known->entries.value(folded) == name) {
        // Another spelling of the name may remain; the next look will list the folder again.
        folders_.erase(known);
        return;
    }
    known->stamp = *stamp;
}
#endif

namespace {

QString resolve(const QString& simulatorPath, FolderNames* names) {
#ifdef Q_OS_WIN
    // The system matches names without regard to letter case; Qt's paths use forward slashes.
    (void)names;
    return QDir::fromNativeSeparators(simulatorPath);
#else
    QString unified = simulatorPath;
    unified.replace(u'\\', u'/');
    if (QFileInfo::exists(unified))
        return unified;
    // Most often only the last component is new: a file about to be written into a folder that
    // is spelled right.
    if (const qsizetype slash = unified.lastIndexOf(u'/');
        slash > 0 && slash + 1 < unified.size()) {
        const QString dir = unified.first(slash);
        const QString name = unified.sliced(slash + 1);
        if (name != u"." && name != u".." && QFileInfo(dir).isDir()) {
            std::optional<QString> found;
            if (names)
                found = names->match(dir, name);
            else if (const auto entries = caseFoldedEntries(dir);
                     entries.contains(name.toCaseFolded()))
                found = entries.value(name.toCaseFolded());
            return joined(dir, found.value_or(name));
        }
    }

    const bool absolute = unified.startsWith(u'/');
    const QStringList parts = unified.split(u'/', Qt::SkipEmptyParts);
    QString result = absolute ? u"/"_s : QString();
    bool matching = true;
    for (const QString& part : parts) {
        QString next = part;
        if (matching && part != u"." && part != u"..") {
            std::optional<QString> found;
            if (QFileInfo::exists(joined(result, part)))
                found = part;
            else if (names)
                found = names->match(result, part);
            else if (const auto entries = caseFoldedEntries(result);
                     entries.contains(part.toCaseFolded()))
                found = entries.value(part.toCaseFolded());
            if (found)
                next = *found;
            else
                matching = false;
        }
        result = joined(result, next);
    }
    return result.isEmpty() ? u"."_s : result;
#endif
}

#ifndef Q_OS_WIN
void split(const QString& native, QString& dir, QString& name) {
    const qsizetype slash = native.lastIndexOf(u'/');
    dir = slash < 0 ? QString() : (slash == 0 ? u"/"_s : native.first(slash));
    name = native.sliced(slash + 1);
}
#endif

} // namespace

QString nativePath(const QString& simulatorPath) {
    return resolve(simulatorPath, nullptr);
}

QString LocalFileSystem::native(const QString& path) {
#ifdef Q_OS_WIN
    return resolve(path, nullptr);
#else
    return resolve(path, &names_);
#endif
}

void LocalFileSystem::noteChange(const QString& nativeFile, bool exists) {
#ifdef Q_OS_WIN
    (void)nativeFile;
    (void)exists;
#else
    QString dir;
    QString name;
    split(nativeFile, dir, name);
    names_.changed(dir, name, exists);
#endif
}

#ifndef Q_OS_WIN
namespace {

// Reads `size` bytes from `offset` on into `into`, in parts side by side: a large file's
// copy and the first touch of the memory it goes to are then shared by several cores.
bool readInParts(int descriptor, char* into, qint64 offset, qint64 size) {
    constexpr qint64 partBytes = qint64(8) << 20;
    const qint64 parts = std::clamp<qint64>(size / partBytes, 1, QThread::idealThreadCount());
    const auto readPart = [&](qint64 from, qint64 to) {
        while (from < to) {
            const ssize_t got =
                ::pread(descriptor, into + from, std::size_t(to - from), off_t(offset + from));
            if (got <= 0)
                return false;
            from += got;
        }
        return true;
    };
    std::vector<char> ok(std::size_t(parts), 0);
    const qint64 step = size / parts;
    const auto readNumbered = [&](qint64 k) {
        ok[std::size_t(k)] = readPart(k * step, k + 1 == parts ? size : (k + 1) * step);
    };
    std::vector<std::thread> threads;
    try {
        for (qint64 k = 1; k < parts; ++k)
            threads.emplace_back(readNumbered, k);
    } catch (const std::system_error&) {
        // No thread to be had: the parts left are read here.
    }
    readNumbered(0);
    for (auto k = qint64(threads.size()) + 1; k < parts; ++k)
        readNumbered(k);
    for (std::thread& thread : threads)
        thread.join();
    return std::all_of(ok.begin(), ok.end(), [](char done) { return done != 0; });
}

} // namespace
#endif

namespace {

// The whole of a file of `size` bytes, read from its start.
std::optional<QByteArray> readWhole(QFile& file, qint64 size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
#ifndef Q_OS_WIN
    if (!readInParts(file.handle(), bytes.data(), 0, size))
        return std::nullopt;
#else
    if (!file.seek(0) || file.read(bytes.data(), size) != size)
        return std::nullopt;
#endif
    return bytes;
}

} // namespace

std::optional<QString> LocalFileSystem::readText(const QString& path, TextEncoding* encoding) {
    QFile file;
    if (!openRegularFile(native(path), file))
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
#ifndef Q_OS_WIN
    if (!readInParts(file.handle(), reinterpret_cast<char*>(text.data()), offset, wanted))
        return std::nullopt;
#else
    if (!file.seek(offset) || file.read(reinterpret_cast<char*>(text.data()), wanted) != wanted)
        return std::nullopt;
#endif
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (QChar& c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    }
    if (encoding)
        *encoding = TextEncoding{TextEncoding::Form::Utf16Le, marked};
    return text;
}

bool LocalFileSystem::writeText(const QString& path, QStringView text, TextEncoding encoding) {
    const QFileInfo target(native(path));
    const std::optional<QString> staged = stageText(target.absolutePath(), text, encoding);
    return staged && commitStaged(*staged, path);
}

std::optional<QString> LocalFileSystem::stageText(const QString& folder, QStringView text,
                                                  TextEncoding encoding) {
    return stagePieces(
        folder, [text](const std::function<void(QStringView)>& piece) { piece(text); }, encoding);
}

namespace {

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

} // namespace

std::optional<QString> LocalFileSystem::stagePieces(const QString& folder, const TextPieces& pieces,
                                                    TextEncoding encoding) {
#ifdef Q_OS_WIN
    // A name that isStagedName knows.
    QTemporaryFile file(native(folder) + u"/.velmar-XXXXXX.part"_s);
    file.setAutoRemove(false);
    // Unbuffered: the pieces are gathered into large writes here.
    if (!static_cast<QFile&>(file).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return std::nullopt;
    // A temporary file is private to its owner; the route file it becomes is not.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    auto writer = std::make_unique<PieceWriter>(encoding, [&file](const char* bytes, qint64 size) {
        return file.write(bytes, size) == size;
    });
    const QString staged = file.fileName();
#else
    // A name of this process's own, created exclusively: one call, where a temporary file of the
    // library costs several, which the check pass pays for every file it writes.
    const QString prefix = native(folder) + u"/.velmar-"_s +
                           QString::number(QCoreApplication::applicationPid()) + u'-';
    QString staged;
    QByteArray path;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 1000; ++attempt) {
        staged = prefix + QString::number(staged_.fetch_add(1)) + u".part"_s;
        path = QFile::encodeName(staged);
        descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (descriptor < 0)
        return std::nullopt;
    // The route file it becomes is readable by all, whatever the creation mask.
    ::fchmod(descriptor, 0644);
    const auto writeAll = [descriptor](const char* bytes, qint64 size) {
        while (size > 0) {
            const ssize_t wrote = ::write(descriptor, bytes, std::size_t(size));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            bytes += wrote;
            size -= wrote;
        }
        return true;
    };
    auto writer = std::make_unique<PieceWriter>(encoding, writeAll);
#endif
    pieces([&writer](QStringView piece) { writer->add(piece); });
    bool written = writer->finish();
#ifdef Q_OS_WIN
    file.close();
    written = written && file.error() == QFileDevice::NoError;
#else
    written = ::close(descriptor) == 0 && written;
#endif
    if (!written) {
#ifdef Q_OS_WIN
        // A temporary file holds its handle until it is destroyed, and cannot be removed before:
        // it removes itself then.
        file.setAutoRemove(true);
#else
        QFile::remove(staged);
#endif
        return std::nullopt;
    }
    return staged;
}

bool LocalFileSystem::commitStaged(const QString& staged, const QString& path) {
    const QString target = native(path);
    if (!renameOver(staged, target)) {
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
#ifdef Q_OS_WIN
// The names of the entries of `dir` that are folders, or that are not, as Windows gives them.
// Under Wine a Linux name may hold a backslash, which Qt's listing takes for a separator and
// cuts the name at.
QStringList entryNames(const QString& dir, bool folders) {
    QStringList names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileExW((win32Path(dir) + L"\\*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != u"." && name != u".." &&
            bool(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == folders)
            names.append(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}
#endif

QStringList listed(const QDir& dir, QDir::Filters filters) {
#ifdef Q_OS_WIN
    QStringList names = entryNames(dir.path(), filters.testFlag(QDir::Dirs));
#else
    QStringList names = dir.entryList(filters);
#endif
    names.removeIf([](const QString& name) { return name.contains(u'\\'); });
    sortNtfs(names);
    return names;
}

} // namespace

std::optional<QStringList> LocalFileSystem::subFolders(const QString& path) {
    const QDir dir(native(path));
    if (!dir.exists())
        return std::nullopt;
    return listed(dir, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::optional<QStringList> LocalFileSystem::files(const QString& path) {
    const QDir dir(native(path));
    if (!dir.exists())
        return std::nullopt;
    return listed(dir, QDir::Files | QDir::Hidden | QDir::System);
}

QStringList LocalFileSystem::unlistedFiles(const QString& path) {
    QStringList unlisted;
#ifdef Q_OS_WIN
    // Only Wine gives names with a backslash: Linux names. Every other name is text.
    for (const QString& name : entryNames(native(path), false)) {
        if (name.contains(u'\\'))
            unlisted.append(name);
    }
    sortNtfs(unlisted);
#else
    const QString dir = native(path);
    DIR* folder = ::opendir(QFile::encodeName(dir).constData());
    if (!folder)
        return unlisted;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const bool representable =
            !name.contains('\\') && QFile::encodeName(QFile::decodeName(name)) == name;
        if (representable)
            continue;
        struct stat info {};
        const QByteArray full = QFile::encodeName(dir) + '/' + name;
        if (::lstat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        unlisted.append(QString::fromUtf8(name));
    }
    ::closedir(folder);
    sortNtfs(unlisted);
#endif
    return unlisted;
}

bool LocalFileSystem::isLink(const QString& path) {
    const QString target = native(path);
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(win32Path(target).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    struct stat info {};
    return ::lstat(QFile::encodeName(target).constData(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

bool LocalFileSystem::syncToDisk(const QStringList& paths) {
    bool synced = true;
#ifndef Q_OS_WIN
    // Many files, as an Update's thousands of waiting files: one sync of each file system they
    // are on writes them out together, where a sync of each waits for the disk once a file.
    constexpr qsizetype manyFiles = 64;
    if (paths.size() > manyFiles) {
        std::vector<dev_t> done;
        for (const QString& path : paths) {
            const int fd =
                ::open(QFile::encodeName(native(path)).constData(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0) {
                synced = false;
            } else if (std::find(done.begin(), done.end(), info.st_dev) == done.end()) {
                synced = ::syncfs(fd) == 0 && synced;
                done.push_back(info.st_dev);
            }
            if (fd >= 0)
                ::close(fd);
        }
        return synced;
    }
#endif
    for (const QString& path : paths) {
        const QString target = native(path);
#ifdef Q_OS_WIN
        // Moves write through already; a folder needs no flush of its own there.
        if (QFileInfo(target).isDir())
            continue;
        const HANDLE handle = CreateFileW(win32Path(target).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            synced = false;
            continue;
        }
        synced = FlushFileBuffers(handle) != 0 && synced;
        CloseHandle(handle);
#else
        // A folder is opened for reading, which is all fsync needs of it.
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            synced = false;
            continue;
        }
        synced = ::fsync(fd) == 0 && synced;
        ::close(fd);
#endif
    }
    return synced;
}

namespace {

class FileLock final : public FileSystem::Lock {
public:
    explicit FileLock(const QString& path) : file_(path) {
        // Never taken for stale by its age, however long a pass runs; a lock whose process is
        // gone is taken over all the same.
        file_.setStaleLockTime(0);
    }
    bool take() {
        if (file_.tryLock(0))
            return true;
        if (!heldElsewhere() || namesHolder())
            return false;
        // A process killed between making the lock file and writing who holds it leaves one
        // that names nobody, which would keep every later run out for good. A live process
        // writes its name at once: still nameless a moment later, the file is taken over.
        // Removing it fails while its maker holds it open (Windows) or locked (elsewhere).
        QThread::msleep(250);
        if (namesHolder() || !file_.removeStaleLockFile())
            return false;
        return file_.tryLock(0);
    }
    bool heldElsewhere() const { return file_.error() == QLockFile::LockFailedError; }

private:
    bool namesHolder() const {
        qint64 pid = 0;
        QString host;
        QString app;
        return file_.getLockInfo(&pid, &host, &app);
    }

    QLockFile file_;
};

// Stands for a lock that could not be made at all.
class NoLock final : public FileSystem::Lock {};

} // namespace

std::unique_ptr<FileSystem::Lock> LocalFileSystem::lock(const QString& path) {
    auto held = std::make_unique<FileLock>(native(path));
    if (held->take())
        return held;
    // Where no lock file can be made (a read-only folder), nothing else of a pass can be
    // written either: the pass goes on and fails at its first write, with its own report.
    if (!held->heldElsewhere())
        return std::make_unique<NoLock>();
    return nullptr;
}

std::optional<FileStamp> LocalFileSystem::stamp(const QString& path) {
    const QFileInfo info(native(path));
    if (!info.isFile())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool LocalFileSystem::folderExists(const QString& path) {
    return QFileInfo(native(path)).isDir();
}

bool LocalFileSystem::fileExists(const QString& path) {
    return QFileInfo(native(path)).isFile();
}

bool LocalFileSystem::createFolder(const QString& path) {
    const QString folder = native(path);
    if (QFileInfo::exists(folder) || !QDir().mkdir(folder))
        return false;
    noteChange(folder, true);
    return true;
}

#ifndef Q_OS_WIN
FileReleaser::~FileReleaser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    for (const int left : queue_)
        ::close(left);
}

void FileReleaser::release(int descriptor) {
    release(std::vector<int>{descriptor});
}

void FileReleaser::release(const std::vector<int>& descriptors) {
    if (descriptors.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), descriptors.begin(), descriptors.end());
        startThreads();
    }
    queued_.notify_all();
}

// Called with the mutex held.
void FileReleaser::startThreads() {
    // Freeing a file mostly waits for the disk: a file system mounted with "discard" hands its
    // blocks back to the device at the last close, and waits for that. More threads than cores
    // overlap those waits; 2,700 files of 200 KB went in 0.35 s on 8 threads, 0.28 s on 32.
    const auto wanted = std::min(std::size_t(std::clamp(QThread::idealThreadCount() * 2, 8, 32)),
                                 queue_.size() + threads_.size());
    try {
        while (threads_.size() < wanted) {
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                for (;;) {
                    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                    if (queue_.empty())
                        return;
                    const int next = queue_.back();
                    queue_.pop_back();
                    lock.unlock();
                    ::close(next);
                    lock.lock();
                }
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the files are freed here and now.
        if (threads_.empty()) {
            for (const int descriptor : queue_)
                ::close(descriptor);
            queue_.clear();
        }
    }
}
#endif

bool LocalFileSystem::deleteFile(const QString& path) {
    const QString target = native(path);
#ifndef Q_OS_WIN
    // Deleting a name needs no permission on the file itself, so a read-only file goes like any
    // other; the file is held open through the deletion so that freeing it is left to the
    // releaser.
    const QByteArray name = QFile::encodeName(target);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode)) {
        const int held = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (::unlink(name.constData()) != 0) {
            if (held >= 0)
                ::close(held);
            return false;
        }
        if (held >= 0)
            releaser_.release(held);
    } else if (S_ISLNK(info.st_mode)) {
        // The link goes, never what it points to.
        if (::unlink(name.constData()) != 0)
            return false;
    } else {
        return false;
    }
    noteChange(target, false);
    return true;
#else
    const QFileInfo info(target);
    if (info.isSymLink()) {
        // The link goes, never what it points to.
        if (!QFile::remove(target))
            return false;
    } else {
        if (!info.isFile())
            return false;
        QFile file(target);
        // Forced, as a read-only file must go too.
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        if (!file.remove())
            return false;
    }
    noteChange(target, false);
    return true;
#endif
}

qsizetype LocalFileSystem::deleteFiles(const QString& folder, const QStringList& names) {
#ifdef Q_OS_WIN
    return FileSystem::deleteFiles(folder, names);
#else
    // The names are gone one after the other, in order, as fast as the system removes names;
    // the files stay open until the last name is gone, and the releaser frees them afterwards,
    // side by side, while the caller goes on. Freeing them meanwhile would hold up the names.
    const QString dir = native(folder);
    // At most half the descriptors the process may have are held, so that its other files,
    // and other threads', can still be opened; past that they are freed in batches.
    rlimit limit{};
    const std::size_t holdAtMost =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? std::max<std::size_t>(16, std::size_t(limit.rlim_cur) / 2)
            : 4096;
    std::vector<int> held;
    qsizetype deleted = 0;
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(joined(dir, name));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            break;
        int open = -1;
        if (S_ISREG(info.st_mode)) {
            open = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            // Out of descriptors: those held are freed now, and this file as it goes.
            if (open < 0) {
                releaser_.release(held);
                held.clear();
            }
        } else if (!S_ISLNK(info.st_mode)) {
            break;
        }
        if (::unlink(path.constData()) != 0) {
            if (open >= 0)
                ::close(open);
            break;
        }
        if (open >= 0)
            held.push_back(open);
        if (held.size() >= holdAtMost) {
            releaser_.release(held);
            held.clear();
        }
        ++deleted;
    }
    releaser_.release(held);
    if (deleted > 0)
        names_.forget(dir);
    return deleted;
#endif
}

bool LocalFileSystem::replaceFile(const QString& from, const QString& to) {
    const QString source = native(from);
    const QString target = followed(native(to));
    if (!renameOver(source, target) && !copyOver(source, target))
        return false;
    noteChange(source, false);
    noteChange(target, true);
    return true;
}

bool LocalFileSystem::canReplace(const QString& path) {
    const QString file = followed(native(path));
#ifdef Q_OS_WIN
    // The move asks for the right to delete; a program that holds the file open without
    // sharing that right makes the move fail. A read-only file refuses that right too, but its
    // attribute is cleared for the move.
    const HANDLE handle = CreateFileW(win32Path(file).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION;
    }
    CloseHandle(handle);
    return true;
#else
    // A file's own mode does not stand in the way of a rename; its folder's does.
    const QString folder = QFileInfo(file).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#endif
}

bool LocalFileSystem::copyFile(const QString& from, const QString& to) {
    const QString target = followed(native(to));
    if (!copyInPlace(native(from), target))
        return false;
    noteChange(target, true);
    return true;
}

bool LocalFileSystem::keepFile(const QString& from, const QString& to) {
    // A file that is a link is kept as what it leads to, which is what Update replaces.
    const QString source = followed(native(from));
    const QString target = native(to);
#ifdef Q_OS_WIN
    const bool linked =
        CreateHardLinkW(win32Path(target).c_str(), win32Path(source).c_str(), nullptr) != 0;
#else
    const bool linked = ::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                                 QFile::encodeName(target).constData(), AT_SYMLINK_FOLLOW) == 0;
#endif
    // Another volume, or one without second names (FAT): a copy.
    if (!linked)
        return copyFile(from, to);
    noteChange(target, true);
    return true;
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

// LocalFileSystem on Windows: the system matches names without regard to letter case itself, and
// the wide file functions reach what Qt's own file access does not show (Linux names under Wine,
// the file a link leads to).
#include "catalogue/local_file_system.h"

#include "catalogue/local_file_system_platform.h"
#include "catalogue/name_order.h"

#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <QThread>

#include <memory>
#include <string>
#include <utility>

#include <windows.h>

namespace velmar {

using namespace Qt::StringLiterals;

// Nothing is kept: the system does what the POSIX file keeps state for.
struct LocalFileSystem::Platform {};

LocalFileSystem::LocalFileSystem() : platform_(std::make_unique<Platform>()) {}

LocalFileSystem::~LocalFileSystem() = default;

namespace {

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

// The names of the entries of `dir` that are folders, or that are not, as Windows gives them.
// Under Wine a Linux name may hold a backslash, which Qt's listing takes for a separator and
// cuts the name at.
QStringList listEntries(const QString& dir, bool folders) {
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

} // namespace

QString nativePath(const QString& simulatorPath) {
    // The system matches names without regard to letter case; Qt's paths use forward slashes.
    return QDir::fromNativeSeparators(simulatorPath);
}

QString LocalFileSystem::native(const QString& path) {
    return nativePath(path);
}

QString LocalFileSystem::nativeNamed(const QString& path) {
    // Names are matched without regard to letter case here: no other file has the name in
    // another case.
    return native(path);
}

bool LocalFileSystem::onExisting(const QString& path,
                                 const std::function<bool(const QString&)>& use) {
    // The system matches the spelling itself.
    return use(native(path));
}

void LocalFileSystem::noteChange(const QString&, bool) {
    // Nothing is kept of folders that a change could make wrong.
}

bool platform::renameOver(const QString& source, const QString& target) {
    const std::wstring targetW = win32Path(target);
    const DWORD attributes = GetFileAttributesW(targetW.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(targetW.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return MoveFileExW(win32Path(source).c_str(), targetW.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool platform::openRegularFile(const QString& path, QFile& file, bool throughLinks) {
    if (!QFileInfo(path).isFile())
        return false;
    if (!throughLinks) {
        const DWORD attributes = GetFileAttributesW(win32Path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    file.setFileName(path);
    return static_cast<QIODevice&>(file).open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool platform::readAt(QFile& file, char* into, qint64 offset, qint64 size) {
    return file.seek(offset) && file.read(into, size) == size;
}

bool platform::syncWritten(QFileDevice& file) {
    return file.flush();
}

bool platform::syncClosed(const QString& path) {
    // The library's temporary file has no descriptor of the C library to flush it by: it is
    // flushed by its name once closed.
    return flushByName(path);
}

QString platform::followed(const QString& path) {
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
}

bool platform::linkFile(const QString& source, const QString& target, bool) {
    // Whoever must not follow a link has found none at `source` before.
    return CreateHardLinkW(win32Path(target).c_str(), win32Path(source).c_str(), nullptr) != 0;
}

quint64 platform::nameCount(const QString& path) {
    const HANDLE file = CreateFileW(win32Path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known ? quint64(info.nNumberOfLinks) : 0;
}

QStringList platform::entryNames(const QDir& dir, QDir::Filters filters) {
    return listEntries(dir.path(), filters.testFlag(QDir::Dirs));
}

std::optional<QString> LocalFileSystem::stagePieces(const QString& folder, const TextPieces& pieces,
                                                    TextEncoding encoding) {
    // A name that isStagedName knows.
    QTemporaryFile file(native(folder) + u"/.velmar-XXXXXX.part"_s);
    file.setAutoRemove(false);
    // Unbuffered: the pieces are gathered into large writes here.
    if (!static_cast<QFile&>(file).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return std::nullopt;
    // A temporary file is private to its owner; the route file it becomes is not.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    const QString staged = file.fileName();
    bool written = false;
    try {
        written = platform::writePieces(pieces, encoding, [&file](const char* bytes, qint64 size) {
            return file.write(bytes, size) == size;
        });
    } catch (...) {
        // The pieces are made as they are written: one that could not be made leaves no file.
        file.setAutoRemove(true);
        throw;
    }
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written) {
        // A temporary file holds its handle until it is destroyed, and cannot be removed before:
        // it removes itself then.
        file.setAutoRemove(true);
        return std::nullopt;
    }
    return staged;
}

QStringList LocalFileSystem::unlistedFiles(const QString& path) {
    QStringList unlisted;
    // Only Wine gives names with a backslash: Linux names. Every other name is text.
    for (const QString& name : listEntries(native(path), false)) {
        if (name.contains(u'\\'))
            unlisted.append(name);
    }
    sortNtfs(unlisted);
    return unlisted;
}

bool LocalFileSystem::isLink(const QString& path) {
    const QString target = native(path);
    const DWORD attributes = GetFileAttributesW(win32Path(target).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileSystem::Entry LocalFileSystem::entryAt(const QString& path) {
    const DWORD attributes = GetFileAttributesW(win32Path(native(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Entry::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Entry::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Entry::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? Entry::Other : Entry::File;
}

bool LocalFileSystem::syncToDisk(const QStringList& paths) {
    bool synced = true;
    for (const QString& path : paths) {
        const QString target = native(path);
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
    }
    return synced;
}

std::optional<FileStamp> LocalFileSystem::stamp(const QString& path, FileIdentity* identity) {
    // Asked of an open handle, which leads through a link to the file itself. Opened for its
    // attributes alone, which no other program's sharing mode forbids; a folder does not open.
    const HANDLE file = CreateFileW(win32Path(native(path)).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const qint64 size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (identity)
        *identity = FileIdentity{info.dwVolumeSerialNumber,
                                 (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    // Ticks of 100 ns since 1601, cut to whole milliseconds since 1970 as the stamps in a
    // manifest always were; not by way of local time, which is one state for every thread.
    const quint64 ticks =
        (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    constexpr qint64 from1601To1970 = 11'644'473'600'000; // milliseconds
    return FileStamp{size, qint64(ticks / 10'000) - from1601To1970};
}

bool LocalFileSystem::deleteFile(const QString& path) {
    const QString target = native(path);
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
}

namespace {

// The system closes the file as its holder dies, whoever that was, and the next run deletes what
// is left where the file's rights allow it: QLockFile serves as it is.
class FileLock final : public FileSystem::Lock {
public:
    using Refusal = FileSystem::LockOutcome::Refusal;

    explicit FileLock(const QString& path) : file_(path) {
        // Never taken for stale by its age, however long a pass runs; a lock whose process is
        // gone is taken over all the same.
        file_.setStaleLockTime(0);
    }
    // None also where no lock file can be made at all, which leaves it unlocked.
    Refusal take() {
        if (file_.tryLock(0) || file_.error() != QLockFile::LockFailedError)
            return Refusal::None;
        if (namesHolder())
            return Refusal::Held;
        // A process killed between making the lock file and writing who holds it leaves one
        // that names nobody, which would keep every later run out for good. A live process
        // writes its name at once: still nameless a moment later, the file is taken over.
        QThread::msleep(250);
        if (namesHolder())
            return Refusal::Held;
        // Removing it fails while its maker holds it open, and where it is a folder or this
        // user may not delete it: nothing tells then whether anybody holds it.
        if (!file_.removeStaleLockFile())
            return Refusal::Untakable;
        return file_.tryLock(0) ? Refusal::None : Refusal::Held;
    }
    bool locked() const { return file_.isLocked(); }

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

FileSystem::LockOutcome LocalFileSystem::lock(const QString& path) {
    auto held = std::make_unique<FileLock>(native(path));
    const FileLock::Refusal refusal = held->take();
    if (refusal != FileLock::Refusal::None)
        return {nullptr, refusal};
    // Where no lock file can be made (a read-only folder), nothing else of a pass can be
    // written either: the pass goes on and fails at its first write, with its own report.
    if (!held->locked())
        return {std::make_unique<NoLock>()};
    return {std::move(held)};
}

qsizetype LocalFileSystem::deleteFiles(const QString& folder, const QStringList& names) {
    return FileSystem::deleteFiles(folder, names);
}

bool LocalFileSystem::canReplace(const QString& path) {
    const QString file = platform::followed(native(path));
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
}

} // namespace velmar

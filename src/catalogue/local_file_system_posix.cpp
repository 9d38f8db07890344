// LocalFileSystem where the system is POSIX: it matches names exactly, so simulator paths are
// matched here without regard to letter case, and a file is freed at its last close, which the
// releaser's threads take over from a deletion.
#include "catalogue/local_file_system.h"

#include "catalogue/file_releaser.h"
#include "catalogue/folder_names.h"
#include "catalogue/local_file_system_platform.h"
#include "catalogue/name_order.h"
#include "catalogue/worker_threads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

using namespace Qt::StringLiterals;

struct LocalFileSystem::Platform {
    FolderNames names;
    FileReleaser releaser;
    std::atomic<quint64> staged{0}; // numbers the staged files' names
};

LocalFileSystem::LocalFileSystem() : platform_(std::make_unique<Platform>()) {}

LocalFileSystem::~LocalFileSystem() = default;

namespace {

QString joined(const QString& dir, const QString& name) {
    if (dir.isEmpty())
        return name;
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString resolve(const QString& simulatorPath, FolderNames* names) {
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
}

void split(const QString& native, QString& dir, QString& name) {
    const qsizetype slash = native.lastIndexOf(u'/');
    dir = slash < 0 ? QString() : (slash == 0 ? u"/"_s : native.first(slash));
    name = native.sliced(slash + 1);
}

// Reads `size` bytes from `offset` on into `into`, in parts side by side: a large file's
// copy and the first touch of the memory it goes to are then shared by several cores. Its
// threads are counted with those that wait for the disk: they last a moment, and a read at the
// start of a pass must not hold, for the length of the pass, the places of the workers that
// begin beside it, which take what is free once and keep it.
bool readInParts(int descriptor, char* into, qint64 offset, qint64 size) {
    constexpr qint64 partBytes = qint64(8) << 20;
    const qint64 parts =
        std::clamp<qint64>(size / partBytes, 1, ThreadBudget::processors().limit());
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
    runEach(
        std::size_t(parts), unsigned(parts),
        [&](std::size_t k) {
            const auto part = qint64(k);
            ok[k] = readPart(part * step, part + 1 == parts ? size : (part + 1) * step);
        },
        ThreadBudget::diskWaits());
    return std::all_of(ok.begin(), ok.end(), [](char done) { return done != 0; });
}

} // namespace

QString nativePath(const QString& simulatorPath) {
    return resolve(simulatorPath, nullptr);
}

QString LocalFileSystem::native(const QString& path) {
    return resolve(path, &platform_->names);
}

QString LocalFileSystem::nativeNamed(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'\\');
    if (slash <= 0)
        return native(path);
    return joined(native(path.first(slash)), path.sliced(slash + 1));
}

bool LocalFileSystem::onExisting(const QString& path,
                                 const std::function<bool(const QString&)>& use) {
    // Where the path exists as it is spelled, native() gives that spelling after a probe of its
    // own; trying it at once saves the probe. Where it does not, the match is what native()
    // would have given all along.
    QString spelled = path;
    spelled.replace(u'\\', u'/');
    if (use(spelled))
        return true;
    const QString matched = native(path);
    return matched != spelled && use(matched);
}

void LocalFileSystem::noteChange(const QString& nativeFile, bool exists) {
    QString dir;
    QString name;
    split(nativeFile, dir, name);
    platform_->names.changed(dir, name, exists);
}

bool platform::renameOver(const QString& source, const QString& target) {
    // rename() takes the place of the target in one step; the target's read-only mode guards its
    // content, not its directory entry, so it does not stand in the way.
    return std::rename(QFile::encodeName(source).constData(),
                       QFile::encodeName(target).constData()) == 0;
}

bool platform::openRegularFile(const QString& path, QFile& file, bool throughLinks) {
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (throughLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

bool platform::readAt(QFile& file, char* into, qint64 offset, qint64 size) {
    return readInParts(file.handle(), into, offset, size);
}

bool platform::syncWritten(QFileDevice& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool platform::syncClosed(const QString&) {
    // Synced while open: the descriptor reached the disk before its close.
    return true;
}

QString platform::followed(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

bool platform::linkFile(const QString& source, const QString& target, bool throughLinks) {
    return ::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    QFile::encodeName(target).constData(),
                    throughLinks ? AT_SYMLINK_FOLLOW : 0) == 0;
}

quint64 platform::nameCount(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.st_nlink);
}

QStringList platform::entryNames(const QDir& dir, QDir::Filters filters) {
    return dir.entryList(filters);
}

std::optional<QString> LocalFileSystem::stagePieces(const QString& folder, const TextPieces& pieces,
                                                    TextEncoding encoding) {
    // A name of this process's own, created exclusively: one call, where a temporary file of the
    // library costs several, which the check pass pays for every file it writes.
    const QString prefix = native(folder) + u"/.velmar-"_s +
                           QString::number(QCoreApplication::applicationPid()) + u'-';
    QString staged;
    QByteArray path;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 1000; ++attempt) {
        staged = prefix + QString::number(platform_->staged.fetch_add(1)) + u".part"_s;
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
    bool written = false;
    try {
        written = platform::writePieces(pieces, encoding, writeAll);
    } catch (...) {
        // The pieces are made as they are written: one that could not be made leaves no file.
        ::close(descriptor);
        QFile::remove(staged);
        throw;
    }
    written = ::close(descriptor) == 0 && written;
    if (!written) {
        QFile::remove(staged);
        return std::nullopt;
    }
    return staged;
}

QStringList LocalFileSystem::unlistedFiles(const QString& path) {
    QStringList unlisted;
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
    return unlisted;
}

bool LocalFileSystem::isLink(const QString& path) {
    struct stat info {};
    return onExisting(path,
                      [&info](const QString& name) {
                          return ::lstat(QFile::encodeName(name).constData(), &info) == 0;
                      }) &&
           S_ISLNK(info.st_mode);
}

FileSystem::Entry LocalFileSystem::entryAt(const QString& path) {
    struct stat info {};
    if (!onExisting(path, [&info](const QString& name) {
            return ::lstat(QFile::encodeName(name).constData(), &info) == 0;
        }))
        return Entry::Missing;
    if (S_ISLNK(info.st_mode))
        return Entry::Link;
    if (S_ISDIR(info.st_mode))
        return Entry::Folder;
    return S_ISREG(info.st_mode) ? Entry::File : Entry::Other;
}

namespace {

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Held by flock() on the lock file, which the system lets go as its holder dies: a run that was
// killed keeps nobody out, also one of another user whose file this user may neither write nor
// delete, as flock() asks only for the right to read it.
class FlockLock final : public FileSystem::Lock {
public:
    FlockLock(QByteArray name, int descriptor, const struct stat& file, bool writable)
        : name_(std::move(name)), descriptor_(descriptor), file_(file), writable_(writable) {}
    ~FlockLock() override {
        // Deleted while still locked, so that a run that opened it a moment before finds its
        // name gone once it has it locked, and tries again. Where it stays, it names nobody:
        // an older Velmar goes by the process it names, which lives on after its command.
        struct stat named {};
        const bool deleted = ::lstat(name_.constData(), &named) == 0 && sameFile(named, file_) &&
                             ::unlink(name_.constData()) == 0;
        if (!deleted && writable_)
            (void)::ftruncate(descriptor_, 0);
        ::close(descriptor_);
    }
    FlockLock(const FlockLock&) = delete;
    FlockLock& operator=(const FlockLock&) = delete;

private:
    QByteArray name_;
    int descriptor_;
    struct stat file_;
    bool writable_;
};

// Stands for a lock that could not be made at all.
class NoLock final : public FileSystem::Lock {};

// Who holds the lock, as QLockFile writes it, so that an older Velmar, which takes the lock with
// QLockFile, sees this run as the holder while it lives and as gone once it died: its process
// id, the name of its program, the host, the machine's and the boot's ids, one a line.
QByteArray holderText() {
    std::array<char, 4096> program{};
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
    const QString name =
        length > 0 ? QFileInfo(QFile::decodeName(program.data())).fileName() : QString();
    return QByteArray::number(qint64(::getpid())) + '\n' + name.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

} // namespace

FileSystem::LockOutcome LocalFileSystem::lock(const QString& path) {
    using Refusal = LockOutcome::Refusal;
    const QByteArray name = QFile::encodeName(native(path));
    // Each round ends but when the file was deleted or replaced in between, by the holder as it
    // let go, an older Velmar or a hand: the next round locks what now has the name.
    for (int round = 0; round < 8; ++round) {
        bool writable = true;
        int descriptor =
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            // Whichever user runs next must be able to open it, to lock it.
            struct stat made {};
            if (::fstat(descriptor, &made) == 0)
                (void)::fchmod(descriptor, (made.st_mode & 07777) | S_IRUSR | S_IRGRP | S_IROTH);
        } else {
            const int makeError = errno;
            // Non-blocking, as a pipe put in the file's place would keep the open waiting.
            const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
            descriptor = ::open(name.constData(), O_RDWR | flags);
            if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
                writable = false;
                descriptor = ::open(name.constData(), O_RDONLY | flags);
            }
            if (descriptor < 0 && errno == ENOENT && makeError == EEXIST)
                continue;
            // Where no lock file can be made (a read-only folder), nothing else of a pass can
            // be written either: the pass goes on and fails at its first write, with its own
            // report.
            if (descriptor < 0 && errno == ENOENT)
                return {std::make_unique<NoLock>()};
            // A link or a folder that could not be set aside, or a file this user may not read.
            if (descriptor < 0)
                return {nullptr, Refusal::Untakable};
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            return {nullptr, Refusal::Untakable};
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(descriptor);
            // Not a holder but a file system that cannot lock it (some lock no file opened only
            // for reading): nothing tells whether anybody holds it.
            return {nullptr, error == EWOULDBLOCK ? Refusal::Held : Refusal::Untakable};
        }
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0 || !sameFile(named, opened)) {
            ::close(descriptor);
            continue;
        }
        // A second name of a file elsewhere is held as it is, its text left alone.
        writable = writable && opened.st_nlink == 1;
        if (writable) {
            const QByteArray holder = holderText();
            (void)::ftruncate(descriptor, 0);
            (void)::pwrite(descriptor, holder.constData(), size_t(holder.size()), 0);
        }
        return {std::make_unique<FlockLock>(name, descriptor, opened, writable)};
    }
    return {nullptr, Refusal::Held};
}

bool LocalFileSystem::syncToDisk(const QStringList& paths) {
    // A folder is opened for reading, which is all fsync needs of it.
    const auto openExisting = [this](const QString& path) {
        int fd = -1;
        onExisting(path, [&fd](const QString& name) {
            fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
            return fd >= 0;
        });
        return fd;
    };
    bool synced = true;
    // Many files, as an Update's thousands of waiting files: one sync of each file system they
    // are on writes them out together, where a sync of each waits for the disk once a file.
    constexpr qsizetype manyFiles = 64;
    if (paths.size() > manyFiles) {
        std::vector<dev_t> done;
        for (const QString& path : paths) {
            const int fd = openExisting(path);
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
    for (const QString& path : paths) {
        const int fd = openExisting(path);
        if (fd < 0) {
            synced = false;
            continue;
        }
        synced = ::fsync(fd) == 0 && synced;
        ::close(fd);
    }
    return synced;
}

std::optional<FileStamp> LocalFileSystem::stamp(const QString& path, FileIdentity* identity) {
    struct stat info {};
    const bool found = onExisting(path, [&info](const QString& name) {
        return ::stat(QFile::encodeName(name).constData(), &info) == 0;
    });
    if (!found || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (identity)
        *identity = FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
    // The file's own time, cut to whole milliseconds as the stamps in a manifest always were.
    // Not by way of local time: the C library's time zone is one state for every thread, and
    // the threads that convert world files would take turns at it.
    return FileStamp{qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

bool LocalFileSystem::deleteFile(const QString& path) {
    // Deleting a name needs no permission on the file itself, so a read-only file goes like any
    // other; the file is held open through the deletion so that freeing it is left to the
    // releaser.
    QString target;
    QByteArray name;
    struct stat info {};
    const bool found = onExisting(path, [&](const QString& entry) {
        target = entry;
        name = QFile::encodeName(entry);
        return ::lstat(name.constData(), &info) == 0;
    });
    if (!found)
        return false;
    if (S_ISREG(info.st_mode)) {
        const int held = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (::unlink(name.constData()) != 0) {
            if (held >= 0)
                ::close(held);
            return false;
        }
        if (held >= 0)
            platform_->releaser.release(held);
    } else if (S_ISLNK(info.st_mode)) {
        // The link goes, never what it points to.
        if (::unlink(name.constData()) != 0)
            return false;
    } else {
        return false;
    }
    noteChange(target, false);
    return true;
}

qsizetype LocalFileSystem::deleteFiles(const QString& folder, const QStringList& names) {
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
                platform_->releaser.release(held);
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
            platform_->releaser.release(held);
            held.clear();
        }
        ++deleted;
    }
    platform_->releaser.release(held);
    if (deleted > 0)
        platform_->names.forget(dir);
    return deleted;
}

bool LocalFileSystem::canReplace(const QString& path) {
    const QString file = platform::followed(native(path));
    // A file's own mode does not stand in the way of a rename; its folder's does.
    const QString folder = QFileInfo(file).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace velmar

#pragma once

#include "catalogue/file_system.h"

#include <QHash>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmar {

// Maps a path written the simulator's way onto this platform. On Windows it is the path itself.
// Elsewhere every backslash is a separator and each component is matched against the entries
// that exist without regard to letter case: an exact match wins, otherwise the first match in
// NTFS order. From the first component that matches nothing on, the path keeps the spelling
// given, so that a file or folder created there gets that spelling.
QString nativePath(const QString& simulatorPath);

class FolderNames;

#ifndef Q_OS_WIN
// What the names of the folders looked into mean without regard to letter case, kept while a
// folder does not change, so that writing thousands of files into one folder does not list it
// for each. Safe to use from several threads.
class FolderNames {
public:
    std::optional<QString> match(const QString& dir, const QString& name);
    // This program created (`exists`) or removed `name` in `dir`.
    void changed(const QString& dir, const QString& name, bool exists);
    // This program changed `dir` in more ways than are worth telling one by one.
    void forget(const QString& dir);

private:
    struct Folder {
        qint64 stamp = 0;
        QHash<QString, QString> entries; // case-folded name to the entry it means
    };
    std::mutex mutex_;
    QHash<QString, Folder> folders_;
};
#endif

#ifndef Q_OS_WIN
// Closes files on threads of its own. A deleted file's pages and blocks are freed when the last
// descriptor of it closes, which is most of what deleting a large file costs; a file held open
// while it is deleted leaves that work to these threads, and its name is gone at once.
class FileReleaser {
public:
    FileReleaser() = default;
    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;
    // Waits until every file handed over is closed.
    ~FileReleaser();

    void release(int descriptor);
    void release(const std::vector<int>& descriptors);

private:
    void startThreads();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<int> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};
#endif

// The real file system.
class LocalFileSystem final : public FileSystem {
public:
    using FileSystem::readText;
    using FileSystem::stagePieces;
    using FileSystem::stageText;
    using FileSystem::writeText;

    std::optional<QString> readText(const QString& path, TextEncoding* encoding) override;
    bool writeText(const QString& path, QStringView text, TextEncoding encoding) override;
    std::optional<QString> stageText(const QString& folder, QStringView text,
                                     TextEncoding encoding) override;
    std::optional<QString> stagePieces(const QString& folder, const TextPieces& pieces,
                                       TextEncoding encoding) override;
    bool commitStaged(const QString& staged, const QString& path) override;
    void discardStaged(const QString& staged) override;
    bool writeLog(const QString& path, QStringView text) override;
    std::optional<QStringList> subFolders(const QString& path) override;
    std::optional<QStringList> files(const QString& path) override;
    QStringList unlistedFiles(const QString& path) override;
    bool isLink(const QString& path) override;
    bool syncToDisk(const QStringList& paths) override;
    std::unique_ptr<Lock> lock(const QString& path) override;
    std::optional<FileStamp> stamp(const QString& path) override;
    bool folderExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool createFolder(const QString& path) override;
    bool deleteFile(const QString& path) override;
    qsizetype deleteFiles(const QString& folder, const QStringList& names) override;
    bool replaceFile(const QString& from, const QString& to) override;
    bool canReplace(const QString& path) override;
    bool copyFile(const QString& from, const QString& to) override;
    bool keepFile(const QString& from, const QString& to) override;
    bool renameFolder(const QString& from, const QString& to) override;
    bool removeFolder(const QString& path) override;

private:
    QString native(const QString& path);
    void noteChange(const QString& nativeFile, bool exists);

#ifndef Q_OS_WIN
    FolderNames names_;
    FileReleaser releaser_;
    std::atomic<quint64> staged_{0}; // numbers the staged files' names
#endif
};

} // namespace velmar

#pragma once

#include "catalogue/file_system.h"

#include <QHash>

#include <mutex>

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

private:
    struct Folder {
        qint64 stamp = 0;
        QHash<QString, QString> entries; // case-folded name to the entry it means
    };
    std::mutex mutex_;
    QHash<QString, Folder> folders_;
};
#endif

// The real file system.
class LocalFileSystem final : public FileSystem {
public:
    std::optional<QString> readText(const QString& path) override;
    bool writeText(const QString& path, QStringView text) override;
    std::optional<QString> stageText(const QString& path, QStringView text) override;
    std::optional<QString> stagePieces(const QString& folder, const TextPieces& pieces) override;
    bool commitStaged(const QString& staged, const QString& path) override;
    void discardStaged(const QString& staged) override;
    bool writeLog(const QString& path, QStringView text) override;
    std::optional<QStringList> subFolders(const QString& path) override;
    std::optional<QStringList> files(const QString& path) override;
    bool folderExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool createFolder(const QString& path) override;
    bool deleteFile(const QString& path) override;
    bool replaceFile(const QString& from, const QString& to) override;
    bool canReplace(const QString& path) override;

private:
    QString native(const QString& path);
    void noteChange(const QString& nativeFile, bool exists);

#ifndef Q_OS_WIN
    FolderNames names_;
#endif
};

} // namespace velmar

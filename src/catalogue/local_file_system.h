#pragma once

#include "catalogue/file_system.h"

#include <functional>
#include <memory>

namespace velmar {

// Maps a path written the simulator's way onto this platform. On Windows it is the path itself.
// Elsewhere every backslash is a separator and each component is matched against the entries
// that exist without regard to letter case: an exact match wins, otherwise the first match in
// NTFS order. From the first component that matches nothing on, the path keeps the spelling
// given, so that a file or folder created there gets that spelling.
QString nativePath(const QString& simulatorPath);

// The real file system.
class LocalFileSystem final : public FileSystem {
public:
    using FileSystem::readText;
    using FileSystem::stagePieces;
    using FileSystem::stageText;
    using FileSystem::stamp;
    using FileSystem::writeText;

    LocalFileSystem();
    ~LocalFileSystem() override;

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
    Entry entryAt(const QString& path) override;
    bool syncToDisk(const QStringList& paths) override;
    LockOutcome lock(const QString& path) override;
    std::optional<FileStamp> stamp(const QString& path, FileIdentity* identity) override;
    bool folderExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool createFolder(const QString& path) override;
    bool deleteFile(const QString& path) override;
    qsizetype deleteFiles(const QString& folder, const QStringList& names) override;
    bool replaceFile(const QString& from, const QString& to) override;
    bool canReplace(const QString& path) override;
    bool copyFile(const QString& from, const QString& to) override;
    bool keepFile(const QString& from, const QString& to) override;
    std::optional<QString> stageKept(const QString& from, const QString& beside) override;
    bool renameFolder(const QString& from, const QString& to) override;
    bool removeFolder(const QString& path) override;

private:
    QString native(const QString& path);
    // The native path of `path` with its last component as it is spelled, the folders before it
    // matched as native() matches them: a file that is made there takes that name.
    QString nativeNamed(const QString& path);
    // Calls `use` with the native path of the existing file or folder `path` and returns what it
    // returned. Nearly every path exists as it is spelled, and that spelling is tried first:
    // the path is matched without regard to letter case only when `use` fails there, and `use`
    // is then called again if the match is another path. So `use` must change nothing when it
    // fails, and should fail only where nothing is there to use.
    bool onExisting(const QString& path, const std::function<bool(const QString&)>& use);
    bool commitTo(const QString& staged, const QString& target);
    // The names of the folders, or else of the files, in the folder `path`, in the order NTFS
    // lists them.
    std::optional<QStringList> listing(const QString& path, bool folders);
    void noteChange(const QString& nativeFile, bool exists);

    // What the file of this platform keeps across calls.
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

} // namespace velmar

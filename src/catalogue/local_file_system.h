#pragma once

#include "catalogue/file_system.h"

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
    std::optional<QString> readText(const QString& path) override;
    bool writeText(const QString& path, QStringView text) override;
    bool writeLog(const QString& path, QStringView text) override;
    std::optional<QStringList> subFolders(const QString& path) override;
    std::optional<QStringList> files(const QString& path) override;
    bool folderExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool createFolder(const QString& path) override;
    bool deleteFile(const QString& path) override;
    bool replaceFile(const QString& from, const QString& to) override;
};

} // namespace velmar

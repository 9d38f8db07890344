#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace velmar {

// The case-insensitive view of folders that LocalFileSystem takes where the system matches
// names exactly (not on Windows, whose own matching it relies on).

// What each name of the folder `dir` means without regard to letter case: the first entry in
// NTFS order among those equal but for letter case, by case-folded name.
QHash<QString, QString> caseFoldedEntries(const QString& dir);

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

} // namespace velmar

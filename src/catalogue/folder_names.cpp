/*
 * Finds the entry that a name means in a folder when letter case is disregarded. A lookup compares
 * the folder's modification time with the one stored beside its listing: when they are equal the
 * listing answers, otherwise the folder is read again and the listing replaced. Entries the
 * program itself creates or removes are reported afterwards, so that the stored listing and its
 * time can often be moved on without another read.
 */
#include "catalogue/folder_names.h"

#include "catalogue/name_order.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace velmar {

using namespace Qt::StringLiterals;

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
        // A name not seen yet gets an empty string here, which no real entry has, so empty means
        // new. "Yard.w" and "YARD.W" share the key "yard.w"; the first in NTFS order stays,
        // whatever order readdir gives them in.
        QString& kept = entries[name.toCaseFolded()];
        if (kept.isEmpty() || ntfsNameLess(name, kept))
            kept = name;
    }
    ::closedir(folder);
    return entries;
}

namespace {

// When the folder last changed, to tell whether what is known of it still holds.
std::optional<qint64> changeStamp(const QString& dir) {
    struct stat info {};
    if (::stat(QFile::encodeName(dir.isEmpty() ? u"."_s : dir).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

} // namespace

std::optional<QString> FolderNames::match(const QString& dir, const QString& name) {
    // Taken before the folder is listed: after a change during the listing the stored time is the
    // older one, and the next look lists the folder again.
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
    // Listed without the mutex, so that lookups in other threads go on meanwhile. Two threads may
    // list the same folder; the later insert stands.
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
    // Reached also when the name removed was not the spelling kept: the entry still holds, and
    // only the time moves on.
    known->stamp = *stamp;
}

} // namespace velmar

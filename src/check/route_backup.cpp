#include "check/route_backup.h"

#include <algorithm>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

RouteBackup::RouteBackup(FileSystem& fs, const InstallLayout& layout, QString folder)
    : fs_(fs), layout_(layout), folder_(std::move(folder)) {}

bool RouteBackup::usable() {
    return !folder_.isEmpty() && !folder_.contains(u'\\') && !folder_.contains(u'/') &&
           folder_ != u".." && folder_ != u"." && !fs_.isLink(layout_.kelvaneFolder()) &&
           !fs_.isLink(layout_.backupFolder());
}

QString RouteBackup::set() const {
    return layout_.backupSet(folder_);
}

bool RouteBackup::whole(const QString& set) {
    return fs_.folderExists(set) && fs_.fileExists(InstallLayout::backupWholeMark(set));
}

// A set given up exists only while a finished Update's new set takes the name: killed between
// the two renames, the new set is the one to keep.
void RouteBackup::settle() {
    const QString current = set();
    const QString old = layout_.oldBackupSet(folder_);
    if (!usable() || !fs_.folderExists(old))
        return;
    if (!fs_.folderExists(current)) {
        const QString next = layout_.newBackupSet(folder_);
        fs_.renameFolder(whole(next) ? next : old, current);
    }
    if (fs_.folderExists(current))
        fs_.removeFolder(old);
}

bool RouteBackup::writeNew(const QStringList& files, bool resume,
                           const std::function<void(qsizetype)>& copied) {
    // Nothing is removed or written through a link out of the installation.
    if (!usable())
        return false;
    const QString set = layout_.newBackupSet(folder_);
    if (resume && whole(set))
        return true;
    if (fs_.folderExists(set) && !fs_.removeFolder(set))
        return false;
    const QString backup = layout_.backupFolder();
    if (!fs_.folderExists(backup) && !fs_.createFolder(backup))
        return false;
    const QString world = InstallLayout::backupWorld(set);
    if (!fs_.createFolder(set) || !fs_.createFolder(world))
        return false;
    QStringList written{set, world, backup};
    const QString overrides = InstallLayout::overridesIn(world);
    if (std::any_of(files.begin(), files.end(), InstallLayout::isOpenRailsOverride)) {
        if (!fs_.createFolder(overrides))
            return false;
        written.append(overrides);
    }
    const qsizetype firstCopy = written.size();
    for (const QString& name : files) {
        const QString copy = layout_.backupFile(set, name);
        if (!fs_.keepFile(layout_.updateTarget(folder_, name), copy))
            return false;
        written.append(copy);
        if (copied)
            copied(written.size() - firstCopy);
    }
    const QString mark = InstallLayout::backupWholeMark(set);
    return fs_.syncToDisk(written) && fs_.writeText(mark, folder_) && fs_.syncToDisk({mark, set});
}

void RouteBackup::promoteNew() {
    const QString current = set();
    const QString next = layout_.newBackupSet(folder_);
    if (!whole(next))
        return;
    if (fs_.folderExists(current) && !fs_.renameFolder(current, layout_.oldBackupSet(folder_)))
        return;
    if (fs_.renameFolder(next, current))
        fs_.syncToDisk({layout_.backupFolder()});
    settle();
}

QStringList RouteBackup::heldFiles(const QString& set) {
    QStringList names;
    if (const std::optional<QStringList> top = fs_.files(set)) {
        for (const QString& name : *top) {
            if (InstallLayout::inRouteFolder(name))
                names.append(name);
        }
    }
    const QString world = InstallLayout::backupWorld(set);
    if (fs_.folderExists(world)) {
        if (const std::optional<QStringList> files = fs_.files(world))
            names += *files;
    }
    const QString overrides = InstallLayout::overridesIn(world);
    if (fs_.folderExists(overrides)) {
        if (const std::optional<QStringList> more = fs_.files(overrides)) {
            for (const QString& name : *more)
                names.append(InstallLayout::overrideName(name));
        }
    }
    return names;
}

bool RouteBackup::routeHoldsWhatNewSetHolds() {
    const QString set = layout_.newBackupSet(folder_);
    const QStringList names = heldFiles(set);
    for (const QString& name : names) {
        const std::optional<QString> kept = fs_.readText(layout_.backupFile(set, name));
        if (!kept || kept != fs_.readText(layout_.updateTarget(folder_, name)))
            return false;
    }
    return true;
}

void RouteBackup::concludeCutShortUpdate() {
    if (!usable())
        return;
    settle();
    const QString next = layout_.newBackupSet(folder_);
    if (!whole(next))
        return;
    if (routeHoldsWhatNewSetHolds())
        fs_.removeFolder(next);
    else
        promoteNew();
}

} // namespace velmar

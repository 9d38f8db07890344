#include "check/route_backup.h"

#include <algorithm>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

QString newSet(const QString& set) {
    return set + u".new"_s;
}

QString oldSet(const QString& set) {
    return set + u".old"_s;
}

// Written last into a new set, after everything else of it is on the disk.
QString wholeMark(const QString& set) {
    return set + u"\\backup.whole"_s;
}

} // namespace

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
    return fs_.folderExists(set) && fs_.fileExists(wholeMark(set));
}

// A set given up exists only while a finished Update's new set takes the name: killed between
// the two renames, the new set is the one to keep.
void RouteBackup::settle() {
    const QString current = set();
    if (!usable() || !fs_.folderExists(oldSet(current)))
        return;
    if (!fs_.folderExists(current)) {
        if (whole(newSet(current)))
            fs_.renameFolder(newSet(current), current);
        else
            fs_.renameFolder(oldSet(current), current);
    }
    if (fs_.folderExists(current))
        fs_.removeFolder(oldSet(current));
}

bool RouteBackup::writeNew(const QStringList& files, bool resume) {
    // Nothing is removed or written through a link out of the installation.
    if (!usable())
        return false;
    const QString set = newSet(this->set());
    if (resume && whole(set))
        return true;
    if (fs_.folderExists(set) && !fs_.removeFolder(set))
        return false;
    const QString backup = layout_.backupFolder();
    if (!fs_.folderExists(backup) && !fs_.createFolder(backup))
        return false;
    if (!fs_.createFolder(set) || !fs_.createFolder(set + u"\\World"_s))
        return false;
    QStringList written{set, set + u"\\World"_s, backup};
    const QString overrides = InstallLayout::overridesIn(set + u"\\World"_s);
    if (std::any_of(files.begin(), files.end(), InstallLayout::isOpenRailsOverride)) {
        if (!fs_.createFolder(overrides))
            return false;
        written.append(overrides);
    }
    for (const QString& name : files) {
        const QString copy = layout_.backupFile(set, name);
        if (!fs_.keepFile(layout_.updateTarget(folder_, name), copy))
            return false;
        written.append(copy);
    }
    return fs_.syncToDisk(written) && fs_.writeText(wholeMark(set), folder_) &&
           fs_.syncToDisk({wholeMark(set), set});
}

void RouteBackup::promoteNew() {
    const QString current = set();
    if (!whole(newSet(current)))
        return;
    if (fs_.folderExists(current) && !fs_.renameFolder(current, oldSet(current)))
        return;
    if (fs_.renameFolder(newSet(current), current))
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
    if (fs_.folderExists(set + u"\\World"_s)) {
        if (const std::optional<QStringList> world = fs_.files(set + u"\\World"_s))
            names += *world;
    }
    const QString overrides = InstallLayout::overridesIn(set + u"\\World"_s);
    if (fs_.folderExists(overrides)) {
        if (const std::optional<QStringList> more = fs_.files(overrides)) {
            for (const QString& name : *more)
                names.append(InstallLayout::overrideName(name));
        }
    }
    return names;
}

bool RouteBackup::routeHoldsWhatNewSetHolds() {
    const QString set = newSet(this->set());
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
    if (!whole(newSet(set())))
        return;
    if (routeHoldsWhatNewSetHolds())
        fs_.removeFolder(newSet(set()));
    else
        promoteNew();
}

} // namespace velmar

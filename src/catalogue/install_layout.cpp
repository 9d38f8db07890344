/*
 * Composes paths and log labels by joining text alone, without looking at the disk, so a result
 * does not tell whether the file exists. Longer paths grow out of shorter ones, so changing one
 * folder's part moves everything below it; the labels spell their folders out again and have to be
 * changed along with it. One test, inRouteFolder, sorts files between the route folder and its
 * world folder for update targets, backups and labels alike.
 */
#include "catalogue/install_layout.h"

#include "catalogue/text_rules.h"

namespace velmar {

using namespace Qt::StringLiterals;

QString InstallLayout::globalFolder() const {
    return root_ + u"\\global"_s;
}

QString InstallLayout::globalTrackDatabase() const {
    return globalFolder() + u"\\tsection.dat"_s;
}

QString InstallLayout::routesFolder() const {
    return root_ + u"\\routes"_s;
}

// The folder name is joined unchecked: an empty one gives the routes folder with a trailing
// backslash.
QString InstallLayout::routeFolder(const QString& folder) const {
    return routesFolder() + u'\\' + folder;
}

QString InstallLayout::routeFile(const QString& folder, const QString& name) const {
    return routeFolder(folder) + u'\\' + name;
}

QString InstallLayout::localTrackSections(const QString& folder) const {
    return routeFile(folder, u"tsection.dat"_s);
}

QString InstallLayout::worldFolder(const QString& folder) const {
    return routeFolder(folder) + u"\\world"_s;
}

// An override's name brings its subfolder along: "Openrails\w-005655+015119.w" ends up in
// "world\Openrails".
QString InstallLayout::worldFile(const QString& folder, const QString& name) const {
    return worldFolder(folder) + u'\\' + name;
}

QString InstallLayout::openRailsTrackSections(const QString& folder) const {
    return routeFolder(folder) + u"\\OpenRails\\tsection.dat"_s;
}

QString InstallLayout::kelvaneFolder() const {
    return root_ + u"\\Kelvane"_s;
}

QString InstallLayout::workFolder() const {
    return kelvaneFolder() + u"\\tmp"_s;
}

QString InstallLayout::workFile(const QString& name) const {
    return workFolder() + u'\\' + name;
}

QString InstallLayout::pendingUpdateNote() const {
    return kelvaneFolder() + u"\\update.pending"_s;
}

QString InstallLayout::pendingRestoreNote() const {
    return kelvaneFolder() + u"\\restore.pending"_s;
}

QString InstallLayout::passManifest() const {
    return kelvaneFolder() + u"\\pass.manifest"_s;
}

QString InstallLayout::writerLock() const {
    return kelvaneFolder() + u"\\velmar.lock"_s;
}

// The first comparison minds letter case: "TSECTION.DAT" fails both tests and counts as a world
// file.
bool InstallLayout::inRouteFolder(const QString& name) {
    return name == u"tsection.dat" || hasSuffixUpper(name, u".TDB");
}

QString InstallLayout::routeFileLabel(const QString& name) {
    return inRouteFolder(name) ? name : worldFileLabel(name);
}

QString InstallLayout::worldFileLabel(const QString& name) {
    return u"world\\"_s + name;
}

QString InstallLayout::routeFolderFileLabel(const QString& folder, const QString& name) {
    return u"routes\\"_s + folder + u'\\' + name;
}

// Spelled as the pass spells what it reads, so that where letter case counts and a route has
// case twins (World and world), the file replaced is the one the pass read.
QString InstallLayout::updateTarget(const QString& folder, const QString& name) const {
    // With root ".." and folder "HC", "tsection.dat" gives "..\routes\HC\tsection.dat", and
    // "w-005655+015119.w" gives "..\routes\HC\world\w-005655+015119.w".
    return inRouteFolder(name) ? routeFile(folder, name) : worldFile(folder, name);
}

QString InstallLayout::backupFolder() const {
    return kelvaneFolder() + u"\\backup"_s;
}

QString InstallLayout::backupSet(const QString& folder) const {
    return backupFolder() + u'\\' + folder;
}

QString InstallLayout::newBackupFolder() const {
    return kelvaneFolder() + u"\\backup-new"_s;
}

QString InstallLayout::oldBackupFolder() const {
    return kelvaneFolder() + u"\\backup-old"_s;
}

// The route's name stays whole as the last part, so the set being written for "HC" cannot collide
// with the kept set of a route named "HC.new".
QString InstallLayout::newBackupSet(const QString& folder) const {
    return newBackupFolder() + u'\\' + folder;
}

QString InstallLayout::oldBackupSet(const QString& folder) const {
    return oldBackupFolder() + u'\\' + folder;
}

QString InstallLayout::formerNewBackupSet(const QString& folder) const {
    return backupSet(folder) + u".new"_s;
}

QString InstallLayout::formerOldBackupSet(const QString& folder) const {
    return backupSet(folder) + u".old"_s;
}

// Takes the set's path, not the route's folder name, so that it serves the kept, new and old sets
// alike.
QString InstallLayout::backupWorld(const QString& set) {
    return set + u"\\World"_s;
}

QString InstallLayout::backupList(const QString& set) {
    return set + u"\\backup.list"_s;
}

QString InstallLayout::backupFileLabel(const QString& name) {
    return inRouteFolder(name) ? name : u"World\\"_s + name;
}

QString InstallLayout::backupWholeMark(const QString& set) {
    return set + u"\\backup.whole"_s;
}

// Splits files by the same test as updateTarget; if the two differed, a file's place in the set
// would no longer match its place in the route.
QString InstallLayout::backupFile(const QString& set, const QString& name) {
    if (inRouteFolder(name))
        return set + u'\\' + name;
    return backupWorld(set) + u'\\' + name;
}

QString InstallLayout::backupSetLabel(const QString& folder) {
    return u"Kelvane\\backup\\"_s + folder;
}

} // namespace velmar

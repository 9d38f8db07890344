#include "check/route_update.h"

#include <QList>

#include "check/pass_manifest.h"

#include <utility>

namespace velmar {

RouteUpdate::RouteUpdate(FileSystem& fs, Installation installation)
    : fs_(fs), installation_(std::move(installation)), workFolder_(fs, installation_.layout) {}

bool RouteUpdate::finishesCutShortUpdate(const QString& route) {
    const std::optional<QString> pending = workFolder_.pendingUpdate();
    return pending && *pending == installation_.routes.item(route).value_or(QString());
}

using namespace Qt::StringLiterals;

bool RouteUpdate::trusted(const QString& folder, const QStringList& files) {
    const InstallLayout& install = installation_.layout;
    const QString notAsWritten = u"Kelvane\\tmp does not hold what the last check wrote, "
                                 u"nothing was updated"_s;
    const std::optional<PassManifest> manifest = workFolder_.manifest();
    if (!manifest || manifest->routeFolder != folder) {
        problem_ = notAsWritten;
        return false;
    }
    for (const QString& name : files) {
        const PassManifest::Waiting* waiting = manifest->find(name);
        const std::optional<QString> written = fs_.readText(install.workFile(name));
        if (!waiting || !written || contentHash(*written) != waiting->written) {
            problem_ = notAsWritten;
            return false;
        }
        // What the pass read is what it converted: the route file must still be that.
        const QString target = install.updateTarget(folder, name);
        const std::optional<FileStamp> stamp = fs_.stamp(target);
        const std::optional<QString> current =
            stamp == waiting->source ? fs_.readText(target) : std::nullopt;
        if (!current || contentHash(*current) != waiting->sourceHash) {
            problem_ = (name == u"tsection.dat" ? name : u"world\\"_s + name) +
                       u" has changed since it was checked, nothing was updated"_s;
            return false;
        }
    }
    return true;
}

namespace {

QString newSet(const QString& set) {
    return set + u".new"_s;
}

QString oldSet(const QString& set) {
    return set + u".old"_s;
}

} // namespace

// A set given up for the newer one is renamed away before the newer one takes its name; killed
// in between, the older set is the whole one and takes its name back.
void RouteUpdate::settleBackup(const QString& folder) {
    const QString set = installation_.layout.backupSet(folder);
    if (!fs_.folderExists(set) && fs_.folderExists(oldSet(set)))
        fs_.renameFolder(oldSet(set), set);
    if (fs_.folderExists(oldSet(set)))
        fs_.removeFolder(oldSet(set));
}

bool RouteUpdate::writeNewBackup(const QString& folder, const QStringList& files) {
    const InstallLayout& install = installation_.layout;
    const QString set = newSet(install.backupSet(folder));
    // Written before the note of the update, a set found beside one holds every file whole: an
    // update cut short finishes with it, as the files it already moved are no longer there to
    // copy.
    if (fs_.folderExists(set) && fs_.readText(install.pendingUpdateNote()) == folder)
        return true;
    if (fs_.folderExists(set) && !fs_.removeFolder(set))
        return false;
    if (fs_.isLink(install.backupFolder()))
        return false;
    if (!fs_.folderExists(install.backupFolder()) && !fs_.createFolder(install.backupFolder()))
        return false;
    if (!fs_.createFolder(set) || !fs_.createFolder(set + u"\\World"_s))
        return false;
    QStringList written{set, set + u"\\World"_s, install.backupFolder()};
    for (const QString& name : files) {
        const QString copy = install.backupFile(set, name);
        if (!fs_.copyFile(install.updateTarget(folder, name), copy))
            return false;
        written.append(copy);
    }
    return fs_.syncToDisk(written);
}

void RouteUpdate::promoteNewBackup(const QString& folder) {
    const QString set = installation_.layout.backupSet(folder);
    if (fs_.folderExists(set) && !fs_.renameFolder(set, oldSet(set)))
        return;
    if (fs_.renameFolder(newSet(set), set))
        fs_.syncToDisk({installation_.layout.backupFolder()});
    settleBackup(folder);
}

bool RouteUpdate::restoreBackup(const QString& folder) {
    problem_.clear();
    restored_ = 0;
    const InstallLayout& install = installation_.layout;
    const QString route = u"Kelvane\\backup\\"_s + folder;
    if (folder.isEmpty() || folder.contains(u'\\') || folder.contains(u'/') || folder == u".." ||
        folder == u"." || fs_.isLink(install.kelvaneFolder()) ||
        fs_.isLink(install.backupFolder())) {
        problem_ = u"No backup of routes\\"_s + folder + u" to put back"_s;
        return false;
    }
    if (workFolder_.pendingUpdate() == folder) {
        problem_ = u"An update of routes\\"_s + folder +
                   u" was cut short, update that route first to finish it"_s;
        return false;
    }
    settleBackup(folder);
    const QString set = install.backupSet(folder);
    QStringList names;
    if (fs_.fileExists(set + u"\\tsection.dat"_s))
        names.append(u"tsection.dat"_s);
    const std::optional<QStringList> world =
        fs_.folderExists(set + u"\\World"_s) ? fs_.files(set + u"\\World"_s) : std::nullopt;
    if (world)
        names += *world;
    if (!fs_.folderExists(set) || names.isEmpty()) {
        problem_ = u"No backup of routes\\"_s + folder + u" to put back"_s;
        return false;
    }
    for (const QString& name : std::as_const(names)) {
        const QString target = install.updateTarget(folder, name);
        if (FileSystem::isStagedName(name) || !fs_.fileExists(target) || !fs_.canReplace(target)) {
            problem_ = (name == u"tsection.dat" ? name : u"world\\"_s + name) +
                       u" cannot be put back, nothing was restored"_s;
            return false;
        }
    }
    for (const QString& name : std::as_const(names)) {
        if (!fs_.copyFile(install.backupFile(set, name), install.updateTarget(folder, name))) {
            problem_ = u"Could not put back "_s +
                       (name == u"tsection.dat" ? name : u"world\\"_s + name) + u" from "_s + route;
            return false;
        }
        ++restored_;
    }
    fs_.syncToDisk({install.routeFolder(folder), install.worldFolder(folder)});
    return true;
}

RouteUpdate::Outcome RouteUpdate::moveIntoRoute(const QString& route) {
    problem_.clear();
    const std::optional<QStringList> files = workFolder_.files();
    if (!files)
        return Outcome::Failed;
    if (files->isEmpty())
        return Outcome::NothingToMove;
    const std::optional<QString> folder = installation_.routes.item(route);
    if (!folder)
        return Outcome::Failed;

    // Every file must have its namesake in the route, and both must be free to move, before the
    // first one moves: a route whose local sections are renumbered while some of its world
    // files are not is broken.
    const InstallLayout& install = installation_.layout;
    QList<std::pair<QString, QString>> moves;
    for (const QString& name : *files) {
        const QString source = install.workFile(name);
        const QString target = install.updateTarget(*folder, name);
        if (!fs_.fileExists(target) || !fs_.canReplace(target) || !fs_.canReplace(source))
            return Outcome::Failed;
        moves.append({source, target});
    }
    if (!trusted(*folder, *files))
        return Outcome::Untrusted;
    // What the update replaces is kept whole before anything moves, so that it can be undone.
    settleBackup(*folder);
    if (!writeNewBackup(*folder, *files))
        return Outcome::Failed;
    // The moves cannot all happen in one step. Until the last one is done a note in the
    // work folder's parent names the route, so that an update cut short (a crash, a kill, a
    // power cut) is finished by the next Update of the route instead of its converted files
    // being emptied out of the work folder by the next check pass.
    if (!workFolder_.notePendingUpdate(*folder))
        return Outcome::Failed;
    // The files, and what tells how to finish their moves, must be on the disk before they take
    // the places of whole route files.
    QStringList written{install.pendingUpdateNote(), install.passManifest(),
                        install.kelvaneFolder()};
    for (const auto& move : std::as_const(moves))
        written.append(move.first);
    if (!fs_.syncToDisk(written))
        return Outcome::Failed;
    for (const auto& [from, to] : moves) {
        if (!fs_.replaceFile(from, to))
            return Outcome::Failed;
    }
    // The renames themselves on the disk, before the note that would finish them goes.
    fs_.syncToDisk(
        {install.routeFolder(*folder), install.worldFolder(*folder), install.workFolder()});
    // Only now is the set of the update before this one given up.
    promoteNewBackup(*folder);
    workFolder_.clearPendingUpdate();
    return Outcome::Moved;
}

} // namespace velmar

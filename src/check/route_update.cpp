#include "check/route_update.h"

#include <QList>
#include <QThread>

#include "check/ordered_work.h"
#include "check/pass_manifest.h"
#include "check/route_backup.h"

#include <algorithm>
#include <utility>

namespace velmar {

RouteUpdate::RouteUpdate(FileSystem& fs, Installation installation)
    : fs_(fs), installation_(std::move(installation)), workFolder_(fs, installation_.layout) {}

bool RouteUpdate::finishesCutShortUpdate(const QString& route) {
    const std::optional<QString> pending = workFolder_.pendingUpdate();
    return pending && *pending == installation_.routes.item(route).value_or(QString());
}

using namespace Qt::StringLiterals;

namespace {

// Every line about one route file names it as the log does.
QString aboutRouteFile(QStringView before, const QString& name, QStringView after) {
    QString line = before.toString();
    line += InstallLayout::routeFileLabel(name);
    line += after;
    return line;
}

} // namespace

bool RouteUpdate::trusted(const QString& folder, const QStringList& files) {
    const InstallLayout& install = installation_.layout;
    const QString notAsWritten = u"Kelvane\\tmp does not hold what the last check wrote, "
                                 u"nothing was updated"_s;
    const std::optional<PassManifest> manifest = workFolder_.manifest();
    if (!manifest || manifest->routeFolder != folder) {
        problem_ = notAsWritten;
        return false;
    }
    const QHash<QString, const PassManifest::Waiting*> recorded = manifest->byName();

    enum class Found { AsChecked, NotAsWritten, Changed };
    const auto verify = [&](std::size_t item) {
        const QString& name = files[qsizetype(item)];
        const PassManifest::Waiting* waiting = recorded.value(name);
        const std::optional<QString> written =
            waiting ? fs_.readText(install.workFile(name)) : std::nullopt;
        if (!written || contentHash(*written) != waiting->written)
            return Found::NotAsWritten;
        // What the pass read is what it converted: the route file must still be that.
        const QString target = install.updateTarget(folder, name);
        const std::optional<FileStamp> stamp = fs_.stamp(target);
        const std::optional<QString> current =
            stamp == waiting->source ? fs_.readText(target) : std::nullopt;
        if (!current || contentHash(*current) != waiting->sourceHash)
            return Found::Changed;
        return Found::AsChecked;
    };
    // Reading and hashing every file twice is most of an Update's work: on several threads,
    // the first file in order that fails named as a loop in order would name it.
    qsizetype checked = 0;
    Found found = Found::AsChecked;
    const unsigned threads = unsigned(std::clamp(QThread::idealThreadCount(), 1, 8));
    runInOrder<Found>(std::size_t(files.size()), threads, 4 * std::size_t(threads), verify,
                      [&checked, &found](Found& result) {
                          found = result;
                          checked += result == Found::AsChecked ? 1 : 0;
                          return result == Found::AsChecked;
                      });
    if (found == Found::NotAsWritten) {
        problem_ = notAsWritten;
        return false;
    }
    if (found == Found::Changed) {
        const QString& name = files[checked];
        problem_ =
            aboutRouteFile({}, name, u" has changed since it was checked, nothing was updated");
        return false;
    }
    return true;
}

bool RouteUpdate::restoreBackup(const QString& folder) {
    problem_.clear();
    restored_ = 0;
    const InstallLayout& install = installation_.layout;
    RouteBackup backup(fs_, install, folder);
    if (!backup.usable()) {
        problem_ = u"No backup of routes\\"_s + folder + u" to put back"_s;
        return false;
    }
    if (workFolder_.pendingUpdate() == folder) {
        problem_ = updateCutShortLine(folder);
        return false;
    }
    if (const std::optional<QString> other = workFolder_.pendingRestore();
        other && other != folder) {
        problem_ = otherRestoreCutShortLine(*other);
        return false;
    }
    backup.settle();
    const QString set = backup.set();
    const QStringList names = backup.heldFiles(set);
    if (!fs_.folderExists(set) || names.isEmpty()) {
        problem_ = u"No backup of routes\\"_s + folder + u" to put back"_s;
        return false;
    }
    for (const QString& name : std::as_const(names)) {
        const QString target = install.updateTarget(folder, name);
        if (FileSystem::isStagedName(name) || !fs_.fileExists(target) || !fs_.canReplace(target)) {
            problem_ = aboutRouteFile({}, name, u" cannot be put back, nothing was restored");
            return false;
        }
    }
    // Until the last file is back, the route is half put back: nothing converts it meanwhile, and
    // the next restore finishes it.
    if (!workFolder_.notePendingRestore(folder)) {
        problem_ = u"Could not write Kelvane\\restore.pending, nothing was restored"_s;
        return false;
    }
    for (const QString& name : std::as_const(names)) {
        if (!fs_.copyFile(install.backupFile(set, name), install.updateTarget(folder, name))) {
            problem_ = aboutRouteFile(u"Could not put back ", name,
                                      u" from "_s + InstallLayout::backupSetLabel(folder));
            return false;
        }
        ++restored_;
    }
    QStringList folders{install.routeFolder(folder), install.worldFolder(folder)};
    if (std::any_of(names.begin(), names.end(), InstallLayout::isOpenRailsOverride))
        folders.append(InstallLayout::overridesIn(install.worldFolder(folder)));
    fs_.syncToDisk(folders);
    workFolder_.clearPendingRestore();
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
    if (workFolder_.pendingRestore() == *folder) {
        problem_ = restoreCutShortLine(*folder);
        return Outcome::Untrusted;
    }
    if (!trusted(*folder, *files))
        return Outcome::Untrusted;
    // What the update replaces is kept whole before anything moves, so that it can be undone.
    RouteBackup backup(fs_, install, *folder);
    backup.settle();
    if (!backup.writeNew(*files, fs_.readText(install.pendingUpdateNote()) == *folder))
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
    QStringList folders{install.routeFolder(*folder), install.worldFolder(*folder),
                        install.workFolder()};
    if (std::any_of(files->begin(), files->end(), InstallLayout::isOpenRailsOverride)) {
        folders.append(InstallLayout::overridesIn(install.worldFolder(*folder)));
        folders.append(InstallLayout::overridesIn(install.workFolder()));
    }
    fs_.syncToDisk(folders);
    // Only now is the set of the update before this one given up.
    backup.promoteNew();
    workFolder_.clearPendingUpdate();
    return Outcome::Moved;
}

} // namespace velmar

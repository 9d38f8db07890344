#include "check/route_update.h"

#include <QList>

#include "catalogue/route_list.h"
#include "check/ordered_work.h"
#include "check/pass_manifest.h"
#include "check/pass_report.h"
#include "check/route_backup.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace velmar {

RouteUpdate::RouteUpdate(FileSystem& fs, Installation installation, WorkArea& workArea)
    : fs_(fs), installation_(std::move(installation)), workArea_(workArea) {}

bool RouteUpdate::finishesCutShortUpdate(const QString& route) const {
    const std::optional<QString>& waiting = workArea_.state().updateWaiting;
    return waiting && *waiting == installation_.routes.item(route).value_or(QString());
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

const QString leadsElsewhere = u"Kelvane or Kelvane\\tmp is a link or a junction"_s;

QString noBackup(const QString& folder) {
    return u"No backup of routes\\"_s + folder + u" to put back"_s;
}

// The reasons of an Update that moved nothing end so.
QString nothingUpdated(const QString& what) {
    return what + u", nothing was updated"_s;
}

// The file work is over, however it ends.
class ProgressEnd {
public:
    ProgressEnd(FileWorkProgress& progress, ProgressStep last) : progress_(progress), last_(last) {}
    ~ProgressEnd() { progress_.progress(last_, 0, 0); }
    ProgressEnd(const ProgressEnd&) = delete;
    ProgressEnd& operator=(const ProgressEnd&) = delete;

private:
    FileWorkProgress& progress_;
    ProgressStep last_;
};

} // namespace

// Empty when the work folder holds what the last pass wrote, made from what the route holds now.
// When `finishing` an update cut short, a route file saved since its check is no reason to refuse:
// it goes into `saved`, with what it holds now, for its backup to keep it as saved.
QString RouteUpdate::untrusted(const QString& folder, const QStringList& files, bool finishing,
                               QList<Saved>& saved, FileWorkProgress& progress) {
    const InstallLayout& install = installation_.layout;
    const QString notAsWritten =
        nothingUpdated(u"Kelvane\\tmp does not hold what the last check wrote"_s);
    const std::optional<PassManifest>& manifest = workArea_.state().manifest;
    if (!manifest || manifest->routeFolder != folder)
        return notAsWritten;
    const QHash<QString, const PassManifest::Waiting*> recorded = manifest->byName();
    enum class Found { AsChecked, NotAsWritten, Changed };
    struct Verified {
        Found found = Found::AsChecked;
        Saved now; // of a route file that changed, when finishing
    };
    const auto verify = [&](std::size_t item) {
        Verified verified;
        const QString& name = files[qsizetype(item)];
        const PassManifest::Waiting* waiting = recorded.value(name);
        const std::optional<QString> written =
            waiting ? fs_.readText(install.workFile(name)) : std::nullopt;
        if (!written || contentHash(*written) != waiting->written) {
            verified.found = Found::NotAsWritten;
            return verified;
        }
        // What the pass read is what it converted: the route file must still be that.
        const QString target = install.updateTarget(folder, name);
        const std::optional<FileStamp> stamp = fs_.stamp(target);
        const std::optional<QString> current =
            stamp && (finishing || stamp == waiting->source) ? fs_.readText(target) : std::nullopt;
        if (!current) {
            verified.found = Found::Changed;
        } else if (const QByteArray hash = contentHash(*current);
                   hash != waiting->sourceHash || stamp != waiting->source) {
            verified.found = Found::Changed;
            // Even the same text saved again is kept anew, as the backup knows the file by its
            // stamp.
            if (finishing)
                verified.now = {qsizetype(item), *stamp, hash};
        }
        return verified;
    };
    // Reading and hashing every file twice is most of an Update's work: on several threads,
    // the first file in order that fails named as a loop in order would name it.
    qsizetype checked = 0;
    qsizetype failedAt = -1;
    Found found = Found::AsChecked;
    const unsigned threads = std::min(ThreadBudget::processors().limit(), 8u);
    progress.progress(ProgressStep::FilesVerified, 0, files.size());
    try {
        runInOrder<Verified>(
            std::size_t(files.size()), threads, 4 * std::size_t(threads), verify,
            [&](Verified& result) {
                const bool keptAsSaved = result.found == Found::Changed && result.now.stamp;
                if (result.found != Found::AsChecked && !keptAsSaved) {
                    found = result.found;
                    failedAt = checked;
                    return false;
                }
                if (keptAsSaved)
                    saved.append(result.now);
                ++checked;
                progress.progress(ProgressStep::FilesVerified, checked, files.size());
                return true;
            });
    } catch (const std::exception& error) {
        // Thrown on a thread that read a file, once they have all stopped; nothing has moved.
        return nothingUpdated(dynamic_cast<const std::bad_alloc*>(&error)
                                  ? u"Not enough memory to compare Kelvane\\tmp with the route"_s
                                  : u"Could not compare Kelvane\\tmp with the route"_s);
    }
    if (found == Found::NotAsWritten)
        return notAsWritten;
    if (found == Found::Changed)
        return aboutRouteFile({}, files[failedAt],
                              u" has changed since it was checked, nothing was updated");
    return {};
}

bool RouteUpdate::isRoute(const QString& folder) {
    const InstallLayout& install = installation_.layout;
    const std::optional<QStringList> files = fs_.files(install.routeFolder(folder));
    const std::optional<QString> file = files ? routeFileOf(*files) : std::nullopt;
    const std::optional<QString> text =
        file ? fs_.readText(install.routeFile(folder, *file)) : std::nullopt;
    return text && routeDisplayName(*text);
}

RouteUpdate::Restored RouteUpdate::restoreBackup(const QString& folder,
                                                 FileWorkProgress& progress) {
    const ProgressEnd over(progress, ProgressStep::FilesPutBack);
    Restored restored;
    const InstallLayout& install = installation_.layout;
    const WorkState& work = workArea_.state();
    // Without the lock, which is not taken then, another program could restore at once.
    if (work.leadsElsewhere) {
        restored.reason = leadsElsewhere + u", nothing was restored"_s;
        return restored;
    }
    RouteBackup backup(fs_, install, folder);
    if (!backup.usable()) {
        restored.reason = noBackup(folder);
        return restored;
    }
    // Only a route of the route list takes files: a set named after any other folder of routes
    // would otherwise write into it.
    if (!isRoute(folder)) {
        restored.reason = u"routes\\"_s + folder +
                          u" holds no route file that can be read, nothing was restored"_s;
        return restored;
    }
    if (work.updateWaiting == folder) {
        restored.reason = updateCutShortLine(folder);
        return restored;
    }
    if (work.restoreWaiting && work.restoreWaiting != folder) {
        restored.reason = otherRestoreCutShortLine(*work.restoreWaiting);
        return restored;
    }
    if (!backup.settle()) {
        restored.reason = u"Could not put the newest set of "_s +
                          InstallLayout::backupSetLabel(folder) +
                          u" in its place, nothing was restored"_s;
        return restored;
    }
    const QString set = backup.set();
    if (!fs_.folderExists(set)) {
        restored.reason = noBackup(folder);
        return restored;
    }
    const bool resume = work.restoreWaiting == folder;
    const auto routeFolders = [&](const QStringList& names) {
        QStringList folders{install.routeFolder(folder), install.worldFolder(folder)};
        if (std::any_of(names.begin(), names.end(), InstallLayout::isOpenRailsOverride))
            folders.append(InstallLayout::overridesIn(install.worldFolder(folder)));
        return folders;
    };
    // A restore killed once what it replaced had taken the set's name had put every file back:
    // only its clean-up is left.
    if (resume && !work.restoreFrom.isEmpty()) {
        const QByteArray now = backup.identity();
        if (!now.isEmpty() && now != work.restoreFrom) {
            const QStringList names = backup.heldFiles(set);
            if (!backup.removeRestoreLeftovers(routeFolders(names))) {
                restored.reason = u"Could not remove what a restore cut short left in routes\\"_s +
                                  folder + u", restore that route again to finish it"_s;
                return restored;
            }
            workArea_.removeRestoreNote();
            restored.done = true;
            restored.files = names.size();
            restored.keptReplaced = true;
            return restored;
        }
    }
    // A set that lost a file or had one changed would put back half a route, and one with a link
    // in it what the link leads to.
    RouteBackup::Checked checked;
    try {
        checked = backup.checkSet();
    } catch (const std::exception& error) {
        restored.reason = dynamic_cast<const std::bad_alloc*>(&error)
                              ? u"Not enough memory to check "_s +
                                    InstallLayout::backupSetLabel(folder) +
                                    u", nothing was restored"_s
                              : u"Could not check "_s + InstallLayout::backupSetLabel(folder) +
                                    u", nothing was restored"_s;
        return restored;
    }
    if (!checked.problems.isEmpty()) {
        restored.reason = checked.problems.join(logLineBreak);
        return restored;
    }
    const QStringList& names = checked.names;
    for (const QString& name : std::as_const(names)) {
        const QString target = install.updateTarget(folder, name);
        if (FileSystem::isStagedName(name) || !fs_.fileExists(target) || !fs_.canReplace(target)) {
            restored.reason =
                aboutRouteFile({}, name, u" cannot be put back, nothing was restored");
            return restored;
        }
    }
    // A restore that a Velmar before this one began kept no set of what it replaced, and half
    // of that is put back by now: it is finished as that Velmar would have.
    const bool keep = !resume || !work.restoreFrom.isEmpty();
    // Until the last file is back, the route is half put back: nothing converts it meanwhile, and
    // the next restore finishes it. The note names the set it puts back, which tells the next
    // restore whether what this one replaced has taken the set's name.
    if (!resume && !workArea_.noteRestore(folder, checked.identity)) {
        restored.reason = u"Could not write Kelvane\\restore.pending, nothing was restored"_s;
        return restored;
    }
    // Whatever stops before the first move leaves the route and its set as they were.
    const auto nothingChanged = [&](QString reason) {
        if (!resume) {
            backup.discardNew();
            workArea_.removeRestoreNote();
        }
        restored.reason = std::move(reason);
        return restored;
    };
    if (keep) {
        progress.progress(ProgressStep::FilesBackedUp, 0, names.size());
        const auto kept = [&progress, total = names.size()](qsizetype done) {
            progress.progress(ProgressStep::FilesBackedUp, done, total);
        };
        bool written = false;
        try {
            written = backup.writeNewOfRoute(names, resume, kept);
        } catch (const std::exception&) {
            written = false;
        }
        if (!written)
            return nothingChanged(u"Could not keep the route files in "_s +
                                  InstallLayout::backupSetLabel(folder) +
                                  u", nothing was restored"_s);
    }
    // Each file of the set is staged beside the route file it replaces, and every one is on the
    // disk before the first takes its place: a power cut never leaves an empty file there.
    QStringList staged;
    const auto discardStaged = [&](qsizetype from) {
        for (qsizetype i = from; i < staged.size(); ++i)
            fs_.discardStaged(staged[i]);
    };
    progress.progress(ProgressStep::FilesPutBack, 0, names.size());
    for (const QString& name : std::as_const(names)) {
        const std::optional<QString> file =
            fs_.stageKept(InstallLayout::backupFile(set, name), install.updateTarget(folder, name));
        if (!file) {
            discardStaged(0);
            return nothingChanged(aboutRouteFile(
                u"Could not put back ", name, u" from "_s + InstallLayout::backupSetLabel(folder)));
        }
        staged.append(*file);
    }
    if (!fs_.syncToDisk(staged)) {
        discardStaged(0);
        return nothingChanged(u"Could not sync the files to put back into routes\\"_s + folder +
                              u" to the disk, nothing was restored"_s);
    }
    // The route is about to be what no pass read: a manifest of a pass of no program's, which
    // holds no file, tells every Velmar that still remembers its own pass to run one again. An
    // update cut short needs the manifest it has.
    if (!work.updateWaiting) {
        PassManifest none;
        none.routeFolder = folder;
        none.pass = newPassIdentity();
        workArea_.writeManifest(none);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!fs_.replaceFile(staged[i], install.updateTarget(folder, names[i]))) {
            discardStaged(i);
            restored.reason = aboutRouteFile(u"Could not put back ", names[i],
                                             u" from "_s + InstallLayout::backupSetLabel(folder));
            return restored;
        }
        ++restored.files;
        progress.progress(ProgressStep::FilesPutBack, restored.files, names.size());
    }
    const QStringList folders = routeFolders(names);
    fs_.syncToDisk(folders);
    // A restore killed while it staged left its files beside the route's: gone before the note
    // that would have the next restore remove them.
    if (!backup.removeRestoreLeftovers(folders)) {
        restored.reason = u"Could not remove what a restore cut short left in routes\\"_s + folder +
                          u", restore that route again to finish it"_s;
        return restored;
    }
    // Only now is the set put back given up, for the one of what it replaced.
    if (keep && !backup.promoteNew()) {
        restored.reason = u"Could not put the new set of "_s +
                          InstallLayout::backupSetLabel(folder) +
                          u" in its place, restore this route again to finish it"_s;
        return restored;
    }
    workArea_.removeRestoreNote();
    restored.done = true;
    restored.keptReplaced = keep;
    return restored;
}

bool RouteUpdate::hasBackup(const QString& folder) {
    RouteBackup backup(fs_, installation_.layout, folder);
    return backup.usable() && fs_.folderExists(backup.set());
}

std::optional<RouteUpdate::BackupSet> RouteUpdate::backupOf(const QString& folder) {
    RouteBackup backup(fs_, installation_.layout, folder);
    if (!backup.usable())
        return std::nullopt;
    const QString set = backup.set();
    if (!fs_.folderExists(set))
        return std::nullopt;
    const QStringList names = backup.heldFiles(set);
    if (names.isEmpty())
        return std::nullopt;
    // The list is written once the last file of the set is on the disk, after the files that
    // its Update moved into the route were written; a set of an older version has its mark.
    std::optional<FileStamp> mark = fs_.stamp(InstallLayout::backupList(set));
    if (!mark)
        mark = fs_.stamp(InstallLayout::backupWholeMark(set));
    BackupSet found{names.size(), mark ? mark->modified : 0, 0, backup.madeByRestore(set)};
    if (mark) {
        for (const QString& name : names) {
            const std::optional<FileStamp> now =
                fs_.stamp(installation_.layout.updateTarget(folder, name));
            found.changedSince += now && now->modified > mark->modified ? 1 : 0;
        }
    }
    return found;
}

RouteUpdate::Result RouteUpdate::moveIntoRoute(const QString& route, FileWorkProgress& progress) {
    const ProgressEnd over(progress, ProgressStep::FilesMoved);
    // The lines of the files kept as saved, for the log however the Update ends.
    QStringList notes;
    const auto failed = [&notes](QString reason) {
        return Result{Outcome::Failed, std::move(reason), notes};
    };
    const WorkState& work = workArea_.state();
    if (work.leadsElsewhere)
        return failed(nothingUpdated(leadsElsewhere));
    const std::optional<QStringList> files = workArea_.files();
    if (!files)
        return failed(nothingUpdated(u"Could not read Kelvane\\tmp"_s));
    if (files->isEmpty())
        return {Outcome::NothingToMove, {}, {}};
    const std::optional<QString> folder = installation_.routes.item(route);
    if (!folder)
        return failed(nothingUpdated(u"The route list has no route "_s + route));

    // Every file must have its namesake in the route, and both must be free to move, before the
    // first one moves: a route whose local sections are renumbered while some of its world
    // files are not is broken.
    const InstallLayout& install = installation_.layout;
    QList<std::pair<QString, QString>> moves;
    for (const QString& name : *files) {
        const QString source = install.workFile(name);
        const QString target = install.updateTarget(*folder, name);
        if (!fs_.fileExists(target))
            return failed(aboutRouteFile({}, name, u" is not in the route, nothing was updated"));
        if (!fs_.canReplace(target))
            return failed(aboutRouteFile({}, name, u" cannot be replaced, nothing was updated"));
        if (!fs_.canReplace(source))
            return failed(nothingUpdated(u"Kelvane\\tmp\\"_s + name + u" cannot be moved"_s));
        moves.append({source, target});
    }
    if (work.restoreWaiting == *folder)
        return {Outcome::Untrusted, restoreCutShortLine(*folder), {}};
    const bool resuming = work.updateWaiting == *folder;
    QList<Saved> saved;
    if (QString reason = untrusted(*folder, *files, resuming, saved, progress); !reason.isEmpty())
        return {Outcome::Untrusted, std::move(reason), {}};
    // What the update replaces is kept whole before anything moves, so that it can be undone.
    // An update cut short finishes with the set it wrote, as the files it moved are no longer
    // there to copy.
    RouteBackup backup(fs_, install, *folder);
    if (!backup.usable())
        return failed(nothingUpdated(u"Kelvane\\backup is a link or a junction"_s));
    progress.progress(ProgressStep::FilesBackedUp, 0, files->size());
    const auto copied = [&progress, total = files->size()](qsizetype done) {
        progress.progress(ProgressStep::FilesBackedUp, done, total);
    };
    const QString notBackedUp = nothingUpdated(u"Could not back up the route files into "_s +
                                               InstallLayout::backupSetLabel(*folder));
    // A set given up that stays would keep the new set from taking the name after the moves.
    RouteBackup::KeptFiles kept;
    if (!backup.settle() || !backup.writeNew(*files, *work.manifest, resuming, kept, copied))
        return failed(notBackedUp);
    // A file saved since the update that was cut short checked it: the conversion of what it held
    // before replaces it, as the rest of the route is converted already, and the backup keeps it
    // as saved, for a restore to put back with the route as it was.
    for (const Saved& file : std::as_const(saved)) {
        const QString& name = files->at(file.index);
        if (!backup.keepAgain(name, *file.stamp, file.hash, kept))
            return failed(notBackedUp);
        notes.append(aboutRouteFile({}, name,
                                    u" was saved after it was checked, kept as saved in "_s +
                                        InstallLayout::backupSetLabel(*folder)));
    }
    // The moves cannot all happen in one step. Until the last one is done a note in the
    // work folder's parent names the route, so that an update cut short (a crash, a kill, a
    // power cut) is finished by the next Update of the route instead of its converted files
    // being emptied out of the work folder by the next check pass.
    if (!workArea_.noteUpdate(*folder))
        return failed(nothingUpdated(u"Could not write Kelvane\\update.pending"_s));
    // The files, and what tells how to finish their moves, must be on the disk before they take
    // the places of whole route files.
    QStringList written{install.pendingUpdateNote(), install.passManifest(),
                        install.kelvaneFolder()};
    for (const auto& move : std::as_const(moves))
        written.append(move.first);
    if (!fs_.syncToDisk(written))
        return failed(nothingUpdated(u"Could not sync Kelvane\\tmp to the disk"_s));
    // A save of a route file after it was kept, in place or as a new file renamed over it, would
    // be replaced by the conversion of what it held before, and be in the backup no more than in
    // the route: each file is compared with what the backup holds of it right before its move,
    // and every one of them once more before the first, when nothing has moved yet.
    const auto asKept = [&](qsizetype i) {
        const auto was = kept.constFind(files->at(i));
        FileIdentity identity;
        return was != kept.cend() && fs_.stamp(moves[i].second, &identity) == was->stamp &&
               identity == was->identity;
    };
    const auto savedMeanwhile = [&](qsizetype i, bool moved) -> Result {
        const QString& name = files->at(i);
        if (!moved) {
            // The route is as the Update found it: the next Check reads it again.
            workArea_.removeUpdateNote();
            backup.discardNew();
            return {
                Outcome::Untrusted,
                aboutRouteFile({}, name, u" has changed since it was checked, nothing was updated"),
                notes};
        }
        return failed(aboutRouteFile({}, name,
                                     u" was saved while it was updated, update this route again to "
                                     u"finish it"));
    };
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!asKept(i))
            return savedMeanwhile(i, resuming);
    }
    progress.progress(ProgressStep::FilesMoved, 0, moves.size());
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!asKept(i))
            return savedMeanwhile(i, resuming || i > 0);
        if (!fs_.replaceFile(moves[i].first, moves[i].second))
            return failed(aboutRouteFile(u"Could not replace ", files->at(i),
                                         u", update this route again to finish it"));
        progress.progress(ProgressStep::FilesMoved, i + 1, moves.size());
    }
    // The renames themselves on the disk, before the note that would finish them goes.
    QStringList folders{install.routeFolder(*folder), install.worldFolder(*folder),
                        install.workFolder()};
    if (std::any_of(files->begin(), files->end(), InstallLayout::isOpenRailsOverride)) {
        folders.append(InstallLayout::overridesIn(install.worldFolder(*folder)));
        folders.append(InstallLayout::overridesIn(install.workFolder()));
    }
    fs_.syncToDisk(folders);
    // Only now is the set of the update before this one given up. Until the new set has the
    // name the note stays, so that the next run puts it there rather than discarding it.
    if (!backup.promoteNew())
        return failed(u"Could not put the new set of "_s + InstallLayout::backupSetLabel(*folder) +
                      u" in its place, update this route again to finish it"_s);
    workArea_.removeUpdateNote();
    return {Outcome::Moved, {}, notes};
}

} // namespace velmar

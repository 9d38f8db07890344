/*
 * Prepares the work folder for a check pass, lists what waits in it, and judges whether the notes
 * of a cut-short update or restore still hold. The disk is asked afresh on every call; beyond its
 * file system and layout, the object keeps just the text about notes set aside, which gathers
 * until setAside() hands it over. Asking for a pending update or restore is therefore not a plain
 * query: it can delete or move a note and add to that text. Readying the folder goes through the
 * update check first, so files still waiting for their route stop it before anything is deleted.
 */
#include "check/work_folder.h"

#include "check/pass_report.h"
#include "check/route_backup.h"

#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

QString updateCutShortLine(const QString& folder) {
    return u"An update of routes\\"_s + folder +
           u" was cut short, update that route first to finish it"_s;
}

QString restoreCutShortLine(const QString& folder) {
    return u"A restore of routes\\"_s + folder +
           u" was cut short, restore that route again to finish it"_s;
}

QString otherRestoreCutShortLine(const QString& folder) {
    return u"A restore of routes\\"_s + folder +
           u" was cut short, restore that route first to finish it"_s;
}

std::optional<QStringList> WorkFolder::files() {
    if (leadsElsewhere())
        return std::nullopt;
    std::optional<QStringList> names = fs_.files(layout_.workFolder());
    const QString overrides = InstallLayout::overridesIn(layout_.workFolder());
    if (!names || !fs_.folderExists(overrides) || fs_.isLink(overrides))
        return names;
    // A failed listing here drops the whole answer: a partial list could be empty, and
    // pendingUpdate() would take that for an update that has run to its end.
    const std::optional<QStringList> more = fs_.files(overrides);
    if (!more)
        return std::nullopt;
    for (const QString& name : *more)
        names->append(InstallLayout::overrideName(name));
    return names;
}

bool WorkFolder::leadsElsewhere() {
    // Both levels are asked, since a link at either one would carry every path below it elsewhere.
    return fs_.isLink(layout_.kelvaneFolder()) || fs_.isLink(layout_.workFolder());
}

bool WorkFolder::removeLeftovers() {
    const QString parent = layout_.kelvaneFolder();
    if (!fs_.folderExists(parent))
        return true;
    // Staged files lie in Kelvane itself, beside the work folder, so emptying the work folder
    // would not reach them.
    const std::optional<QStringList> names = fs_.files(parent);
    if (!names)
        return false;
    for (const QString& name : *names) {
        if (FileSystem::isStagedName(name) && !fs_.deleteFile(parent + u'\\' + name))
            return false;
    }
    return true;
}

bool WorkFolder::readyForPass() {
    const QString work = layout_.workFolder();
    // Emptied and written freely, the work folder must not lead out of the installation.
    if (leadsElsewhere())
        return false;
    // Has to come before any deletion. A stale note is cleared by this very call, so it does not
    // hold up the pass.
    if (pendingUpdate())
        return false;
    if (!removeLeftovers())
        return false;
    if (fs_.folderExists(work)) {
        const std::optional<QStringList> waiting = fs_.files(work);
        // The count of deleted files must equal the count listed: with 5 listed and 4 deleted the
        // folder is not ready, as the file left over would pass for one of the new pass.
        if (!waiting || fs_.deleteFiles(work, *waiting) != waiting->size())
            return false;
        // The pass's own folder of the Open Rails overrides is emptied too, never through a
        // link.
        const QString overrides = InstallLayout::overridesIn(work);
        if (!fs_.folderExists(overrides))
            return true;
        // A linked overrides folder counts as unlistable and so refuses the pass, whereas files()
        // merely leaves its names out.
        const std::optional<QStringList> more =
            fs_.isLink(overrides) ? std::nullopt : fs_.files(overrides);
        return more && fs_.deleteFiles(overrides, *more) == more->size();
    }
    const QString parent = layout_.kelvaneFolder();
    if (!fs_.folderExists(parent) && !fs_.createFolder(parent))
        return false;
    return fs_.createFolder(work);
}

namespace {

QString noteSetAside() {
    return u"Set aside Kelvane\\update.pending, which names no update that is waiting"_s;
}

QString restoreNoteSetAside() {
    return u"Set aside Kelvane\\restore.pending, which names no restore that is waiting"_s;
}

} // namespace

// A folder where a note belongs is not a note this program wrote, and perhaps someone's files:
// moved out of the way whole, never deleted, so that the note can be written again.
void WorkFolder::moveAside(const QString& note) {
    QString aside = note + u".set-aside"_s;
    // Looks for a free name, so that nothing set aside earlier is overwritten: with .set-aside and
    // .set-aside-2 taken, the loop ends at .set-aside-3.
    for (int n = 2; fs_.folderExists(aside) || fs_.fileExists(aside); ++n)
        aside = note + u".set-aside-"_s + QString::number(n);
    if (fs_.replaceFile(note, aside))
        tell(note == layout_.pendingUpdateNote() ? noteSetAside() : restoreNoteSetAside());
}

std::optional<QString> WorkFolder::pendingUpdate() {
    if (leadsElsewhere())
        return std::nullopt;
    if (fs_.folderExists(layout_.pendingUpdateNote())) {
        moveAside(layout_.pendingUpdateNote());
        return std::nullopt;
    }
    const std::optional<QString> note = fs_.readText(layout_.pendingUpdateNote());
    if (!note)
        return std::nullopt;
    // Nothing (no listing) and an empty list part ways here: the empty list ends the update, while
    // nothing falls through to the mismatch below.
    const std::optional<QStringList> waiting = files();
    if (waiting && waiting->isEmpty()) {
        // Killed after its last move, or its files removed by hand: the update is over, and
        // its backup becomes the one to restore if any file of it moved.
        if (fs_.folderExists(layout_.routeFolder(*note)))
            RouteBackup(fs_, layout_, *note).concludeCutShortUpdate();
        // Removed after the backup is concluded: if the program dies in between, the note is still
        // there and the next call concludes it again.
        clearPendingUpdate();
        return std::nullopt;
    }
    bool matches = waiting && !note->isEmpty() && fs_.folderExists(layout_.routeFolder(*note));
    const std::optional<PassManifest> passed = matches ? manifest() : std::nullopt;
    matches = passed && passed->routeFolder == *note;
    // Holds pointers, not copies, so `passed` must stay alive as long as this table is used.
    const QHash<QString, const PassManifest::Waiting*> recorded =
        matches ? passed->byName() : QHash<QString, const PassManifest::Waiting*>();
    // Checked in one direction only, as files already moved are rightly missing. If the manifest
    // records A, B and C and A has moved, B and C still match; an unrecorded D makes the note
    // stale.
    for (qsizetype i = 0; matches && i < waiting->size(); ++i)
        matches = recorded.contains(waiting->at(i));
    if (!matches) {
        clearPendingUpdate();
        tell(noteSetAside());
        return std::nullopt;
    }
    return note;
}

// Both notes may be set aside by one command: each gets its line.
void WorkFolder::tell(const QString& line) {
    if (!setAside_.isEmpty())
        setAside_ += logLineBreak;
    setAside_ += line;
}

QString WorkFolder::setAside() {
    // Handing the text over empties it, so each line is told once.
    return std::exchange(setAside_, QString());
}

bool WorkFolder::notePendingUpdate(const QString& routeFolder) {
    return fs_.writeText(layout_.pendingUpdateNote(), routeFolder);
}

void WorkFolder::clearPendingUpdate() {
    fs_.deleteFile(layout_.pendingUpdateNote());
}

std::optional<QString> WorkFolder::pendingRestore() {
    const QString path = layout_.pendingRestoreNote();
    if (leadsElsewhere())
        return std::nullopt;
    if (fs_.folderExists(path)) {
        moveAside(path);
        return std::nullopt;
    }
    const std::optional<QString> note = fs_.readText(path);
    if (!note)
        return std::nullopt;
    RouteBackup backup(fs_, layout_, *note);
    // The note's text may be anything, so the backup is asked whether it is usable before the
    // route and the set are looked up.
    if (backup.usable() && fs_.folderExists(layout_.routeFolder(*note)) &&
        fs_.folderExists(backup.set()))
        return note;
    clearPendingRestore();
    tell(restoreNoteSetAside());
    return std::nullopt;
}

bool WorkFolder::notePendingRestore(const QString& routeFolder) {
    // True means that both the write and the sync succeeded. The folder is synced with the note so
    // that its entry, not just its text, is on the disk before the restore's first move.
    return fs_.writeText(layout_.pendingRestoreNote(), routeFolder) &&
           fs_.syncToDisk({layout_.pendingRestoreNote(), layout_.kelvaneFolder()});
}

void WorkFolder::clearPendingRestore() {
    fs_.deleteFile(layout_.pendingRestoreNote());
}

// Three outcomes: nothing when the lock was not obtained, a null pointer when there is no place to
// lock, and otherwise the held lock. A caller that tests only the optional cannot tell the last
// two apart. Links are ruled out first, so that neither Kelvane nor the lock file is created
// through one.
std::optional<std::unique_ptr<FileSystem::Lock>> WorkFolder::lockForWriting() {
    const QString parent = layout_.kelvaneFolder();
    if (leadsElsewhere() || (!fs_.folderExists(parent) && !fs_.createFolder(parent)))
        return std::unique_ptr<FileSystem::Lock>();
    std::unique_ptr<FileSystem::Lock> held = fs_.lock(layout_.writerLock());
    if (!held)
        return std::nullopt;
    return held;
}

// Read and parsed anew on each call, so it reflects what the disk holds now; text that does not
// parse gives nothing, just as a missing file does.
std::optional<PassManifest> WorkFolder::manifest() {
    const std::optional<QString> text = fs_.readText(layout_.passManifest());
    if (!text)
        return std::nullopt;
    return PassManifest::fromText(*text);
}

bool WorkFolder::writeManifest(const PassManifest& manifest) {
    return fs_.writeText(layout_.passManifest(), manifest.toText());
}

void WorkFolder::removeManifest() {
    if (fs_.fileExists(layout_.passManifest()))
        fs_.deleteFile(layout_.passManifest());
}

} // namespace velmar

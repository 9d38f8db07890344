#include "check/work_area.h"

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

namespace {

QString noteSetAside() {
    return u"Set aside Kelvane\\update.pending, which names no update that is waiting"_s;
}

QString restoreNoteSetAside() {
    return u"Set aside Kelvane\\restore.pending, which names no restore that is waiting"_s;
}

// The note of a restore: the route folder, and on a line of its own the set it puts back. A note
// of a Velmar before this one names the folder alone.
const QString restoreFromMark = u"\nfrom "_s;

std::pair<QString, QByteArray> readRestoreNote(const QString& text) {
    const qsizetype mark = text.lastIndexOf(restoreFromMark);
    if (mark < 0)
        return {text, {}};
    const QString hex = text.sliced(mark + restoreFromMark.size());
    const QByteArray from = QByteArray::fromHex(hex.toLatin1());
    if (from.isEmpty() || from.toHex() != hex.toLatin1())
        return {text, {}};
    return {text.first(mark), from};
}

// The name within its folder of an entry of Kelvane.
QString nameOf(const QString& path) {
    return path.sliced(path.lastIndexOf(u'\\') + 1);
}

// Names are matched as the file system service matches them, without regard to letter case.
bool listed(const QStringList& names, const QString& path) {
    return names.contains(nameOf(path), Qt::CaseInsensitive);
}

} // namespace

bool WorkArea::leadsElsewhere() {
    return fs_.isLink(layout_.kelvaneFolder()) || fs_.isLink(layout_.workFolder());
}

FileSystem::LockOutcome WorkArea::lockForWriting() {
    lockFoundKelvane_ = false;
    const QString parent = layout_.kelvaneFolder();
    // Two runs on an installation without Kelvane both try to make it, and one of them fails:
    // that one must wait for the lock like any other, not go on without it.
    if (leadsElsewhere() ||
        (!fs_.folderExists(parent) && !fs_.createFolder(parent) && !fs_.folderExists(parent)))
        return {};
    // A link or a folder where the lock file belongs is no lock that a Velmar holds, and taken
    // for one it would keep every run out for good: moved out of the way whole, as a note is.
    lockSetAside_.clear();
    const QString lock = layout_.writerLock();
    if (fs_.isLink(lock) || fs_.folderExists(lock))
        moveAside(lock, u"Set aside Kelvane\\velmar.lock, which is no lock of this program"_s,
                  lockSetAside_);
    FileSystem::LockOutcome held = fs_.lock(lock);
    lockFoundKelvane_ = held.refusal == FileSystem::LockOutcome::Refusal::None;
    return held;
}

bool WorkArea::mayHoldFile(const QString& path) const {
    return kelvaneExists_ && (!kelvaneFiles_ || listed(*kelvaneFiles_, path));
}

bool WorkArea::holdsFolder(const std::optional<QStringList>& folders, const QString& path) {
    return kelvaneExists_ && (folders ? listed(*folders, path) : fs_.folderExists(path));
}

bool WorkArea::holdsWorkFolder() {
    const QString work = layout_.workFolder();
    return kelvaneFolders_ ? listed(*kelvaneFolders_, work) : fs_.folderExists(work);
}

// Kelvane is listed once: most commands find no note in it, and none of them then asks the disk
// for the notes by name. Nor, when the command took the lock a moment before, whether Kelvane
// and the work folder are links: the lock asked that before it made anything in Kelvane.
const WorkState& WorkArea::settle() {
    state_ = WorkState();
    state_.setAside = std::exchange(lockSetAside_, {});
    kelvaneFiles_.reset();
    kelvaneFolders_.reset();
    manifestRead_ = false;
    const bool lockFoundKelvane = std::exchange(lockFoundKelvane_, false);
    state_.leadsElsewhere = !lockFoundKelvane && leadsElsewhere();
    kelvaneExists_ =
        lockFoundKelvane || (!state_.leadsElsewhere && fs_.folderExists(layout_.kelvaneFolder()));
    if (!kelvaneExists_)
        return state_;
    kelvaneFiles_ = fs_.files(layout_.kelvaneFolder());
    kelvaneFolders_ = fs_.subFolders(layout_.kelvaneFolder());
    // Before any set turns: what blocks or leads a rotation astray goes out of its way first.
    state_.setAside += RouteBackup::setAsideLeftovers(fs_, layout_);
    settleUpdateNote(kelvaneFolders_);
    settleRestoreNote(kelvaneFolders_);
    readManifest();
    return state_;
}

void WorkArea::readManifest() {
    if (std::exchange(manifestRead_, true) || !mayHoldFile(layout_.passManifest()))
        return;
    if (const std::optional<QString> text = fs_.readText(layout_.passManifest()))
        state_.manifest = PassManifest::fromText(*text);
}

// A folder where a note belongs is not a note this program wrote, and perhaps someone's files:
// moved out of the way whole, never deleted, so that the note can be written again.
void WorkArea::moveAside(const QString& note, const QString& line, QStringList& told) {
    QString aside = note + u".set-aside"_s;
    for (int n = 2; fs_.folderExists(aside) || fs_.fileExists(aside); ++n)
        aside = note + u".set-aside-"_s + QString::number(n);
    if (fs_.replaceFile(note, aside))
        told.append(line);
}

void WorkArea::settleUpdateNote(const std::optional<QStringList>& folders) {
    const QString path = layout_.pendingUpdateNote();
    if (holdsFolder(folders, path)) {
        moveAside(path, noteSetAside());
        return;
    }
    const std::optional<QString> note =
        mayHoldFile(path) ? fs_.readText(path) : std::optional<QString>();
    if (!note)
        return;
    const std::optional<QStringList> waiting = files();
    if (waiting && waiting->isEmpty()) {
        // Killed after its last move, or its files removed by hand: the update is over, and
        // its backup becomes the one to restore if any file of it moved.
        // Until its new set has the name, the note stays for the next run to try again.
        if (fs_.folderExists(layout_.routeFolder(*note)) &&
            !RouteBackup(fs_, layout_, *note).concludeCutShortUpdate())
            return;
        removeUpdateNote();
        return;
    }
    bool matches = waiting && !note->isEmpty() && fs_.folderExists(layout_.routeFolder(*note));
    if (matches)
        readManifest();
    matches = matches && state_.manifest && state_.manifest->routeFolder == *note;
    const QHash<QString, const PassManifest::Waiting*> recorded =
        matches ? state_.manifest->byName() : QHash<QString, const PassManifest::Waiting*>();
    for (qsizetype i = 0; matches && i < waiting->size(); ++i)
        matches = recorded.contains(waiting->at(i));
    if (!matches) {
        removeUpdateNote();
        state_.setAside.append(noteSetAside());
        return;
    }
    state_.updateWaiting = note;
}

void WorkArea::settleRestoreNote(const std::optional<QStringList>& folders) {
    const QString path = layout_.pendingRestoreNote();
    if (holdsFolder(folders, path)) {
        moveAside(path, restoreNoteSetAside());
        return;
    }
    const std::optional<QString> text =
        mayHoldFile(path) ? fs_.readText(path) : std::optional<QString>();
    if (!text)
        return;
    const auto [note, from] = readRestoreNote(*text);
    RouteBackup backup(fs_, layout_, note);
    // Killed while the set of what it replaced took the name, the restore left two sets: the
    // newer whole one has it now.
    const bool there = backup.usable() && fs_.folderExists(layout_.routeFolder(note));
    if (there)
        backup.settle();
    if (there && fs_.folderExists(backup.set())) {
        state_.restoreWaiting = note;
        state_.restoreFrom = from;
        return;
    }
    removeRestoreNote();
    state_.setAside.append(restoreNoteSetAside());
}

std::optional<QStringList> WorkArea::files() {
    if (state_.leadsElsewhere)
        return std::nullopt;
    std::optional<QStringList> names = fs_.files(layout_.workFolder());
    const QString overrides = InstallLayout::overridesIn(layout_.workFolder());
    if (!names || !fs_.folderExists(overrides) || fs_.isLink(overrides))
        return names;
    const std::optional<QStringList> more = fs_.files(overrides);
    if (!more)
        return std::nullopt;
    for (const QString& name : *more)
        names->append(InstallLayout::overrideName(name));
    return names;
}

bool WorkArea::removeLeftovers() {
    if (!kelvaneExists_)
        return true;
    if (!kelvaneFiles_)
        return false;
    for (const QString& name : std::as_const(*kelvaneFiles_)) {
        if (FileSystem::isStagedName(name) &&
            !fs_.deleteFile(layout_.kelvaneFolder() + u'\\' + name))
            return false;
    }
    return true;
}

bool WorkArea::readyForPass(const QString& pass) {
    // Emptied and written freely, the work folder must not lead out of the installation; the
    // files of an update cut short belong to their route.
    if (state_.leadsElsewhere || state_.updateWaiting)
        return false;
    if (!removeLeftovers())
        return false;
    const QString work = layout_.workFolder();
    bool ready = false;
    if (holdsWorkFolder()) {
        const std::optional<QStringList> waiting = fs_.files(work);
        if (!waiting || fs_.deleteFiles(work, *waiting) != waiting->size())
            return false;
        // The pass's own folder of the Open Rails overrides is emptied too, never through a
        // link.
        const QString overrides = InstallLayout::overridesIn(work);
        if (fs_.folderExists(overrides)) {
            const std::optional<QStringList> more =
                fs_.isLink(overrides) ? std::nullopt : fs_.files(overrides);
            ready = more && fs_.deleteFiles(overrides, *more) == more->size();
        } else {
            ready = true;
        }
    } else {
        // Kelvane as settle() found it, where nothing since has removed it; the work folder made
        // here is known from then on, as the next pass of the command asks again.
        const QString parent = layout_.kelvaneFolder();
        ready = (kelvaneExists_ || fs_.folderExists(parent) || fs_.createFolder(parent)) &&
                fs_.createFolder(work);
        if (ready && kelvaneFolders_)
            kelvaneFolders_->append(nameOf(work));
    }
    if (!ready)
        return false;
    // Gone with the files it told of: until the pass writes its own, Update trusts nothing. Were
    // the manifest only deleted, a pass of another program that then failed would leave no
    // manifest at all, which a program that remembers its own pass takes for its own results.
    if (!mayHoldFile(layout_.passManifest())) {
        state_.manifest.reset();
        return true;
    }
    PassManifest started;
    started.pass = pass;
    if (!writeManifest(started) && fs_.fileExists(layout_.passManifest()))
        fs_.deleteFile(layout_.passManifest());
    return true;
}

bool WorkArea::writeManifest(const PassManifest& manifest) {
    const bool written = fs_.writeText(layout_.passManifest(), manifest.toText());
    state_.manifest = written ? std::optional(manifest) : std::nullopt;
    return written;
}

bool WorkArea::noteUpdate(const QString& routeFolder) {
    if (!fs_.writeText(layout_.pendingUpdateNote(), routeFolder))
        return false;
    state_.updateWaiting = routeFolder;
    return true;
}

void WorkArea::removeUpdateNote() {
    fs_.deleteFile(layout_.pendingUpdateNote());
    state_.updateWaiting.reset();
}

bool WorkArea::noteRestore(const QString& routeFolder, const QByteArray& from) {
    if (!fs_.writeText(layout_.pendingRestoreNote(),
                       routeFolder + restoreFromMark + QString::fromLatin1(from.toHex())) ||
        !fs_.syncToDisk({layout_.pendingRestoreNote(), layout_.kelvaneFolder()}))
        return false;
    state_.restoreWaiting = routeFolder;
    state_.restoreFrom = from;
    return true;
}

void WorkArea::removeRestoreNote() {
    fs_.deleteFile(layout_.pendingRestoreNote());
    state_.restoreWaiting.reset();
    state_.restoreFrom.clear();
}

} // namespace velmar

#pragma once

// Kelvane, the program's own folder under the simulator root: the work folder Kelvane\tmp, where
// a check pass leaves the route files it converted for the user to look over, the manifest of
// that pass, the notes of an update or a restore cut short, the lock and the backups.

#include "catalogue/file_system.h"
#include "catalogue/install_layout.h"
#include "check/pass_manifest.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmar {

// The lines that tell of an update or a restore of the route in `folder` that was cut short,
// where one stops a command: an update is finished by an Update of its route, a restore by a
// restore of its route, which a Check or an Update of that route waits for ("again"), and a
// restore of another route too ("first").
QString updateCutShortLine(const QString& folder);
QString restoreCutShortLine(const QString& folder);
QString otherRestoreCutShortLine(const QString& folder);

// What Kelvane holds as a command begins, read once by WorkArea::settle() and kept up to date by
// the work area's steps until the next command settles it again.
struct WorkState {
    // Kelvane or the work folder is a link or a junction, which may lead out of the installation:
    // nothing is emptied, written or moved through it. Until Kelvane has been read, it counts as
    // leading elsewhere.
    bool leadsElsewhere = true;
    // The route folder named by the note of an update cut short whose files still wait in the
    // work folder: they belong to that route, and only its Update moves them.
    std::optional<QString> updateWaiting;
    // The route folder named by the note of a restore cut short while the route and its backup
    // are there: the route is half put back until a restore of it has run to its end.
    std::optional<QString> restoreWaiting;
    // The identity of the list of the set that restore puts back (RouteBackup::identity): while
    // the set that has the name is still that one, the restore has not yet given it up. Empty for
    // the note of a Velmar before this one, whose restore kept no set of what it replaced.
    QByteArray restoreFrom;
    // One line for each note that named nothing waiting and was set aside, the update's first.
    QStringList setAside;
    // The manifest of the last pass; nothing when there is none or it cannot be read as one.
    std::optional<PassManifest> manifest;
};

// The one owner of Kelvane for the commands of one program: the check pass, Update and restore
// all work through the same object, which reads the notes and the manifest once as a command
// begins rather than each asking the disk again.
class WorkArea {
public:
    WorkArea(FileSystem& fs, InstallLayout layout) : fs_(fs), layout_(std::move(layout)) {}
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    // Taken by every command that writes, before it reads anything else of Kelvane, and held as
    // long as the object lives, so that two programs never write into one installation at once.
    // Refused when another program holds it or it cannot be taken; an empty lock when Kelvane
    // leads elsewhere or cannot be made, as the command then fails before it writes anything.
    FileSystem::LockOutcome lockForWriting();

    // Reads Kelvane as a command begins, once the lock is asked for, and returns what it holds.
    // On the way it settles what a run cut short or a hand left there: a note whose update has
    // no file left waiting (moved, or removed by hand) goes, and the backup of that update
    // becomes the one to restore if any file of it moved; a note that does not match what is on
    // the disk (no such route, no work folder, a manifest of another route or without the
    // waiting files, a restore's route or backup gone) goes too, and a folder where a note
    // belongs is moved aside whole; each of these two gets its line in setAside, so that a stale
    // or hostile note never blocks another route nor moves the wrong files.
    const WorkState& settle();
    const WorkState& state() const { return state_; }

    // The files the work folder holds, sub-folders not counted but for the one of the Open Rails
    // overrides, whose files are named "Openrails\\NAME"; nothing when it cannot be listed, also
    // when it does not exist or leads elsewhere.
    std::optional<QStringList> files();

    // The steps of a check pass. Readies the work folder: every file deleted, also a read-only
    // one, sub-folders left alone, the files a pass that was killed staged beside it removed, and
    // the manifest of the last pass with them; or, when the work folder does not exist, creates
    // it, with Kelvane when that is missing too. False when that fails, when it leads elsewhere,
    // and when an update cut short still has files waiting in it, which are not emptied. The
    // manifest left in its place names the pass `pass` and holds no file, so that a program that
    // remembers a pass of its own sees at once that the work folder is no longer its.
    bool readyForPass(const QString& pass);
    // Records what the pass left waiting; false when it could not be written, and Update then
    // trusts nothing of the work folder.
    bool writeManifest(const PassManifest& manifest);

    // The steps of Update and restore: the note of an update or a restore of the route in
    // `routeFolder` written before the first of its moves, and removed after the last. The note
    // of a restore, which names the set it puts back by `from`, is on the disk when it returns.
    bool noteUpdate(const QString& routeFolder);
    void removeUpdateNote();
    bool noteRestore(const QString& routeFolder, const QByteArray& from);
    void removeRestoreNote();

private:
    bool leadsElsewhere();
    // Whether the work folder is there, by what settle() listed of Kelvane; asked of the disk
    // when there is no such list, as when Kelvane was not there then.
    bool holdsWorkFolder();
    // Whether the file or the folder `path` of Kelvane may be there, by what settle() listed of
    // Kelvane; asked of the disk when Kelvane could not be listed.
    bool mayHoldFile(const QString& path) const;
    bool holdsFolder(const std::optional<QStringList>& folders, const QString& path);
    void settleUpdateNote(const std::optional<QStringList>& folders);
    void settleRestoreNote(const std::optional<QStringList>& folders);
    void readManifest();
    bool removeLeftovers();
    // Moves `note` out of the way and adds `line` to `told` when it went.
    void moveAside(const QString& note, const QString& line, QStringList& told);
    void moveAside(const QString& note, const QString& line) {
        moveAside(note, line, state_.setAside);
    }

    FileSystem& fs_;
    InstallLayout layout_;
    WorkState state_;
    // Kelvane found a real folder, or made one, by the lock just taken: what settle() asks first.
    bool lockFoundKelvane_ = false;
    // What taking the lock set aside, for settle() to tell.
    QStringList lockSetAside_;
    // What settle() found in Kelvane: whether it is there, and the names of its files and
    // folders.
    bool kelvaneExists_ = false;
    std::optional<QStringList> kelvaneFiles_;
    std::optional<QStringList> kelvaneFolders_;
    bool manifestRead_ = false;
};

} // namespace velmar

#pragma once

#include "catalogue/file_system.h"
#include "catalogue/install_layout.h"
#include "check/pass_manifest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmar {

// The lines that tell of an update or a restore of the route in `folder` that was cut short,
// where one stops a command: an update is finished by an Update of its route, a restore by a
// restore of its route, which a Check or an Update of that route waits for ("again"), and a
// restore of another route too ("first").
QString updateCutShortLine(const QString& folder);
QString restoreCutShortLine(const QString& folder);
QString otherRestoreCutShortLine(const QString& folder);

// The work folder Kelvane\tmp, where a check pass leaves the route files it converted for the
// user to look over, and the note beside it that names the route of an update cut short.
class WorkFolder {
public:
    WorkFolder(FileSystem& fs, InstallLayout layout) : fs_(fs), layout_(std::move(layout)) {}

    // The files it holds, sub-folders not counted but for the one of the Open Rails overrides,
    // whose files are named "Openrails\\NAME"; nothing when it cannot be listed, also when it
    // does not exist or leads elsewhere.
    std::optional<QStringList> files();

    // Readies it for a pass: every file deleted, also a read-only one, sub-folders left alone,
    // and the files a pass that was killed staged beside it removed; or, when it does not
    // exist, created, with Kelvane when that is missing too. False when that fails, when it or
    // Kelvane is a link or a junction, and when an update cut short still has files waiting in
    // it, which belong to their route and are not emptied.
    bool readyForPass();

    // The route folder named by the note of an update cut short while its files still wait.
    // A note whose files have all gone (moved, or removed by hand) is removed; so is one that
    // does not match what is on the disk (no such route, no work folder, a manifest of another
    // route or without the waiting files), which setAside() then tells of, so that a stale or
    // hostile note never blocks another route nor moves the wrong files.
    std::optional<QString> pendingUpdate();
    // The line about the note that the last pendingUpdate() set aside, once; empty if none.
    QString setAside();
    bool notePendingUpdate(const QString& routeFolder);
    void clearPendingUpdate();

    // The route folder named by the note of a restore cut short, while the route and its backup
    // are there; a note that names none is removed, which setAside() then tells of.
    std::optional<QString> pendingRestore();
    bool notePendingRestore(const QString& routeFolder);
    void clearPendingRestore();

    // Kelvane or the work folder is a link or a junction, which may lead out of the installation.
    bool leadsElsewhere();

    // Taken by Check and Update before they write, held as long as the object lives, so that
    // two programs never write into one installation at once. Nothing when another program
    // holds it; an empty lock when Kelvane leads elsewhere or cannot be made, as the pass then
    // fails before it writes anything.
    std::optional<std::unique_ptr<FileSystem::Lock>> lockForWriting();

    // The manifest of the last pass; nothing when there is none or it cannot be read as one.
    std::optional<PassManifest> manifest();
    bool writeManifest(const PassManifest& manifest);
    void removeManifest();

private:
    bool removeLeftovers();
    void moveAside(const QString& note);
    void tell(const QString& line);

    FileSystem& fs_;
    InstallLayout layout_;
    QString setAside_;
};

} // namespace velmar

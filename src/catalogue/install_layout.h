#pragma once

#include <QString>
#include <QStringView>

#include <utility>

namespace velmar {

// Where everything the program reads and writes lies in a simulator installation, as paths
// written the simulator's way: the root without a trailing separator, then fixed parts that
// begin with a backslash. The parts keep the letter case in which the program has always written
// them ("\routes\", "\world", "\Kelvane"), which the file system service matches without
// regard to it where nothing is there as spelled; a folder the program creates gets the spelling
// given here. A route file has one spelling, by which the pass reads it and Update replaces it.
class InstallLayout {
public:
    // The folder of a route's world folder where Open Rails keeps its world-file overrides:
    // files of the same names as the world files, holding only the objects they change. In the
    // work folder a converted override waits under this folder's name too, apart from the
    // world file it overrides ("Openrails\\w-005655+015119.w").
    static inline const QString openRailsWorld = QStringLiteral("Openrails");
    static bool isOpenRailsOverride(QStringView name) {
        return name.size() > openRailsWorld.size() && name[openRailsWorld.size()] == u'\\' &&
               name.startsWith(openRailsWorld);
    }
    // The overrides' folder in a folder that holds world files: the route's world folder, the
    // work folder, a backup set's World.
    static QString overridesIn(const QString& worldFiles) {
        return worldFiles + u'\\' + openRailsWorld;
    }
    // The work-folder name of the override `name`.
    static QString overrideName(const QString& name) { return openRailsWorld + u'\\' + name; }

    explicit InstallLayout(QString root) : root_(std::move(root)) {}
    const QString& root() const { return root_; }

    // The folder of the simulator's global files, and in it the global track database,
    // global\tsection.dat.
    QString globalFolder() const;
    QString globalTrackDatabase() const;

    // The folder of the installed routes, and within it one route's folder and its files.
    QString routesFolder() const;
    QString routeFolder(const QString& folder) const;
    QString routeFile(const QString& folder, const QString& name) const;
    QString localTrackSections(const QString& folder) const;
    QString worldFolder(const QString& folder) const;
    QString worldFile(const QString& folder, const QString& name) const;
    // A route made for Open Rails may keep a track-section file of its own, which widens the
    // reserved ranges for that route.
    QString openRailsTrackSections(const QString& folder) const;

    // The program's own folder Kelvane: the work folder's parent, where converted files are
    // staged before they take their places in the work folder, and where the note of an update
    // cut short is kept.
    QString kelvaneFolder() const;
    QString workFolder() const;
    QString workFile(const QString& name) const;
    QString pendingUpdateNote() const;
    // The note of a restore cut short: the route it names holds some files put back and some
    // not until a restore runs to its end.
    QString pendingRestoreNote() const;
    // What the last pass wrote into the work folder, and from which route files.
    QString passManifest() const;
    // The lock that one program at a time holds while it writes into the installation.
    QString writerLock() const;

    // Where Update moves the work-folder file `name` of the route in `folder`: the local
    // track-section file, by its exact name, and the track database (*.tdb) into the route
    // folder; every other file into the route's world folder.
    QString updateTarget(const QString& folder, const QString& name) const;
    // Whether the work-folder file `name` belongs in the route folder rather than its world
    // folder.
    static bool inRouteFolder(const QString& name);
    // The route file of the work-folder file `name` as the log names it: "tsection.dat",
    // "HCREEK.tdb", "world\w-005655+015119.w".
    static QString routeFileLabel(const QString& name);
    // The world file `name` of a route as the log names it, an override by its work-folder
    // name: "world\w-005655+015119.w", "world\Openrails\w-005655+015119.w".
    static QString worldFileLabel(const QString& name);
    // A file of the route in `folder` as the log names it with its route: "routes\HC\HC.trk",
    // "routes\HC\OpenRails\tsection.dat"; `name` is written the simulator's way.
    static QString routeFolderFileLabel(const QString& folder, const QString& name);
    // Where the route files that the last Update of the route in `folder` replaced are kept, by
    // the same names, world files under World.
    QString backupFolder() const;
    QString backupSet(const QString& folder) const;
    // While an Update runs, the set it writes; and for a moment, while the new set takes the
    // name, the set given up. Each in a folder of its own under the route folder's own name, which
    // fits wherever the route folder's name does.
    QString newBackupFolder() const;
    QString oldBackupFolder() const;
    QString newBackupSet(const QString& folder) const;
    QString oldBackupSet(const QString& folder) const;
    // Where a Velmar before this one kept those two, beside the set: "<folder>.new",
    // "<folder>.old".
    QString formerNewBackupSet(const QString& folder) const;
    QString formerOldBackupSet(const QString& folder) const;
    static QString backupWorld(const QString& set);
    // Written last into a new set, once everything else of it is on the disk: the files of the
    // set with their sizes and hashes, which a restore checks the set against.
    static QString backupList(const QString& set);
    // What marked a set whole before sets carried their list.
    static QString backupWholeMark(const QString& set);
    // A file of the set as the log names it: "tsection.dat", "World\w-005655+015119.w".
    static QString backupFileLabel(const QString& name);
    static QString backupFile(const QString& set, const QString& name);
    // The set of the route in `folder` as the log names it: "Kelvane\backup\HC".
    static QString backupSetLabel(const QString& folder);

private:
    QString root_;
};

} // namespace velmar

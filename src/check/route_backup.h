#pragma once

#include "catalogue/file_system.h"
#include "catalogue/install_layout.h"
#include "check/pass_manifest.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmar {

// The backup of one route's Updates: the set of the newest finished Update, named after the route
// folder, Kelvane\backup\<folder>; while an Update runs, the set it is writing,
// Kelvane\backup-new\<folder>, whole once its list of files (backup.list) is on the disk after
// every file of it; and for a moment, while the new set takes the name, the set given up,
// Kelvane\backup-old\<folder>. Each keeps the folder's own name, which fits wherever the route
// folder's does. A run killed at any point leaves some of these, which the next run makes sense
// of: a set is given up only once the Update after it has finished, so that restoring always
// undoes the newest Update.
class RouteBackup {
public:
    // The route file whose content the backup holds, as it was when kept: what Update compares a
    // route file with right before it moves a file in its place, so that what a move replaces is
    // what the backup holds.
    struct Kept {
        FileStamp stamp;
        FileIdentity identity;
    };
    using KeptFiles = QHash<QString, Kept>;

    RouteBackup(FileSystem& fs, const InstallLayout& layout, QString folder);

    // A file of a set as its list names it: by its work-folder name, with the size in bytes and
    // the hash of the text of the route file that the set keeps.
    struct KeptFile {
        QString name;
        qint64 size = 0;
        QByteArray hash;
    };

    // A folder name that the sets can be named after: not empty, no separator, not "." or "..",
    // and Kelvane\backup and the folders of the sets being written or given up no link out of the
    // installation.
    bool usable();
    QString set() const;

    // Ends what a run killed while a new set took the name left: the newer whole set takes it,
    // the set given up goes. False when a set given up is still there, so that the next new set
    // could not take the name: an Update then moves nothing.
    bool settle();
    // Copies the route files named like the work folder's `files` into a new set, on the disk
    // with its list, which takes each file's size and hash from `manifest`: what the pass read of
    // the route file, which Update has just found unchanged. With `resume`, a whole new set
    // already there is kept: an Update cut short finishes with the set it wrote, as the files it
    // moved are no longer there to copy. `copied` is told how many files have been copied so far.
    // Into `kept` goes each route file that the set holds as the pass read it, by its stamp in the
    // manifest; one that changed meanwhile, or while it was kept, is left out.
    bool writeNew(const QStringList& files, const PassManifest& manifest, bool resume,
                  KeptFiles& kept, const std::function<void(qsizetype)>& copied = {});
    // In the whole new set, the route file `name` kept again as it is now, with its `stamp` and
    // the `hash` of its text in the list: a file saved after its check, which the conversion of
    // what it held before is about to replace. False when it changed again meanwhile.
    bool keepAgain(const QString& name, const FileStamp& stamp, const QByteArray& hash,
                   KeptFiles& kept);
    // The same as writeNew for a restore, of the route files named `files` as they are now, each
    // read and hashed for the list: what the restore is about to replace, so that a second
    // restore puts it back. With `resume`, a whole new set already there is kept, as the restore
    // cut short that wrote it may have replaced some of those files since.
    bool writeNewOfRoute(const QStringList& files, bool resume,
                         const std::function<void(qsizetype)>& copied = {});
    // Whether the list of `set` says that a restore wrote it.
    bool madeByRestore(const QString& set);
    // Removes the set being written, which no move has relied on yet: the new set of an Update
    // that moved nothing, given up.
    void discardNew();
    // After the last move of its Update, the new set takes the name; false when it could not.
    bool promoteNew();
    // The work-folder names of the route files that `set` holds: tsection.dat and the track
    // database from the top of the set, the world files from its World folder.
    QStringList heldFiles(const QString& set);
    // An Update whose note outlived its moves: killed after the last, or its waiting files
    // removed by hand. Its new set takes the name when the route no longer holds what the set
    // holds; when it does, nothing moved and the set it was to replace stays. False when the new
    // set could not take the name, which the next run tries again.
    bool concludeCutShortUpdate();

    // Removes what a restore killed while it copied a file back left in the route's folders: the
    // copies it was writing beside the files, named as staged files are. False when one stays.
    bool removeRestoreLeftovers(const QStringList& folders);

    // What lies in Kelvane\backup where only sets belong: a file, or a link that may lead out of
    // the installation. Each is renamed to NAME.set-aside (-2, ...) and never followed, so that
    // no rotation of a set is blocked or led astray by it; a line for the log for each.
    static QStringList setAsideLeftovers(FileSystem& fs, const InstallLayout& layout);

    // The set by its list: the work-folder names of its files, and a line for each file that is
    // missing, no longer what the list says, or not a file of the set's own (a link, a folder, a
    // pipe, or a link in place of the set's World folder), or one line when the set has no list
    // that can be read; so that a restore never puts back half a set nor what a link leads to.
    // Nothing in the set is read through a link. Its files are read on several threads.
    struct Checked {
        QStringList names;
        QStringList problems;
        QByteArray identity;    // of its list's text, which no other set's list repeats
        bool byRestore = false; // a restore wrote it, of what that restore replaced
    };
    Checked checkSet();
    // The identity of the list of the set that has the name, as checkSet gives it; empty when it
    // has no list that can be read.
    QByteArray identity();

private:
    bool whole(const QString& set);
    // Keeps the route file `name` as `copy`, and into `kept` when it was `stamp` all along.
    bool keep(const QString& name, const QString& copy, const FileStamp& stamp, KeptFiles& kept);
    // Writes the new set of `files`, each kept by `keepOne` as the set's file it is given.
    using KeepOne = std::function<bool(const KeptFile& file, const QString& copy)>;
    bool writeSet(const QList<KeptFile>& files, bool byRestore, const KeepOne& keepOne,
                  const std::function<void(qsizetype)>& copied);
    // Whether the Update that wrote the whole set `set` moved a file of it: the route no longer
    // holds what the set keeps.
    bool routeMovedFrom(const QString& set);
    // Whether `path`, named as a Velmar before this one named a set being written or given up
    // ("<folder>.new", "<folder>.old" beside the set), is one: a folder without the list that
    // this one writes into every set, and no route's folder named so has the name for its own.
    bool formerSet(const QString& path, QStringView suffix);
    // The set that an Update of a Velmar before this one was writing, there to be finished.
    void adoptFormerNewSet();

    FileSystem& fs_;
    const InstallLayout& layout_;
    QString folder_;
};

} // namespace velmar

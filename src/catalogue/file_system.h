#pragma once

#include "catalogue/text_encoding.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmar {

// Every access to the simulator's files, and the saving of the log, goes through this service, so
// that tests can stand in for the disk and inject faults. Paths are built the simulator's way
// (root + "\routes\" + ..., see install_layout.h); an implementation maps them onto its
// platform. Two files that belong to no installation are opened directly: the Wine prefix's
// system.reg, read to find the installation, and velmar-cli's --log file.
//
// Listings are always in the order NTFS gives (see name_order.h), so that "the first .TRK file"
// is the same file on every machine.
// What tells a file's content apart without reading it: its size and when it last changed.
struct FileStamp {
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since 1970, UTC
    bool operator==(const FileStamp&) const = default;
};

// Which file a name leads to. A save that writes a new file and renames it over the old one gives
// the name another file, which may well have the old one's size and time.
struct FileIdentity {
    quint64 volume = 0;
    quint64 index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A service that overrides readText, writeText, stageText, stagePieces or stamp hides the forms
// without an encoding or an identity; it brings them back with `using FileSystem::readText;` and
// so on.
class FileSystem {
public:
    // The name of a file that stageText wrote and nothing committed or discarded yet: what a
    // process killed while staging leaves behind.
    static bool isStagedName(QStringView name) {
        return name.startsWith(u".velmar-") && name.endsWith(u".part");
    }

    virtual ~FileSystem() = default;

    // The whole file as text without its byte-order mark, in whichever form it is on the disk
    // (see decodeSimulatorText); nothing when the file is missing, unreadable, not a regular file
    // (a pipe would never end) or holds no text at all. With `encoding`, that form is put
    // there, for the file to be written back in it.
    virtual std::optional<QString> readText(const QString& path, TextEncoding* encoding) = 0;
    std::optional<QString> readText(const QString& path) { return readText(path, nullptr); }

    // A simulator file in `encoding`, replacing any file of that name in one step, so that a
    // crash never leaves it half-written. Without an encoding, the simulator's own: UTF-16 LE
    // with byte-order mark. False, and nothing written, when the text cannot be written in
    // that encoding.
    virtual bool writeText(const QString& path, QStringView text, TextEncoding encoding) = 0;
    bool writeText(const QString& path, QStringView text) {
        return writeText(path, text, TextEncoding::simulator());
    }

    // A simulator file written in two steps, so that several threads can write files that still
    // appear one after the other: stageText writes the whole file under a name of its own into
    // `folder` and returns that path; commitStaged then puts it in place of `path`, which must
    // be on the same volume, in one step, or discardStaged removes it. The file committed takes
    // the name of `path` as it is spelled: where letter case counts, a file of that name in
    // another case (a case twin of a route file) is another file, which stays as it is. Nothing,
    // and no staged file left behind, when the text cannot be written in `encoding`.
    virtual std::optional<QString> stageText(const QString& folder, QStringView text,
                                             TextEncoding encoding) = 0;
    std::optional<QString> stageText(const QString& folder, QStringView text) {
        return stageText(folder, text, TextEncoding::simulator());
    }
    // The same for a text given in pieces: `pieces` hands each piece in order to the function
    // it is called with. The service may write them as they come, without joining them first.
    using TextPieces = std::function<void(const std::function<void(QStringView)>&)>;
    virtual std::optional<QString> stagePieces(const QString& folder, const TextPieces& pieces,
                                               TextEncoding encoding) {
        QString text;
        pieces([&text](QStringView piece) { text += piece; });
        return stageText(folder, text, encoding);
    }
    std::optional<QString> stagePieces(const QString& folder, const TextPieces& pieces) {
        return stagePieces(folder, pieces, TextEncoding::simulator());
    }
    // When it fails, the staged file is gone too.
    virtual bool commitStaged(const QString& staged, const QString& path) = 0;
    virtual void discardStaged(const QString& staged) = 0;

    // The saved log: 8-bit text in the system's code page. `path` is a path of this platform as a
    // save dialog gives it, taken literally.
    virtual bool writeLog(const QString& path, QStringView text) = 0;

    virtual std::optional<QStringList> subFolders(const QString& path) = 0;
    virtual std::optional<QStringList> files(const QString& path) = 0;
    // The entries of the folder that are not folders but that files() leaves out, because their
    // names cannot be written as a simulator path (a backslash, bytes that are no text), each
    // shown as near as it can be; so that a file is never passed over without a word.
    virtual QStringList unlistedFiles(const QString& path) = 0;
    // Whether `path` is itself a symbolic link, or on Windows any reparse point (a junction):
    // somewhere the program writes freely must not lead out of the installation.
    virtual bool isLink(const QString& path) = 0;
    // What `path` itself is, never what a link there leads to: a set that a restore puts back
    // must hold the program's own files, not a link to someone else's nor a pipe.
    enum class Entry { Missing, File, Folder, Link, Other };
    virtual Entry entryAt(const QString& path) {
        if (isLink(path))
            return Entry::Link;
        if (folderExists(path))
            return Entry::Folder;
        return fileExists(path) ? Entry::File : Entry::Missing;
    }

    // Returns once what was written to each of these files, and the entries of each of these
    // folders, is on the disk: so that a power cut after a rename never leaves an empty file
    // in place of a whole one. False when one of them cannot be synced.
    virtual bool syncToDisk(const QStringList& paths) = 0;

    // A lock that one process at a time holds, as long as the object lives.
    class Lock {
    public:
        virtual ~Lock() = default;
    };
    // What asking for a lock came to: the lock, or nothing and why not.
    struct LockOutcome {
        enum class Refusal {
            None,
            // A live process holds it, of whichever user.
            Held,
            // What lies at the path is no file this user can lock, nor one the folder lets it
            // replace: left by another user, perhaps, whose run is gone or not. Only a person
            // who knows that no run is left can delete it.
            Untakable,
        };
        std::unique_ptr<Lock> lock;
        Refusal refusal = Refusal::None;
    };
    // Takes the lock kept in the file `path`, also from a process that died holding it, whoever
    // it was. Where the file cannot be made at all, a lock that holds nothing: whoever asked
    // cannot write beside it either, and fails there.
    virtual LockOutcome lock(const QString& path) = 0;

    // The stamp of a regular file, through links; nothing when there is none. With `identity`,
    // which file it is is put there.
    virtual std::optional<FileStamp> stamp(const QString& path, FileIdentity* identity) = 0;
    std::optional<FileStamp> stamp(const QString& path) { return stamp(path, nullptr); }

    virtual bool folderExists(const QString& path) = 0;
    virtual bool fileExists(const QString& path) = 0;
    virtual bool createFolder(const QString& path) = 0;
    // Deletes also a read-only file.
    virtual bool deleteFile(const QString& path) = 0;
    // Deletes the named files of `folder` one after the other, as deleteFile does, up to the
    // first that cannot be deleted; returns how many went. A service may do the costly part of
    // deleting, freeing the files' space, after it has returned.
    virtual qsizetype deleteFiles(const QString& folder, const QStringList& names) {
        qsizetype deleted = 0;
        for (const QString& name : names) {
            if (!deleteFile(folder + u'\\' + name))
                break;
            ++deleted;
        }
        return deleted;
    }
    // Moves `from` onto `to`, taking the place of the file there in one step, also of a read-only
    // one; when it fails, the file at `to` is unchanged.
    virtual bool replaceFile(const QString& from, const QString& to) = 0;
    // Whether the existing file `path` can be moved away or replaced now: its folder can be
    // written, and no other program holds it open in a way that forbids it. Asked of every file
    // before the first of several moves, so that a move that would fail stops them all before
    // any is made; what happens after the answer cannot be foreseen.
    virtual bool canReplace(const QString& path) = 0;
    // A copy of `from`, byte for byte and on the disk, takes the place of the file at `to` in one
    // step, or is made there; when it fails, the file at `to` is unchanged.
    virtual bool copyFile(const QString& from, const QString& to) = 0;
    // Makes the new file `to`, named as it is spelled (as commitStaged names its file), hold what
    // `from` holds: a second name of the same file where the disk allows, which costs no copy and
    // keeps what it holds when replaceFile later gives `from`'s name to another file; else a
    // copy. Unlike copyFile, nothing need be on the disk before syncToDisk names `to`.
    virtual bool keepFile(const QString& from, const QString& to) { return copyFile(from, to); }
    // Stages, beside the file `beside` (beside what it leads to, when it is a link), a file that
    // holds what `from` holds, for replaceFile to put in its place: a second name of `from` where
    // `from` has no other and the disk allows, which costs no copy, or else a copy that keeps
    // `from`'s time of change. Never through a link: nothing, and nothing staged, when `from` is
    // not itself a regular file. Nothing need be on the disk before syncToDisk names the staged
    // file.
    virtual std::optional<QString> stageKept(const QString& from, const QString& beside) = 0;
    // Gives the folder `from` the name `to`, which must not exist yet, in one step.
    virtual bool renameFolder(const QString& from, const QString& to) = 0;
    // Deletes the folder with everything in it; a link in it goes, never what it points to.
    virtual bool removeFolder(const QString& path) = 0;
};

} // namespace velmar

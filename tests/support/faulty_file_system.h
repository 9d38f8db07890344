#pragma once

#include "catalogue/local_file_system.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace velmar::test {

// The real file system, failing on demand, as disks and other programs make it fail. Safe to use
// from the several threads that convert world files.
class FaultyFileSystem final : public FileSystem {
public:
    enum class Op {
        Read,         // readText
        TornRead,     // readText meets a save in the middle: the rest of the file comes after
        OutOfMemory,  // readText throws std::bad_alloc, as for a text larger than the memory left
        Write,        // writeText: half the file reaches a temporary, which goes as the write fails
        Stage,        // stageText, stagePieces: a truncated temporary stays, the write fails
        Commit,       // commitStaged: the rename fails; the staged file goes, as on the disk
        Replace,      // replaceFile: the rename fails, both files stay as they were
        Delete,       // deleteFile
        CreateFolder, // createFolder
        RaceToCreate, // createFolder: another run makes the folder first, so the call fails
        ListFiles,    // files
        ListFolders,  // subFolders
        CanReplace,   // canReplace: another program holds the file open
        Sync,         // syncToDisk: the disk reports an error for a path the call names
        Copy,         // copyFile, keepFile and stageKept (by `beside`): the copy fails, the
                      // destination stays as it was
        RenameFolder, // renameFolder, by the destination
        RemoveFolder, // removeFolder
    };

    // Fails the calls of `op` whose path matches `pattern`, once `skip` of them have succeeded.
    // In a pattern "*" stands for any characters; letter case and the kind of slash do not
    // count. The path is the one the call names: for Stage the folder, for Commit and Replace
    // the destination.
    // With `dies`, the program is killed at that call instead: nothing of the call happens,
    // and Killed is thrown, for the test to catch where the process would have ended.
    struct Fault {
        Op op;
        QString pattern;
        int skip = 0;
        bool dies = false;
    };
    struct Killed {};

    FaultyFileSystem() = default;
    FaultyFileSystem(std::initializer_list<Fault> faults);
    explicit FaultyFileSystem(std::vector<Fault> faults);

    void inject(const Fault& fault);
    // Runs `action` once, at the first call of `op` whose path matches `pattern` as a fault's
    // does: before the call, or with `after` once it has returned. Another program that acts at
    // that very moment, such as a route editor that saves a file.
    void at(Op op, const QString& pattern, std::function<void()> action, bool after = false);
    void clear();
    // How many calls were made to fail.
    int failures() const;
    // The truncated temporaries that failed Stage calls left behind.
    QStringList truncatedLeftovers() const;
    // How many calls named a path that `pattern` matches, whatever they did: what the program
    // asks the disk about a file, beside what it makes fail.
    int calls(const QString& pattern) const;

    using FileSystem::readText;
    using FileSystem::stagePieces;
    using FileSystem::stageText;
    using FileSystem::stamp;
    using FileSystem::writeText;

    std::optional<QString> readText(const QString& path, TextEncoding* encoding) override;
    bool writeText(const QString& path, QStringView text, TextEncoding encoding) override;
    std::optional<QString> stageText(const QString& folder, QStringView text,
                                     TextEncoding encoding) override;
    bool commitStaged(const QString& staged, const QString& path) override;
    void discardStaged(const QString& staged) override;
    bool writeLog(const QString& path, QStringView text) override;
    std::optional<QStringList> subFolders(const QString& path) override;
    std::optional<QStringList> files(const QString& path) override;
    QStringList unlistedFiles(const QString& path) override;
    bool isLink(const QString& path) override;
    Entry entryAt(const QString& path) override;
    bool syncToDisk(const QStringList& paths) override;
    LockOutcome lock(const QString& path) override;
    std::optional<FileStamp> stamp(const QString& path, FileIdentity* identity) override;
    bool folderExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool createFolder(const QString& path) override;
    bool deleteFile(const QString& path) override;
    bool replaceFile(const QString& from, const QString& to) override;
    bool canReplace(const QString& path) override;
    bool copyFile(const QString& from, const QString& to) override;
    bool keepFile(const QString& from, const QString& to) override;
    std::optional<QString> stageKept(const QString& from, const QString& beside) override;
    bool renameFolder(const QString& from, const QString& to) override;
    bool removeFolder(const QString& path) override;

private:
    struct Armed {
        Fault fault;
        int seen = 0;
    };
    bool fails(Op op, const QString& path);
    // Runs the actions due at a call of `op` on `path`, before it or after it.
    void happen(Op op, const QString& path, bool after);
    struct Moment {
        Op op;
        QString pattern;
        std::function<void()> action;
        bool after = false;
    };
    void asked(const QString& path);

    LocalFileSystem real_;
    mutable std::mutex mutex_;
    std::vector<Armed> faults_;
    std::vector<Moment> moments_;
    int failures_ = 0;
    QStringList leftovers_;
    QStringList asked_;
};

// `pattern` as FaultyFileSystem matches it.
bool pathMatches(const QString& pattern, const QString& path);

} // namespace velmar::test

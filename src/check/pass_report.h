#pragma once

#include <QStringView>

namespace velmar {

// The log's line break, which also ends the lines of a world file that the pass joins on its
// workers before it hands them on.
inline constexpr QStringView logLineBreak = u"\r\n";

// What a count of progress counts: a check pass's world files, or the steps of the file work of
// an Update and of a restore.
enum class ProgressStep {
    WorldFilesChecked,
    FilesVerified, // the work folder's files read back against what the pass wrote
    FilesBackedUp, // the route files that an Update replaces, copied into its backup
    FilesMoved,    // the work folder's files moved into the route
    FilesPutBack,  // the files of a backup copied back into the route
};

// How far the file work of an Update or a restore has come, step by step; (0, 0) of any step
// when the work is over, however it ended.
class FileWorkProgress {
public:
    virtual ~FileWorkProgress() = default;
    virtual void progress(ProgressStep step, qsizetype done, qsizetype total) = 0;
};

// For the callers that show no progress.
inline FileWorkProgress& unwatchedProgress() {
    class Unwatched final : public FileWorkProgress {
    public:
        void progress(ProgressStep, qsizetype, qsizetype) override {}
    };
    static Unwatched unwatched;
    return unwatched;
}

// What a check pass tells as it goes, in order; the form shows it in the message log.
class PassReport {
public:
    virtual ~PassReport() = default;
    // The text and a line break.
    virtual void logLine(QStringView text) = 0;
    // The text as it stands: a world file's lines, joined with their line breaks.
    virtual void append(QStringView text) = 0;
    // How far the world files have come; (0, 0) when they are done.
    virtual void progress(qsizetype done, qsizetype total) = 0;
};

} // namespace velmar

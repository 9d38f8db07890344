#include "check/check_pass.h"

#include "catalogue/text_rules.h"
#include "check/ordered_work.h"
#include "convert/local_track_sections.h"
#include "convert/world_file.h"

#include <QThread>

#include <algorithm>
#include <functional>
#include <thread>

namespace velmar {

using namespace Qt::StringLiterals;

CheckPass::CheckPass(FileSystem& fs, Installation installation, unsigned worldThreads)
    : fs_(fs), installation_(std::move(installation)), workFolder_(fs, installation_.layout),
      worldThreads_(worldThreads > 0 ? worldThreads
                                     : std::max(1u, std::thread::hardware_concurrency())) {}

PassResult CheckPass::run(const PassInputs& inputs, PassReport& report) {
    PassResult result;
    if (inputs.rowsEdited) {
        TransformTable table = buildTransformTable(inputs.rows);
        transforms_ = std::move(table.entries);
        if (!table.complete) {
            result.outcome = PassResult::Outcome::Failed;
            result.failure = PassResult::Failure::Preparation;
            return result;
        }
    } else if (inputs.route == lastRoute_ && inputs.dynamicOnly == lastDynamicOnly_) {
        return result;
    }

    if (const std::optional<QString> pending = workFolder_.pendingUpdate()) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::CutShortUpdate;
        result.cutShortRoute = *pending;
        return result;
    }
    const std::optional<QString> folder = installation_.routes.item(inputs.route);
    const std::optional<QString> restoring = workFolder_.pendingRestore();
    if (const QString line = workFolder_.setAside(); !line.isEmpty())
        report.logLine(line);
    if (restoring && restoring == folder) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::CutShortRestore;
        result.cutShortRoute = *restoring;
        return result;
    }
    if (!workFolder_.readyForPass()) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::Preparation;
        return result;
    }
    workFolder_.removeManifest();

    PassManifest manifest;
    manifest.routeFolder = folder.value_or(QString());
    manifest.dynamicOnly = inputs.dynamicOnly;
    renumberLocalSections(folder, report, result, manifest);
    // A route missing from the route table has no world files to find.
    const bool worldFilesDone =
        folder && convertWorldFiles(*folder, !inputs.dynamicOnly, report, result, manifest);
    // Only the files of a pass that went through are trusted to be moved into the route; when
    // the manifest cannot be written, Update refuses them.
    if (worldFilesDone)
        workFolder_.writeManifest(manifest);

    lastRoute_ = inputs.route;
    lastDynamicOnly_ = inputs.dynamicOnly;
    result.outcome = worldFilesDone ? PassResult::Outcome::Done : PassResult::Outcome::Failed;
    result.failure = worldFilesDone ? PassResult::Failure::None : PassResult::Failure::WorldFiles;
    return result;
}

void CheckPass::forget() {
    lastRoute_.clear();
}

void CheckPass::renumberLocalSections(const std::optional<QString>& folder, PassReport& report,
                                      PassResult& result, PassManifest& manifest) {
    // Whatever goes wrong, the world files are then checked with both offsets 0.
    auto fail = [&] {
        result.sectionOffset = 0;
        result.shapeOffset = 0;
        report.logLine(u"No tsection.dat, seems like this route does not use dynamic tracks.");
    };

    if (!folder)
        return fail();
    const QString source = installation_.layout.localTrackSections(*folder);
    // Taken before the read, so that a file rewritten while it is read shows as changed.
    const std::optional<FileStamp> stamp = fs_.stamp(source);
    const std::optional<QString> text = fs_.readText(source);
    if (!text || !stamp)
        return fail();
    report.logLine(u"Local tsection.dat");

    const LocalConversion converted = convertLocalTrackSections(
        *text, installation_.reservedSections, installation_.reservedShapes);
    for (const QString& line : converted.logLines)
        report.logLine(line);
    if (converted.failed)
        return fail();
    if (converted.output) {
        if (!fs_.writeText(installation_.layout.workFile(u"tsection.dat"_s), *converted.output))
            return fail();
        ++result.filesWritten;
        manifest.files.append(
            {u"tsection.dat"_s, contentHash(*converted.output), *stamp, contentHash(*text)});
    }
    result.sectionOffset = converted.sectionOffset;
    result.shapeOffset = converted.shapeOffset;
}

namespace {

// One world file, read, converted and written under a temporary name by a worker thread.
struct WorldFileResult {
    QString name;
    bool read = false;
    WorldConversion::Outcome outcome = WorldConversion::Outcome::Converted;
    QString logText; // the file's lines, heading first, each with its line break
    PassManifest::Waiting waiting;
    bool stageFailed = false;
    std::optional<QString> staged;
};

} // namespace

bool CheckPass::convertWorldFiles(const QString& folder, bool allSections, PassReport& report,
                                  PassResult& result, PassManifest& manifest) {
    const InstallLayout& install = installation_.layout;
    const std::optional<QStringList> files = fs_.files(install.worldFolder(folder));
    if (!files)
        return false;
    QStringList worldFiles;
    for (const QString& name : *files) {
        if (hasSuffixUpper(name, u".W"))
            worldFiles.append(name);
    }
    // A world file left out would leave the route half renumbered: none is converted then.
    for (const QString& name : fs_.unlistedFiles(install.worldFolder(folder))) {
        if (hasSuffixUpper(name, u".W"))
            result.problems.append(u"Could not read world\\"_s + name);
    }
    if (!result.problems.isEmpty())
        return false;

    // No more threads than the process may run at once: one pinned to fewer cores than the
    // machine has would only switch between them, with more files in flight. Nor more than
    // eight: past that, threads that read and write files mostly wait for each other in the
    // file system (on a 16-core machine a Check took longer on all cores than on eight, and a
    // third more processor time). Threads that files leave over go to the parts of each file,
    // which is work in memory alone.
    constexpr unsigned fileThreads = 8;
    const unsigned usable =
        std::min(worldThreads_, unsigned(std::max(1, QThread::idealThreadCount())));
    const unsigned threads = std::min(usable, fileThreads);
    const NameIndex shapeIndex = NameIndex::of(installation_.shapes);
    const WorldSettings settings{
        result.sectionOffset,
        result.shapeOffset,
        allSections,
        &installation_.shapes,
        &transforms_,
        &shapeIndex,
        std::max(1u, usable / unsigned(std::max<qsizetype>(1, worldFiles.size())))};
    FileSystem& fs = fs_;
    const QString lineBreak = logLineBreak.toString();

    // Files are read, converted and written on several threads; their log lines and their
    // places in the work folder follow strictly in file order, and a failure stops at its file
    // as the loop one file after the other would.
    const std::function<WorldFileResult(std::size_t)> convert = [&](std::size_t i) {
        WorldFileResult file;
        file.name = worldFiles[qsizetype(i)];
        const QString source = install.worldFile(folder, file.name);
        // Taken before the read, so that a file rewritten while it is read shows as changed.
        const std::optional<FileStamp> stamp = fs.stamp(source);
        const std::optional<QString> text = fs.readText(source);
        if (!text || !stamp)
            return file;
        file.read = true;
        const WorldEdit edit = editWorldFile(*text, settings, lineBreak);
        file.outcome = edit.outcome;
        // Joined here, on the worker, so that the thread that commits in order appends a
        // file's lines to the log at once: the log holds the same text, line by line.
        file.logText.reserve(2 * lineBreak.size() + 6 + file.name.size() + edit.log.size());
        file.logText += lineBreak;
        file.logText += u"world\\";
        file.logText += file.name;
        file.logText += lineBreak;
        file.logText += edit.log;
        if (edit.changed) {
            // Beside the work folder rather than in it, so that the work folder changes only as
            // files take their places in it.
            // Hashed as it is written, for the manifest: the whole text never exists at once.
            ContentHasher written;
            file.staged = fs.stagePieces(install.kelvaneFolder(),
                                         [&](const std::function<void(QStringView)>& piece) {
                                             edit.edits.forEachPiece(*text, [&](QStringView part) {
                                                 written.add(part);
                                                 piece(part);
                                             });
                                         });
            file.stageFailed = !file.staged;
            file.waiting = {file.name, written.result(), *stamp, contentHash(*text)};
        }
        return file;
    };
    bool failed = false;
    const std::function<bool(WorldFileResult&)> commit = [&](WorldFileResult& file) {
        if (!file.read) {
            result.problems.append(u"Could not read world\\"_s + file.name);
            failed = true;
            return false;
        }
        report.append(file.logText);
        if (file.outcome == WorldConversion::Outcome::Failed || file.stageFailed) {
            failed = true;
            return false;
        }
        if (file.staged) {
            const bool committed = fs.commitStaged(*file.staged, install.workFile(file.name));
            file.staged.reset();
            if (!committed) {
                failed = true;
                return false;
            }
            ++result.filesWritten;
            manifest.files.append(file.waiting);
        }
        report.progress(++result.worldFilesChecked, worldFiles.size());
        return true;
    };
    const std::function<void(WorldFileResult&)> discard = [&](WorldFileResult& file) {
        if (file.staged)
            fs.discardStaged(*file.staged);
    };
    report.progress(0, worldFiles.size());
    // Results that wait for their turn hold only their log text, so that many may wait behind
    // a large file.
    runInOrder<WorldFileResult>(std::size_t(worldFiles.size()), threads, 64 * threads, convert,
                                commit, discard);
    report.progress(0, 0);
    return !failed;
}

} // namespace velmar

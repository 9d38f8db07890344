#include "check/check_pass.h"

#include "catalogue/global_track_database.h"
#include "catalogue/route_list.h"
#include "catalogue/text_rules.h"
#include "catalogue/worker_threads.h"
#include "check/ordered_work.h"
#include "check/pass_manifest.h"
#include "convert/local_track_sections.h"
#include "convert/track_database.h"
#include "convert/world_file.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Gathers the pieces of a converted text into blocks and hands each block on once, hashed for
// the manifest: the pieces, spans between edits, are as short as a hundred characters in a large
// track database, and the whole text never exists at once.
class HashedBlocks {
public:
    HashedBlocks(ContentHasher& hasher, const std::function<void(QStringView)>& out)
        : hasher_(hasher), out_(out) {}

    void add(QStringView part) {
        if (part.size() >= blockSize) {
            finish();
            handOn(part);
            return;
        }
        if (used_ + part.size() > blockSize)
            finish();
        if (!block_)
            block_ = std::make_unique_for_overwrite<char16_t[]>(blockSize);
        std::copy_n(part.utf16(), part.size(), block_.get() + used_);
        used_ += part.size();
    }

    // Hands on what is gathered.
    void finish() {
        if (used_ > 0)
            handOn(QStringView(block_.get(), used_));
        used_ = 0;
    }

private:
    static constexpr qsizetype blockSize = 32 * 1024;

    void handOn(QStringView part) {
        hasher_.add(part);
        out_(part);
    }

    ContentHasher& hasher_;
    const std::function<void(QStringView)>& out_;
    std::unique_ptr<char16_t[]> block_;
    qsizetype used_ = 0;
};

// Stages a converted text, its input with `edits` applied, and hashes it as it is written.
std::optional<QString> stageConverted(FileSystem& fs, const QString& folder, QStringView input,
                                      const TextEdits& edits, TextEncoding encoding,
                                      QByteArray& hash) {
    ContentHasher hasher;
    const std::optional<QString> staged = fs.stagePieces(
        folder,
        [&](const std::function<void(QStringView)>& piece) {
            HashedBlocks blocks(hasher, piece);
            edits.forEachPiece(input, [&](QStringView part) { blocks.add(part); });
            blocks.finish();
        },
        encoding);
    hash = hasher.result();
    return staged;
}

} // namespace

CheckPass::CheckPass(FileSystem& fs, Installation installation, WorkArea& workArea,
                     unsigned worldThreads)
    : fs_(fs), installation_(std::move(installation)), workArea_(workArea),
      worldThreads_(worldThreads > 0 ? worldThreads : ThreadBudget::processors().limit()) {}

PassResult CheckPass::run(const PassInputs& inputs, PassReport& report) {
    try {
        return runPass(inputs, report);
    } catch (const std::exception& error) {
        // A throw on a worker comes here by the thread that hands on the workers' results, once
        // they have all stopped and what they staged is gone. The work folder holds what the
        // pass wrote so far and no manifest, as after a file that failed, so Update trusts
        // none of it; the next pass runs again whatever it is for.
        forget();
        report.progress(0, 0);
        PassResult result;
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::Stopped;
        result.problems.append(dynamic_cast<const std::bad_alloc*>(&error)
                                   ? u"Not enough memory to finish the check"_s
                                   : u"The check stopped on an unexpected error"_s);
        return result;
    }
}

PassResult CheckPass::runPass(const PassInputs& inputs, PassReport& report) {
    PassResult result;
    if (inputs.rowsEdited) {
        TransformTable table = buildTransformTable(inputs.rows);
        transforms_ = std::move(table.entries);
        if (!table.complete) {
            result.outcome = PassResult::Outcome::Failed;
            result.failure = PassResult::Failure::Preparation;
            return result;
        }
    } else if (skips(inputs)) {
        return result;
    }

    const WorkState& work = workArea_.state();
    if (work.updateWaiting) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::CutShortUpdate;
        result.cutShortRoute = *work.updateWaiting;
        return result;
    }
    const std::optional<QString> folder = installation_.routes.item(inputs.route);
    if (work.restoreWaiting && work.restoreWaiting == folder) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::CutShortRestore;
        result.cutShortRoute = *work.restoreWaiting;
        return result;
    }
    PassManifest manifest;
    manifest.pass = newPassIdentity();
    if (!workArea_.readyForPass(manifest.pass)) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::Preparation;
        return result;
    }
    manifest.routeFolder = folder.value_or(QString());
    manifest.dynamicOnly = inputs.dynamicOnly;
    RouteNumbers numbers;
    numbers.reservedSections = installation_.reservedSections;
    numbers.reservedShapes = installation_.reservedShapes;
    if (folder && !readOpenRails(*folder, report, result, numbers)) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::Preparation;
        return result;
    }
    if (!inputs.dynamicOnly)
        logUnknownTransformSources(numbers, report);
    if (!renumberLocalSections(folder, report, result, manifest, numbers)) {
        result.outcome = PassResult::Outcome::Failed;
        result.failure = PassResult::Failure::Preparation;
        return result;
    }
    if (folder)
        numbers.trackDatabase = trackDatabaseOf(*folder);
    // The track database is read while the world files convert: a large route's is as large
    // as a tenth of its world files. Reading it is a copy out of the page cache, done soon: its
    // thread is counted with those that wait for the disk, so that it takes no place that the
    // world files' workers would miss for the whole of their walk (on two cores, one of two).
    std::optional<TrackDatabaseRead> trackDatabase;
    const std::function<void()> readDatabase = [&] {
        trackDatabase =
            readRouteTrackDatabase(installation_.layout.routeFile(*folder, *numbers.trackDatabase));
    };
    WorkerGroup reader(ThreadBudget::diskWaits());
    const bool readBeside = numbers.trackDatabase && reader.start(1, readDatabase) == 1;
    // A route missing from the route table has no world files to find.
    TrackObjectTable objects;
    bool worldFilesDone = folder && convertWorldFiles(*folder, !inputs.dynamicOnly, numbers, report,
                                                      result, manifest, objects);
    reader.join();
    if (numbers.trackDatabase) {
        if (!readBeside)
            readDatabase();
        if (worldFilesDone)
            worldFilesDone = renumberTrackDatabase(*folder, *numbers.trackDatabase, *trackDatabase,
                                                   objects, report, result, manifest);
    }
    // Only the files of a pass that went through are trusted to be moved into the route; when
    // the manifest cannot be written, Update refuses them.
    if (worldFilesDone)
        workArea_.writeManifest(manifest);

    lastRoute_ = inputs.route;
    lastDynamicOnly_ = inputs.dynamicOnly;
    lastPass_ = manifest.pass;
    result.outcome = worldFilesDone ? PassResult::Outcome::Done : PassResult::Outcome::Failed;
    result.failure = worldFilesDone ? PassResult::Failure::None : PassResult::Failure::WorldFiles;
    return result;
}

bool CheckPass::skips(const PassInputs& inputs) const {
    return !inputs.rowsEdited && inputs.route == lastRoute_ &&
           inputs.dynamicOnly == lastDynamicOnly_ && holdsOwnPass();
}

void CheckPass::forget() {
    lastRoute_.clear();
}

// Without a manifest that can be read, the work folder holds nothing that Update trusts, whoever
// left it: Update refuses it, and the pass is not run again for it.
bool CheckPass::holdsOwnPass() const {
    const std::optional<PassManifest>& manifest = workArea_.state().manifest;
    return !manifest || manifest->pass == lastPass_;
}

bool CheckPass::readOpenRails(const QString& folder, PassReport& report, PassResult& result,
                              RouteNumbers& numbers) {
    const QString path = installation_.layout.openRailsTrackSections(folder);
    if (!fs_.fileExists(path))
        return true;
    const QString label = InstallLayout::routeFolderFileLabel(folder, u"OpenRails\\tsection.dat"_s);
    const std::optional<QString> text = fs_.readText(path);
    const TrackDatabase database = text ? readTrackDatabase(trimBlanks(*text)) : TrackDatabase();
    const std::optional<QList<qint32>> sections =
        text ? readTrackSectionIds(trimBlanks(*text)) : std::nullopt;
    if (!database.complete || !sections) {
        result.problems.append(u"Could not read "_s + label);
        return false;
    }
    numbers.openRails = true;
    numbers.reservedSections = std::max(numbers.reservedSections, *database.reservedSections);
    numbers.reservedShapes = std::max(numbers.reservedShapes, *database.reservedShapes);
    numbers.openRailsSections = *sections;
    // The route's own shapes are known to its pass as the global ones are; where both name a
    // shape, the route's file has the last word, as it does in the simulator.
    numbers.shapes.emplace();
    for (const ShapeEntry& shape : database.shapes) {
        numbers.openRailsShapes.append(shape.id);
        numbers.shapes->add(shape.fileName, shape.id);
    }
    for (const auto& [name, id] : installation_.shapes.entries())
        numbers.shapes->add(name, id);
    report.logLine(label + u" reserves"_s + numberText(numbers.reservedSections) +
                   u" track sections and"_s + numberText(numbers.reservedShapes) +
                   u" track shapes for this route"_s);
    return true;
}

void CheckPass::logUnknownTransformSources(const RouteNumbers& numbers, PassReport& report) const {
    // A typing error in a row would otherwise change nothing without a word.
    const KeyedCollection<qint32>& shapes = numbers.shapes ? *numbers.shapes : installation_.shapes;
    for (const auto& [source, target] : transforms_.entries()) {
        if (!shapes.contains(source))
            report.logLine(u"Transform shape "_s + source +
                           u" matches no shape of global\\tsection.dat"_s);
    }
}

bool CheckPass::renumberLocalSections(const std::optional<QString>& folder, PassReport& report,
                                      PassResult& result, PassManifest& manifest,
                                      RouteNumbers& numbers) {
    // Whatever goes wrong in reading, the world files are then checked with both offsets 0.
    auto fail = [&] {
        result.sectionOffset = 0;
        result.shapeOffset = 0;
        numbers.localSections.reset();
        numbers.localPaths.reset();
        report.logLine(u"No tsection.dat, seems like this route does not use dynamic tracks.");
        return true;
    };

    if (!folder)
        return fail();
    const QString source = installation_.layout.localTrackSections(*folder);
    // Taken before the read, so that a file rewritten while it is read shows as changed.
    const std::optional<FileStamp> stamp = fs_.stamp(source);
    TextEncoding encoding;
    const std::optional<QString> text = fs_.readText(source, &encoding);
    if (!text || !stamp)
        return fail();
    report.logLine(u"Local tsection.dat");

    LocalConversion converted =
        convertLocalTrackSections(*text, numbers.reservedSections, numbers.reservedShapes);
    // Beside an Open Rails file the route's numbers must also keep clear of the sections and
    // shapes that the file defines itself, and all of them, not only the first, must lie past
    // the reserved ranges.
    if (numbers.openRails && !converted.failed) {
        const std::optional<qint32> firstSection =
            converted.sections
                ? firstFreeNumber(converted.firstSection, *converted.sections,
                                  numbers.reservedSections, numbers.openRailsSections)
                : std::optional<qint32>(numbers.reservedSections);
        const std::optional<qint32> firstPath =
            converted.paths ? firstFreeNumber(converted.firstPath, *converted.paths,
                                              numbers.reservedShapes, numbers.openRailsShapes)
                            : std::optional<qint32>(numbers.reservedShapes);
        if (!firstSection || !firstPath)
            return fail();
        if (*firstSection != numbers.reservedSections || *firstPath != numbers.reservedShapes)
            converted = convertLocalTrackSections(*text, *firstSection, *firstPath);
    }
    for (const QString& line : converted.logLines)
        report.logLine(line);
    if (converted.failed)
        return fail();
    if (converted.output) {
        // A route that needs renumbering and a work folder that cannot take the file (a full
        // disk) must not read as a route without dynamic track that needs no update.
        if (!fs_.writeText(installation_.layout.workFile(u"tsection.dat"_s), *converted.output,
                           encoding)) {
            result.problems.append(u"Could not write Kelvane\\tmp\\tsection.dat"_s);
            return false;
        }
        ++result.filesWritten;
        manifest.files.append(
            {u"tsection.dat"_s, contentHash(*converted.output), *stamp, contentHash(*text)});
    }
    result.sectionOffset = converted.sectionOffset;
    result.shapeOffset = converted.shapeOffset;
    numbers.localSections = converted.sections;
    numbers.localPaths = converted.paths;
    return true;
}

// The route's track database is named as its route file, the first .trk of the route folder.
std::optional<QString> CheckPass::trackDatabaseOf(const QString& folder) {
    const std::optional<QStringList> files = fs_.files(installation_.layout.routeFolder(folder));
    if (!files)
        return std::nullopt;
    const std::optional<QString> routeFile = routeFileOf(*files);
    if (!routeFile)
        return std::nullopt;
    const QString wanted = routeFile->chopped(4) + u".tdb"_s;
    for (const QString& name : *files) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return std::nullopt;
}

CheckPass::TrackDatabaseRead CheckPass::readRouteTrackDatabase(const QString& source) {
    TrackDatabaseRead read;
    // Taken before the read, so that a file rewritten while it is read shows as changed.
    read.stamp = fs_.stamp(source);
    read.text = fs_.readText(source, &read.encoding);
    if (read.text)
        read.hash = contentHash(*read.text);
    return read;
}

bool CheckPass::renumberTrackDatabase(const QString& folder, const QString& name,
                                      const TrackDatabaseRead& read,
                                      const TrackObjectTable& objects, PassReport& report,
                                      PassResult& result, PassManifest& manifest) {
    const InstallLayout& install = installation_.layout;
    report.logLine(logLineBreak.toString() + name);
    if (!read.text || !read.stamp) {
        result.problems.append(u"Could not read "_s +
                               InstallLayout::routeFolderFileLabel(folder, name));
        return false;
    }
    const QStringView text = *read.text;

    // A large database is walked in parts on the pass's threads and written part by part in
    // order as they come, so that writing it, which only one thread can do, begins before the
    // last part is walked.
    const unsigned threads = std::min(worldThreads_, ThreadBudget::processors().limit());
    const std::vector<qsizetype> starts =
        trackDatabaseParts(text, threads > 1 ? qsizetype(threads) * 4 : 1);
    // The writing is the walk's slowest step, so the walkers leave its thread a core.
    const unsigned walkers = threads > 2 ? threads - 1 : threads;
    InOrder<TrackDatabasePart> parts(
        starts.size(), walkers, std::size_t(threads) * 2, [&](std::size_t k) {
            const qsizetype end = k + 1 < starts.size() ? starts[k + 1] : text.size();
            return convertTrackDatabasePart(text, objects, starts[k], end);
        });
    TrackDatabaseJoin join(text, objects);
    bool failed = false;
    qsizetype renumbered = 0;
    qsizetype withoutObject = 0;
    const auto nextPart = [&]() -> std::optional<TrackDatabasePart> {
        if (join.done() || parts.atEnd())
            return std::nullopt;
        TrackDatabasePart part = join.join(parts.next());
        if (join.done())
            parts.stop();
        if (part.conversion.failed) {
            failed = true;
            return std::nullopt;
        }
        renumbered += part.conversion.entriesRenumbered;
        withoutObject += part.conversion.entriesWithoutObject;
        return part;
    };

    // Nothing is written for a database whose numbers all stay.
    std::optional<TrackDatabasePart> firstChanged = nextPart();
    while (firstChanged && !firstChanged->conversion.changed)
        firstChanged = nextPart();
    std::optional<QString> staged;
    QByteArray written;
    if (firstChanged) {
        ContentHasher hasher;
        staged = fs_.stagePieces(
            install.kelvaneFolder(),
            [&](const std::function<void(QStringView)>& piece) {
                HashedBlocks blocks(hasher, piece);
                blocks.add(text.first(firstChanged->from));
                for (std::optional<TrackDatabasePart> part = std::move(firstChanged); part;
                     part = nextPart()) {
                    part->conversion.edits.forEachPieceWithin(
                        text, part->from, part->to(), [&](QStringView out) { blocks.add(out); });
                }
                blocks.finish();
            },
            read.encoding);
        written = hasher.result();
    }
    // The parts that a failed write left, for the counts and for a failure to read among them.
    while (!failed && nextPart()) {
    }
    if (failed) {
        if (staged)
            fs_.discardStaged(*staged);
        result.problems.append(u"Could not read "_s +
                               InstallLayout::routeFolderFileLabel(folder, name));
        return false;
    }
    report.logLine(numberText(double(renumbered)) + u" track database entries renumbered"_s);
    if (withoutObject != 0)
        report.logLine(numberText(double(withoutObject)) +
                       u" track database entries name no object of the world files, left as "
                       u"they are"_s);
    if (written.isEmpty())
        return true;
    if (!staged || !fs_.commitStaged(*staged, install.workFile(name))) {
        result.problems.append(u"Could not write Kelvane\\tmp\\"_s + name);
        return false;
    }
    ++result.filesWritten;
    manifest.files.append({name, written, *read.stamp, read.hash});
    return true;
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
    std::vector<WorldTrackObject> objects;
};

// The tile of a world file, as the track database names it, from the file's name:
// "w-005655+015119.w" lies on the tile -5655, 15119.
std::optional<std::pair<qint32, qint32>> worldFileTile(QStringView name) {
    if (!hasSuffixUpper(name, u".W") || name.size() < 2 || (name[0] != u'w' && name[0] != u'W'))
        return std::nullopt;
    qsizetype at = 1;
    const auto coordinate = [&]() -> std::optional<qint32> {
        if (at >= name.size() || (name[at] != u'-' && name[at] != u'+'))
            return std::nullopt;
        const bool negative = name[at] == u'-';
        const qsizetype digits = ++at;
        qint64 value = 0;
        while (at < name.size() && name[at] >= u'0' && name[at] <= u'9' && at - digits < 9)
            value = value * 10 + (name[at++].unicode() - u'0');
        if (at == digits)
            return std::nullopt;
        return qint32(negative ? -value : value);
    };
    const std::optional<qint32> x = coordinate();
    const std::optional<qint32> z = x ? coordinate() : std::nullopt;
    if (!z || at != name.size() - 2)
        return std::nullopt;
    return std::pair{*x, *z};
}

} // namespace

bool CheckPass::convertWorldFiles(const QString& folder, bool allSections,
                                  const RouteNumbers& numbers, PassReport& report,
                                  PassResult& result, PassManifest& manifest,
                                  TrackObjectTable& objects) {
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
            result.problems.append(u"Could not read "_s + InstallLayout::worldFileLabel(name));
    }
    if (!result.problems.isEmpty())
        return false;
    // Open Rails' overrides of the world files hold the same kinds of object: they move by the
    // same amounts, after the world files, and wait apart from them.
    const QString overrides = InstallLayout::overridesIn(install.worldFolder(folder));
    if (fs_.folderExists(overrides)) {
        const std::optional<QStringList> more = fs_.files(overrides);
        if (!more)
            return false;
        for (const QString& name : *more) {
            if (hasSuffixUpper(name, u".W"))
                worldFiles.append(InstallLayout::overrideName(name));
        }
        for (const QString& name : fs_.unlistedFiles(overrides)) {
            if (hasSuffixUpper(name, u".W"))
                result.problems.append(
                    u"Could not read "_s +
                    InstallLayout::worldFileLabel(InstallLayout::overrideName(name)));
        }
        if (!result.problems.isEmpty())
            return false;
    }
    const QString overridesWork = InstallLayout::overridesIn(install.workFolder());

    // No more threads than the process may run at once: one pinned to fewer cores than the
    // machine has would only switch between them, with more files in flight. Nor more than
    // eight: past that, threads that read and write files mostly wait for each other in the
    // file system (on a 16-core machine a Check took longer on all cores than on eight, and a
    // third more processor time). Threads that files leave over go to the parts of a large
    // file, which is work in memory alone, as far as they are free when it comes.
    constexpr unsigned fileThreads = 8;
    const unsigned usable = std::min(worldThreads_, ThreadBudget::processors().limit());
    const unsigned threads = std::min(usable, fileThreads);
    const KeyedCollection<qint32>& shapes = numbers.shapes ? *numbers.shapes : installation_.shapes;
    const NameIndex shapeIndex = NameIndex::of(shapes);
    WorldSettings settings;
    settings.sectionOffset = result.sectionOffset;
    settings.shapeOffset = result.shapeOffset;
    settings.allSections = allSections;
    settings.shapes = &shapes;
    settings.transforms = &transforms_;
    settings.shapeIndex = &shapeIndex;
    settings.threads = usable;
    settings.localSections = numbers.localSections;
    settings.localPaths = numbers.localPaths;
    settings.reservedShapes = numbers.reservedShapes;
    settings.listObjects = numbers.trackDatabase.has_value();
    // A file left as it is while the others move would leave the route half renumbered.
    const bool numbersMove = result.sectionOffset != 0 || result.shapeOffset != 0;
    bool unconverted = false;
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
        TextEncoding encoding;
        const std::optional<QString> text = fs.readText(source, &encoding);
        if (!text || !stamp)
            return file;
        file.read = true;
        WorldEdit edit = editWorldFile(*text, settings, lineBreak);
        file.outcome = edit.outcome;
        file.objects = std::move(edit.objects);
        TrackObjectTable::sortForTile(file.objects);
        // Joined here, on the worker, so that the thread that commits in order appends a
        // file's lines to the log at once: the log holds the same text, line by line.
        file.logText.reserve(2 * lineBreak.size() + 6 + file.name.size() + edit.log.size());
        file.logText += lineBreak;
        file.logText += InstallLayout::worldFileLabel(file.name);
        file.logText += lineBreak;
        file.logText += edit.log;
        if (edit.changed) {
            // Beside the work folder rather than in it, so that the work folder changes only as
            // files take their places in it; nothing that may throw comes after the staging, so
            // a staged file always reaches the thread that commits or discards it.
            file.waiting = {file.name, {}, *stamp, contentHash(*text)};
            file.staged = stageConverted(fs, install.kelvaneFolder(), *text, edit.edits, encoding,
                                         file.waiting.written);
            file.stageFailed = !file.staged;
        }
        return file;
    };
    bool failed = false;
    const std::function<bool(WorldFileResult&)> commit = [&](WorldFileResult& file) {
        if (!file.read) {
            result.problems.append(u"Could not read "_s + InstallLayout::worldFileLabel(file.name));
            failed = true;
            return false;
        }
        report.append(file.logText);
        if (file.outcome == WorldConversion::Outcome::Failed || file.stageFailed) {
            failed = true;
            return false;
        }
        // The other files are still converted, so that each such file is named.
        if (file.outcome == WorldConversion::Outcome::Binary && numbersMove) {
            result.problems.append(u"Could not convert "_s +
                                   InstallLayout::worldFileLabel(file.name) +
                                   u": file is binary, please convert to text with ffedit"_s);
            unconverted = true;
        }
        if (const auto tile = worldFileTile(file.name); tile && !file.objects.empty())
            objects.addTile(tile->first, tile->second, std::move(file.objects));
        if (file.staged) {
            const bool folderReady = !InstallLayout::isOpenRailsOverride(file.name) ||
                                     fs.folderExists(overridesWork) ||
                                     fs.createFolder(overridesWork);
            if (!folderReady)
                fs.discardStaged(*file.staged);
            const bool committed =
                folderReady && fs.commitStaged(*file.staged, install.workFile(file.name));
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
    return !failed && !unconverted;
}

} // namespace velmar

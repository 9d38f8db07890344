// The check pass: the transform table, the work folder and the two conversions of a route.

#include "app/frm_main.h"

#include "catalogue/text_rules.h"
#include "check/ordered_work.h"
#include "convert/local_track_sections.h"
#include "convert/world_file.h"

#include <QThread>

#include <algorithm>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Holds the inputs of a pass for as long as it runs.
class PassScope {
public:
    PassScope(std::optional<frmMain::PassInputs>& slot, frmMain::PassInputs inputs) : slot_(slot) {
        slot_ = std::move(inputs);
    }
    ~PassScope() { slot_.reset(); }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    std::optional<frmMain::PassInputs>& slot_;
};

} // namespace

frmMain::PassInputs frmMain::passInputs() const {
    if (pass_)
        return *pass_;
    return {controls_.routeText, !controls_.allSections, controls_.sourceText,
            controls_.targetText};
}

QString frmMain::workFolder() const {
    return MstsPath + u"\\Kelvane\\tmp"_s;
}

bool frmMain::buildTransforms(const PassInputs& inputs) {
    Transforms.clear();
    for (int row = 0; row < transformRows; ++row) {
        const QString& source = inputs.sourceText[std::size_t(row)];
        const QString& target = inputs.targetText[std::size_t(row)];
        // Tested before trimming: a source of blanks alone is a source, whose key is ".s".
        if (source.isEmpty() || target.isEmpty())
            continue;
        QString key = trimBlanks(source).toString();
        if (!key.contains(u".s", Qt::CaseInsensitive))
            key += u".s"_s;
        if (!Transforms.add(key, target))
            return false;
    }
    return true;
}

bool frmMain::prepareWorkFolder() {
    const QString work = workFolder();
    // The files of an update that was cut short belong to their route: they are not emptied.
    if (pendingUpdate())
        return false;
    if (fso->folderExists(work)) {
        const std::optional<QStringList> files = fso->files(work);
        return files && fso->deleteFiles(work, *files) == files->size();
    }
    const QString parent = MstsPath + u"\\Kelvane"_s;
    if (!fso->folderExists(parent) && !fso->createFolder(parent))
        return false;
    return fso->createFolder(work);
}

bool frmMain::Do_Check() {
    const int reportsBefore = failureReports_;
    PassScope scope(pass_, passInputs());
    const PassInputs& inputs = *pass_;

    if (TransformsChanged) {
        if (!buildTransforms(inputs)) {
            Init_Failed(u"Had problems in Do_Check!"_s);
            return true;
        }
    } else if (inputs.route == LastRoute && inputs.dynamicOnly == LastDynamicOnly) {
        return false;
    }

    if (!prepareWorkFolder()) {
        Init_Failed(u"Had problems in Do_Check!"_s);
        return true;
    }

    Check_Local();
    Check_World();

    LastRoute = inputs.route;
    LastDynamicOnly = inputs.dynamicOnly;
    TransformsChanged = false;
    return failureReports_ != reportsBefore;
}

void frmMain::Check_Local() {
    SectionOffset = 0;
    ShapeOffset = 0;
    auto fail = [this] {
        SectionOffset = 0;
        ShapeOffset = 0;
        Msg_Line(u"No tsection.dat, seems like this route does not use dynamic tracks.");
    };

    const std::optional<QString> folder = Routes.item(passInputs().route);
    if (!folder)
        return fail();
    const std::optional<QString> text =
        fso->readText(MstsPath + u"\\routes\\"_s + *folder + u"\\tsection.dat"_s);
    if (!text)
        return fail();
    Msg_Line(u"Local tsection.dat");

    const LocalConversion converted =
        convertLocalTrackSections(*text, ReservedSections, ReservedShapes);
    for (const QString& line : converted.logLines)
        Msg_Line(line);
    if (converted.failed)
        return fail();
    if (converted.output && !fso->writeText(workFolder() + u"\\tsection.dat"_s, *converted.output))
        return fail();
    SectionOffset = converted.sectionOffset;
    ShapeOffset = converted.shapeOffset;
}

namespace {

// One world file, read, converted and written under a temporary name by a worker thread.
struct WorldFileResult {
    QString name;
    bool read = false;
    WorldConversion::Outcome outcome = WorldConversion::Outcome::Converted;
    QString logText; // the file's lines, heading first, each with its line break
    bool stageFailed = false;
    std::optional<QString> staged;
};

} // namespace

void frmMain::Check_World() {
    auto fail = [this] { Init_Failed(u"Had problems reading route w-files!"_s); };

    const PassInputs inputs = passInputs();
    const std::optional<QString> folder = Routes.item(inputs.route);
    if (!folder)
        return fail();
    const QString worldFolder = MstsPath + u"\\routes\\"_s + *folder + u"\\world"_s;
    const std::optional<QStringList> files = fso->files(worldFolder);
    if (!files)
        return fail();
    QStringList worldFiles;
    for (const QString& name : *files) {
        if (hasSuffixUpper(name, u".W"))
            worldFiles.append(name);
    }

    // No more threads than the process may run at once: one pinned to fewer cores than the
    // machine has would only switch between them, with more files in flight. Nor more than
    // eight: past that, threads that read and write files mostly wait for each other in the
    // file system (on a 16-core machine a Check took longer on all cores than on eight, and a
    // third more processor time). Threads that files leave over go to the parts of each file,
    // which is work in memory alone.
    constexpr unsigned fileThreads = 8;
    const unsigned usable =
        std::min(worldThreads, unsigned(std::max(1, QThread::idealThreadCount())));
    const unsigned threads = std::min(usable, fileThreads);
    const NameIndex shapeIndex = NameIndex::of(Shapes);
    const WorldSettings settings{
        SectionOffset,
        ShapeOffset,
        !inputs.dynamicOnly,
        &Shapes,
        &Transforms,
        &shapeIndex,
        std::max(1u, usable / unsigned(std::max<qsizetype>(1, worldFiles.size())))};
    const QString work = workFolder();
    FileSystem& fs = *fso;

    // Files are read, converted and written on several threads; their log lines and their
    // places in the work folder follow strictly in file order, and a failure stops at its file
    // as the loop one file after the other would.
    const std::function<WorldFileResult(std::size_t)> convert = [&](std::size_t i) {
        WorldFileResult result;
        result.name = worldFiles[qsizetype(i)];
        const std::optional<QString> text = fs.readText(worldFolder + u'\\' + result.name);
        if (!text)
            return result;
        result.read = true;
        const WorldEdit edit = editWorldFile(*text, settings, NL);
        result.outcome = edit.outcome;
        // Joined here, on the worker, so that the thread that commits in order appends a
        // file's lines to the log at once: the log holds the same text, line by line.
        result.logText.reserve(2 * NL.size() + 6 + result.name.size() + edit.log.size());
        result.logText += NL;
        result.logText += u"world\\";
        result.logText += result.name;
        result.logText += NL;
        result.logText += edit.log;
        if (edit.changed) {
            // Beside the work folder rather than in it, so that the work folder changes only as
            // files take their places in it.
            result.staged = fs.stagePieces(MstsPath + u"\\Kelvane"_s,
                                           [&](const std::function<void(QStringView)>& piece) {
                                               edit.edits.forEachPiece(*text, piece);
                                           });
            result.stageFailed = !result.staged;
        }
        return result;
    };
    std::size_t committed = 0;
    const std::function<bool(WorldFileResult&)> commit = [&](WorldFileResult& result) {
        if (!result.read) {
            fail();
            return false;
        }
        Msg_Add(result.logText);
        if (result.outcome == WorldConversion::Outcome::Failed || result.stageFailed) {
            fail();
            return false;
        }
        if (result.staged && !fs.commitStaged(*result.staged, work + u'\\' + result.name)) {
            result.staged.reset();
            fail();
            return false;
        }
        result.staged.reset();
        host_.progress(qsizetype(++committed), worldFiles.size());
        return true;
    };
    const std::function<void(WorldFileResult&)> discard = [&](WorldFileResult& result) {
        if (result.staged)
            fs.discardStaged(*result.staged);
    };
    host_.progress(0, worldFiles.size());
    runInOrder<WorldFileResult>(std::size_t(worldFiles.size()), threads, 64 * threads, convert,
                                commit, discard);
    host_.progress(0, 0);
}

qint32 frmMain::Shape_Id(const QString& name) const {
    return shapeIdOf(Shapes, name);
}

QString frmMain::Transform_Shape(const QString& name) {
    const std::optional<QString> target = transformTargetOf(Transforms, name);
    if (!target)
        return name;
    Msg_Line(u"Transforming "_s + name + u" >> "_s + *target);
    return *target;
}

} // namespace velmar

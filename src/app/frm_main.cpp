/*
 * Drives the main window without being a window: it starts up on an installation, keeps the state
 * of the controls and the log, and answers the user's actions. Start-up settles the root folder,
 * then reads the routes and after them the track shapes, which fill the lists that later actions
 * are tested against. An action checks that its control can be used, stores the new value, tells
 * the host and then runs the matching handler. The check, the update and their work area are built
 * on first use and dropped when another root is picked.
 */
#include "app/frm_main.h"

#include "catalogue/global_track_database.h"
#include "catalogue/install_layout.h"
#include "catalogue/route_list.h"
#include "catalogue/text_rules.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace velmar {

using namespace Qt::StringLiterals;

// Only stores what it is given; nothing is read before Form_Init. The lookup and the remembered
// root may both be null and are tested before use.
frmMain::frmMain(FormHost& host, FileSystemFactory makeFileSystem,
                 std::unique_ptr<InstallLookup> installLookup, unsigned worldThreads,
                 RememberedRoot* remembered)
    : host_(host), makeFileSystem_(std::move(makeFileSystem)),
      installLookup_(std::move(installLookup)), worldThreads_(worldThreads),
      remembered_(remembered) {}

void frmMain::Form_Init() {
    startUpOnce();
    if (!installationMissing_ || !host_.asksForInstallFolder())
        return;
    // The folder picked at an earlier start may have moved: the user sees which one it was.
    if (rootFrom_ == RootFrom::Memory) {
        // The reason is shown only if the remembered folder lacks one of the two marks of an
        // installation. When both are there and reading failed for another cause, the log already
        // tells it.
        if (const QString why = noInstallationIn(MstsPath); !why.isEmpty())
            lineBelowLog(why);
    }
    takePicks(host_.chooseInstallFolder());
}

// False means only that a command is running. A folder that turns out to be no installation still
// gives true, since takePicks reports it in the log and asks again.
bool frmMain::chooseInstallation(const QString& folder) {
    if (busy_)
        return false;
    takePicks(folder);
    return true;
}

bool frmMain::clickChooseInstallation() {
    if (busy_)
        return false;
    if (const std::optional<QString> folder = host_.chooseInstallFolder())
        takePicks(*folder);
    return true;
}

// Repeats until a pick starts up without failure or the user cancels, which arrives as an empty
// optional. A pick that lacks a mark of an installation costs nothing but a log line; one that has
// both replaces the present state, even if reading it fails afterwards.
void frmMain::takePicks(std::optional<QString> folder) {
    while (folder) {
        const QString root = rootFromCommandLine(*folder);
        // A folder that is plainly no installation leaves what the window shows as it is, the
        // report of a failure above all, and only says why.
        const QString why = fso ? noInstallationIn(root) : QString();
        if (why.isEmpty()) {
            // Set before startUpOnce, because Find_Install takes this root ahead of all others.
            picked_ = root;
            resetForStartUp();
            startUpOnce();
            if (!failed_) {
                // Kept only after a start-up that worked, so a bad pick never replaces a
                // remembered root that was good.
                if (remembered_)
                    remembered_->keep(root);
                return;
            }
        } else {
            lineBelowLog(why);
        }
        folder = host_.chooseInstallFolder();
    }
    // Cancelling while an installation is open needs no hint, as the window goes on with it.
    if (failed_) {
        lineBelowLog(u"No folder picked: pick one later with \"Choose installation folder\u2026\" "
                     u"in this log's context menu"_s);
    }
}

// Returns an empty text when both marks are present, otherwise a sentence naming what is absent. A
// root with a routes folder but no track database, for example, is told it has no
// global\tsection.dat. Needs fso to be set.
QString frmMain::noInstallationIn(const QString& root) {
    const InstallLayout layout(root);
    const bool routes = fso->folderExists(layout.routesFolder());
    const bool global = fso->fileExists(layout.globalTrackDatabase());
    if (routes && global)
        return {};
    return u"No MSTS installation in "_s + QDir::toNativeSeparators(root) + u": it has no "_s +
           (routes   ? u"global\\tsection.dat"_s
            : global ? u"routes folder"_s
                     : u"routes folder and no global\\tsection.dat"_s);
}

void frmMain::lineBelowLog(const QString& text) {
    // Closes a last line that is still open, as the report of Init_Failed is, so that the text
    // does not run on behind it.
    if (!log_.text().isEmpty() && !log_.text().endsWith(NL))
        Msg_Add(NL);
    Msg_Line(text);
}

// Puts everything derived from the old root back to its first state and tells the host, so that
// startUpOnce can add to empty lists. The picked root is left alone, as start-up is about to use
// it.
void frmMain::resetForStartUp() {
    failed_ = false;
    installationMissing_ = false;
    MstsPath = u".."_s;
    Shapes.clear();
    Routes.clear();
    routeFolders_.clear();
    ReservedSections = 0;
    ReservedShapes = 0;
    SectionOffset = 0;
    ShapeOffset = 0;
    // These were built on the present *fso, which startUpOnce replaces, and on the old root. The
    // pass and the update were also given the work area, so they go before it.
    checkPass_.reset();
    routeUpdate_.reset();
    workArea_.reset();
    // The name chosen for the log has nothing to do with the root and outlives the change.
    const QString saveFileName = controls_.saveFileName;
    controls_ = FormControls();
    controls_.saveFileName = saveFileName;
    for (int id = 0; id < controlCount; ++id)
        host_.enabledChanged(ControlId(id), controls_.isEnabled(ControlId(id)));
    host_.listsChanged();
    host_.valueChanged(ControlId::optDynamic0);
    for (int row = 0; row < transformRows; ++row)
        host_.valueChanged(txtTrack(row));
}

void frmMain::startUpOnce() {
    // Comes first, because even the failure report below joins its lines with NL.
    NL = logLineBreak.toString();
    fso = makeFileSystem_ ? makeFileSystem_() : nullptr;
    if (!fso) {
        Init_Failed(u"Could not load Velmar!"_s);
        return;
    }
    TransformsChanged = false;
    replaceLog(QString());

    if (!Find_Install())
        return;
    // The track database is read only once the routes are through; the first failure has already
    // written its report and disabled the controls.
    if (!Read_Routes() || !Read_Global()) {
        // A root that the user picked is offered again: the pick may have missed by a folder.
        installationMissing_ = failed_ && rootFrom_ != RootFrom::Lookup;
        return;
    }
    Msg_Line(NL + u"Select a route above for check/update"_s);
}

void frmMain::Msg_Add(QStringView text) {
    log_.append(text);
    host_.logAppended(text);
}

// The tail from `start` on is the text plus NL, which holds only because both are appended at the
// end of the log.
void frmMain::Msg_Line(QStringView text) {
    // The watcher of the log sees the line and its break as one append.
    const qsizetype start = log_.text().size();
    log_.append(text);
    log_.append(NL);
    host_.logAppended(QStringView(log_.text()).sliced(start));
}

void frmMain::replaceLog(const QString& text) {
    log_.replace(text);
    host_.logReplaced(log_.text());
}

// Ends a start-up: the report replaces the log and cmdQuit is the one control left enabled. The
// text has no break at its end, so whoever adds a line must add NL first.
void frmMain::Init_Failed(const QString& text) {
    failed_ = true;
    replaceLog(text + NL + u"Velmar needs to run on a computer with MSTS installed!"_s);
    for (int id = 0; id < controlCount; ++id) {
        if (ControlId(id) != ControlId::cmdQuit)
            setEnabled(ControlId(id), false);
    }
}

// Tries the sources in order: the user's pick, the lookup, the remembered root and last the folder
// above. rootFrom_ records which one it was, and startUpOnce uses that to decide whether the user
// may be asked for another folder. Whether the root holds an installation is not tested here.
bool frmMain::Find_Install() {
    MstsPath = u".."_s;
    if (picked_) {
        MstsPath = *picked_;
        rootFrom_ = RootFrom::Pick;
        return true;
    }
    const InstallLookupResult found =
        installLookup_ ? installLookup_->lookup() : InstallLookupResult{};
    // A failed lookup stops start-up; only one that merely finds nothing goes on to the remembered
    // root.
    if (found.outcome == InstallLookupResult::Outcome::Failed) {
        Init_Failed(u"Could not locate your MSTS installation!"_s);
        return false;
    }
    rootFrom_ = RootFrom::Above;
    if (found.outcome == InstallLookupResult::Outcome::Found) {
        MstsPath = found.root;
        rootFrom_ = RootFrom::Lookup;
    } else if (const QString kept = remembered_ ? remembered_->recall() : QString();
               !kept.isEmpty()) {
        MstsPath = kept;
        rootFrom_ = RootFrom::Memory;
    }
    return true;
}

bool frmMain::Read_Routes() {
    Msg_Line(u"Reading installed routes");
    const RouteListing listing = listRoutes(*fso, InstallLayout(MstsPath));
    // Holds every listed folder, including a second route of the same display name, which Routes
    // cannot tell apart from the first.
    routeFolders_ = listing.routes;
    for (const RouteFolder& route : listing.routes) {
        // A display name met before keeps its first folder; the list shows both entries.
        Routes.add(route.displayName, route.folderName);
        controls_.routeEntries.add(route.displayName);
    }
    if (!listing.routes.isEmpty())
        host_.listsChanged();
    for (const QString& file : listing.unreadable)
        Msg_Line(u"Could not read "_s + file);
    if (!listing.complete) {
        Init_Failed(u"Could not read installed routes!"_s);
        return false;
    }
    return true;
}

bool frmMain::Read_Global() {
    // The line stays open so that the version can follow on it; the empty Msg_Line further down
    // closes it.
    Msg_Add(u"Reading global\\tsection.dat");
    // The report replaces the whole log: the file it could not read is named below it.
    const auto failed = [this] {
        // Returns false so that each failing step can end with "return failed()".
        Init_Failed(u"Could not read installed track sections!"_s);
        Msg_Add(NL);
        Msg_Line(u"Could not read global\\tsection.dat");
        return false;
    };
    const std::optional<QString> file =
        fso->readText(InstallLayout(MstsPath).globalTrackDatabase());
    if (!file)
        return failed();
    const QStringView text = trimBlanks(*file);

    const BuildText build = readBuildText(text);
    if (build.failed)
        return failed();
    if (build.text)
        Msg_Add(u" version '"_s + *build.text + u'\'');
    Msg_Line(u"");

    const TrackDatabase database = readTrackDatabase(text);
    // A count the file does not give leaves the member as it was, which is 0 after a reset.
    if (database.reservedSections)
        ReservedSections = *database.reservedSections;
    if (database.reservedShapes)
        ReservedShapes = *database.reservedShapes;
    for (const ShapeEntry& shape : database.shapes)
        Add_Shape(shape.id, shape.fileName);
    if (!database.shapes.isEmpty())
        host_.listsChanged();
    // Judged last, so the shapes read before the fault are in the lists already, though the
    // failure disables the controls that use them.
    if (!database.complete)
        return failed();

    Msg_Line(u"Ids 102 - 105 are duplicates made by Kuju.");
    Msg_Line(numberText(ReservedSections) + u" reserved track sections."_s);
    Msg_Line(numberText(ReservedShapes) + u" reserved track shapes, "_s +
             numberText(double(Shapes.count())) + u" used"_s);
    return true;
}

// The first id of a name stays. If a shape comes with id 5 and again with id 9, the second is
// logged as a duplicate of id 5 and does not enter the target list twice.
void frmMain::Add_Shape(qint32 id, const QString& name) {
    if (!Shapes.add(name, id)) {
        Msg_Line(u"Id "_s + numberText(id) + u" duplicate shape "_s + name + u" same as id "_s +
                 numberText(Shapes.item(name).value_or(0)));
        return;
    }
    controls_.targetEntries.add(name);
}

// Reads the picked text from controls_, so pickRoute stores it before calling. Check and Update
// are available just while a route is picked.
void frmMain::cmbRoutes_Click() {
    const bool picked = !controls_.routeText.isEmpty();
    setEnabled(ControlId::cmdCheck, picked);
    setEnabled(ControlId::cmdUpdate, picked);
}

// Goes by allSections rather than the index, so clickOption must set it first. The frame and its
// rows change together, because isUsable asks for both.
void frmMain::optDynamic_Click(int index) {
    (void)index;
    const bool allSections = controls_.allSections;
    setEnabled(ControlId::Transform, allSections);
    for (int row = 0; row < transformRows; ++row) {
        setEnabled(txtTrack(row), allSections);
        setEnabled(cmbTracks(row), allSections);
    }
}

void frmMain::txtTrack_Change(int index) {
    (void)index;
    TransformsChanged = true;
}

void frmMain::cmbTracks_Click(int index) {
    (void)index;
    TransformsChanged = true;
}

void frmMain::cmdSave_Click() {
    const std::optional<QString> chosen = host_.saveFileName(controls_.saveFileName);
    // A cancelled dialog and an empty name both leave the last name as it was.
    if (!chosen || chosen->isEmpty())
        return;
    // Stored before writing, so that after a failed write the dialog opens with the same name
    // again.
    controls_.saveFileName = *chosen;
    if (!fso || !fso->writeLog(*chosen, log_.text()))
        host_.criticalMessage(u"Could not save the log!"_s);
}

void frmMain::cmdQuit_Click() {
    host_.unload();
}

// False means that nothing changed: the control is disabled or the entry, compared with its letter
// case, is not in the list.
bool frmMain::pickRoute(const QString& entry) {
    if (!controls_.isEnabled(ControlId::cmbRoutes) || !controls_.routeEntries.contains(entry))
        return false;
    controls_.routeText = entry;
    host_.valueChanged(ControlId::cmbRoutes);
    cmbRoutes_Click();
    return true;
}

bool frmMain::clickOption(int index) {
    // The range is tested first, since optDynamic may only be asked for a member that exists.
    if (index < 0 || index > 1 || !controls_.isEnabled(optDynamic(index)))
        return false;
    controls_.allSections = index == 1;
    host_.valueChanged(optDynamic(index));
    optDynamic_Click(index);
    return true;
}

// Takes any text, known or not, and only marks the row when the shape is not in the catalogue. The
// row is tested before it serves as an array index.
bool frmMain::typeSource(int row, const QString& text) {
    if (row < 0 || row >= transformRows || !controls_.isUsable(txtTrack(row)))
        return false;
    controls_.sourceText[std::size_t(row)] = text;
    // Shapes are looked up by transformKey of the text, while sourceText keeps what was typed.
    controls_.sourceUnknown[std::size_t(row)] =
        !text.isEmpty() && !Shapes.contains(transformKey(text));
    host_.valueChanged(txtTrack(row));
    txtTrack_Change(row);
    return true;
}

bool frmMain::pickTarget(int row, const QString& entry) {
    // The list of targets begins with deleteMarker, so that passes as an entry as well as the
    // shape names do.
    if (row < 0 || row >= transformRows || !controls_.isUsable(cmbTracks(row)) ||
        !controls_.targetEntries.contains(entry))
        return false;
    controls_.targetText[std::size_t(row)] = entry;
    host_.valueChanged(cmbTracks(row));
    cmbTracks_Click(row);
    return true;
}

// True says that the button could be pressed, not how the check ended.
bool frmMain::clickCheck() {
    if (!controls_.isEnabled(ControlId::cmdCheck))
        return false;
    cmdCheck_Click();
    return true;
}

bool frmMain::clickUpdate() {
    if (!controls_.isEnabled(ControlId::cmdUpdate))
        return false;
    cmdUpdate_Click();
    return true;
}

// Words the warning for one file or several: 1 gives "1 file of the route was saved", 3 gives "3
// files of the route were saved".
QString changedSinceLine(const RouteUpdate::BackupSet& backup) {
    return QString::number(backup.changedSince) +
           (backup.changedSince == 1 ? u" file of the route was"_s
                                     : u" files of the route were"_s) +
           u" saved after its last Update, and would lose what changed since."_s;
}

bool frmMain::pickedRouteHasBackup() {
    // These tests come before routeUpdate(), which builds on *fso and on what start-up has read.
    if (busy_ || !controls_.isEnabled(ControlId::cmdUpdate) || controls_.routeText.isEmpty())
        return false;
    const std::optional<QString> folder = routeFolderOf(controls_.routeText);
    return folder && routeUpdate().hasBackup(*folder);
}

// False only when there is nothing to restore or a command is running; a user who answers Cancel
// still gets true, because the action was carried out as far as they wanted.
bool frmMain::clickRestore() {
    if (!pickedRouteHasBackup())
        return false;
    const QString route = controls_.routeText;
    // Can be dereferenced, as pickedRouteHasBackup has just resolved the same name to one folder.
    const QString folder = *routeFolderOf(route);
    const std::optional<RouteUpdate::BackupSet> backup = routeUpdate().backupOf(folder);
    // A set that holds nothing: the restore says why it puts nothing back.
    if (!backup) {
        restoreBackup(folder, true);
        return true;
    }
    QString question = u"Put back the "_s + QString::number(backup->files) + u" files of "_s +
                       route +
                       (backup->byRestore ? u" that its last restore replaced, from "_s
                                          : u" that its last Update replaced, from "_s) +
                       InstallLayout::backupSetLabel(folder);
    // A time of 0 is left out, as it would show as a date around the start of 1970.
    if (backup->made != 0) {
        question += u", made "_s + QDateTime::fromMSecsSinceEpoch(backup->made)
                                       .toLocalTime()
                                       .toString(u"yyyy-MM-dd HH:mm"_s);
    }
    question += u"? The route's files as they are now are replaced."_s;
    if (backup->changedSince > 0)
        question += u"\n\n"_s + changedSinceLine(*backup);
    if (!host_.question(u"Restore"_s, question))
        return true;
    restoreBackup(folder, true);
    return true;
}

bool frmMain::clickSave() {
    if (!controls_.isEnabled(ControlId::cmdSave))
        return false;
    cmdSave_Click();
    return true;
}

// Has no test of the enabled state, so the program can be ended whatever start-up came to.
bool frmMain::clickQuit() {
    cmdQuit_Click();
    return true;
}

// Gives a folder only when the name fits exactly one route; no match and several matches both give
// nothing.
std::optional<QString> frmMain::routeFolderOf(const QString& name) const {
    const QList<RouteFolder> named = routesNamed(name);
    if (named.size() != 1)
        return std::nullopt;
    return named.front().folderName;
}

// Finds routes by falling strictness: an entry of the route list as written, then a folder name as
// written, then either name without regard to letter case. Only the last step can give several.
// With display names "Alpha" and "ALPHA", "alpha" finds both, unless a folder is called exactly
// that, and routeFolderOf then refuses it.
QList<RouteFolder> frmMain::routesNamed(const QString& name) const {
    if (controls_.routeEntries.contains(name))
        return {RouteFolder{name, Routes.item(name).value_or(QString())}};
    QList<RouteFolder> named;
    for (const RouteFolder& route : listedRoutes()) {
        // An exact folder name outranks looser matches collected so far, so they are dropped.
        if (route.folderName == name)
            return {route};
        if (route.displayName.compare(name, Qt::CaseInsensitive) == 0 ||
            route.folderName.compare(name, Qt::CaseInsensitive) == 0)
            named.append(route);
    }
    return named;
}

QList<RouteFolder> frmMain::listedRoutes() const {
    // Sorted as the route list sorts its entries, so that the two keep one order.
    QList<RouteFolder> routes = routeFolders_;
    // Sorts a copy and leaves routeFolders_ in the order of reading; routes of the same display
    // name keep that order.
    std::stable_sort(routes.begin(), routes.end(), [](const RouteFolder& a, const RouteFolder& b) {
        return a.displayName.compare(b.displayName, Qt::CaseInsensitive) < 0;
    });
    return routes;
}

Installation frmMain::installation() const {
    return {InstallLayout(MstsPath), Routes, Shapes, ReservedSections, ReservedShapes};
}

// Made on first use from the root of that moment and kept until resetForStartUp. It dereferences
// fso, so start-up must have made one.
WorkArea& frmMain::workArea() {
    if (!workArea_)
        workArea_.emplace(*fso, InstallLayout(MstsPath));
    return *workArea_;
}

CheckPass& frmMain::checkPass() {
    // Built once per installation; the pass and the update share the one work area.
    if (!checkPass_)
        checkPass_.emplace(*fso, installation(), workArea(), worldThreads_);
    return *checkPass_;
}

RouteUpdate& frmMain::routeUpdate() {
    if (!routeUpdate_)
        routeUpdate_.emplace(*fso, installation(), workArea());
    return *routeUpdate_;
}

// Changes the state before telling the host, so a host that reads it back sees the new value.
void frmMain::setEnabled(ControlId id, bool enabled) {
    controls_.enabled[std::size_t(id)] = enabled;
    host_.enabledChanged(id, enabled);
}

} // namespace velmar

#pragma once

#include "app/controls.h"
#include "app/form_host.h"
#include "app/message_log.h"
#include "catalogue/file_system.h"
#include "catalogue/installation.h"
#include "catalogue/keyed_collection.h"
#include "catalogue/remembered_root.h"
#include "catalogue/route_list.h"
#include "check/check_pass.h"
#include "check/route_update.h"
#include "check/work_area.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmar {

// The main window's logic: its state fields, its controls' state, the message log and the
// handlers of its events, without any widget. The Qt window and velmar-cli both drive it, one
// call per event, and show what it reports through FormHost. The work of a check pass and of an
// update is done by the services of check/; the form gives them its inputs and turns what they
// return into its log, its failure report and its message boxes.
// The warning of a restore that would replace edits made since the Update.
QString changedSinceLine(const RouteUpdate::BackupSet& backup);

class frmMain {
public:
    using FileSystemFactory = std::function<std::unique_ptr<FileSystem>()>;

    // `worldThreads` world files are converted at once, 0 for as many as the process may run on;
    // the file system service must allow that many threads. With `remembered`, a root the user
    // picks is kept there once it starts up, and what it holds is the root where the lookup
    // finds none.
    frmMain(FormHost& host, FileSystemFactory makeFileSystem,
            std::unique_ptr<InstallLookup> installLookup, unsigned worldThreads = 0,
            RememberedRoot* remembered = nullptr);
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // Start-up: runs once, right after the window is shown. When it finds no installation the
    // host may name a folder, and start-up runs again with it as the simulator root.
    void Form_Init();
    // The user names `folder` as the simulator root, by dropping it on the window or in the
    // folder dialog: start-up runs again on it. A folder that holds no installation is said so
    // in the log, and the host is asked for another. False, with nothing done, while a command
    // runs.
    bool chooseInstallation(const QString& folder);
    // "Choose installation folder…": the host asks for the folder first; nothing happens when
    // that is cancelled.
    bool clickChooseInstallation();

    void Msg_Add(QStringView text);
    void Msg_Line(QStringView text);
    void Init_Failed(const QString& text);

    // Event handlers.
    void cmbRoutes_Click();
    void cmdCheck_Click();
    void cmdUpdate_Click();
    void optDynamic_Click(int index);
    void txtTrack_Change(int index);
    void cmbTracks_Click(int index);
    void cmdSave_Click();
    void cmdQuit_Click();

    // What the user does: set the control's value, then run its handler. False, with nothing
    // done, when the control cannot be used (disabled, or an entry the list does not hold).
    bool pickRoute(const QString& entry);
    bool clickOption(int index);
    bool typeSource(int row, const QString& text);
    bool pickTarget(int row, const QString& entry);
    bool clickCheck();
    bool clickUpdate();
    // Puts back the backup of the route in `folder` that the last Update left, as the restore
    // action of velmar-cli asks.
    // When route files changed since that Update, it asks first, unless `confirmed` says that
    // the user was asked already.
    void restoreBackup(const QString& folder, bool confirmed = false);
    // Whether the picked route has a backup that a restore could put back, while no command runs.
    bool pickedRouteHasBackup();
    // Asks, naming the route, its backup's files and when it was made, and then restores it as
    // restoreBackup does. False, with nothing done, when the picked route has no backup.
    bool clickRestore();
    // The folder of the route that `name` names, as routesNamed finds it: nothing when it names
    // none or several.
    std::optional<QString> routeFolderOf(const QString& name) const;
    // The routes that a script's `name` names: the one whose entry of the route list, or else
    // whose folder, is spelled so, and else every route whose entry or folder is `name` in
    // other letter case. One route is the route meant; none or several are the user's to sort
    // out.
    QList<RouteFolder> routesNamed(const QString& name) const;
    // Every route that start-up listed, in the order of the route list's entries: a display
    // name that repeats has an entry for each of its folders.
    QList<RouteFolder> listedRoutes() const;
    bool clickSave();
    bool clickQuit();

    // True while a command runs: the window holds its inputs back meanwhile.
    bool busy() const { return busy_; }

    const QString& log() const { return log_.text(); }
    // A failure report has been made; only Quit still works.
    bool failed() const { return failed_; }
    const FormControls& controls() const { return controls_; }
    // The simulator root in use: what the lookup found or the user picked, now or at an earlier
    // start; ".." when nothing named one.
    const QString& mstsPath() const { return MstsPath; }
    // Start-up failed where nothing named an installation (or the folder the user picked, now or
    // at an earlier start, holds none): the user has not been told where Velmar looked.
    bool installationMissing() const { return installationMissing_; }

private:
    void startUpOnce();
    // Start-up on each folder the user names, asked for again while it finds no installation,
    // until one starts up or the user cancels.
    void takePicks(std::optional<QString> folder);
    // Why `root` is no installation, in one line; empty when it holds what start-up reads first.
    QString noInstallationIn(const QString& root);
    // A line below the log, which after a failure report does not end in a line break.
    void lineBelowLog(const QString& text);
    // Back to the first states, for a start-up run again with another root.
    void resetForStartUp();
    bool Find_Install();
    bool Read_Routes();
    bool Read_Global();
    void Add_Shape(qint32 id, const QString& name);
    // The check pass, with the inputs the controls hold now.
    PassInputs passInputs() const;
    PassResult::Failure Do_Check();
    // Update's question, with what the Update of `route` will do under it.
    QString updateQuestion(const QString& route);
    // How a command that writes into the installation ended: Reported when its work has said
    // all there is to say.
    enum class Ending { Done, Failed, Reported };
    // What every command that writes into the installation does around its work: the pointer
    // busy and the log begun with `heading` while `work` runs, holding the lock that keeps a
    // second Velmar out, with the work area settled and the notes it set aside told right after
    // the heading. Failed then shows `problem`, Done beeps.
    void whileWriting(const QString& heading, const QString& problem,
                      const std::function<Ending()>& work);

    void setEnabled(ControlId id, bool enabled);
    void replaceLog(const QString& text);
    Installation installation() const;
    // The services below the form, made at their first use: start-up has then read the
    // installation, which they only read. The pass and Update share the one work area.
    WorkArea& workArea();
    CheckPass& checkPass();
    RouteUpdate& routeUpdate();

    // State fields.
    std::unique_ptr<FileSystem> fso;
    QString MstsPath = QStringLiteral("..");
    QString NL;
    KeyedCollection<qint32> Shapes;
    bool TransformsChanged = false;
    KeyedCollection<QString> Routes;
    QList<RouteFolder> routeFolders_; // as start-up listed them, also those of a repeated name
    qint32 ReservedSections = 0;
    qint32 ReservedShapes = 0;
    qint32 SectionOffset = 0;
    qint32 ShapeOffset = 0;

    FormHost& host_;
    FileSystemFactory makeFileSystem_;
    std::unique_ptr<InstallLookup> installLookup_;
    unsigned worldThreads_;
    RememberedRoot* remembered_;
    MessageLog log_;
    FormControls controls_;
    bool failed_ = false;
    // Where the simulator root in use came from.
    enum class RootFrom {
        Lookup, // the registry, a Wine prefix, --msts-root
        Pick,   // the user, in this run
        Memory, // the user, at an earlier start
        Above,  // nothing: the folder above
    };
    RootFrom rootFrom_ = RootFrom::Above;
    std::optional<QString> picked_;
    bool installationMissing_ = false;
    bool busy_ = false;
    std::optional<WorkArea> workArea_;
    std::optional<CheckPass> checkPass_;
    std::optional<RouteUpdate> routeUpdate_;
};

} // namespace velmar

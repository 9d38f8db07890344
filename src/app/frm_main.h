#pragma once

#include "app/controls.h"
#include "app/form_host.h"
#include "app/message_log.h"
#include "catalogue/file_system.h"
#include "catalogue/installation.h"
#include "catalogue/keyed_collection.h"

#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace velmar {

// The main window's logic: its state fields, its controls' state, the message log and the
// handlers of its events, without any widget. The Qt window and velmar-cli both drive it, one
// call per event, and show what it reports through FormHost.
class frmMain {
public:
    using FileSystemFactory = std::function<std::unique_ptr<FileSystem>()>;

    frmMain(FormHost& host, FileSystemFactory makeFileSystem,
            std::unique_ptr<InstallLookup> installLookup);

    // Start-up: runs once, right after the window is shown.
    void Form_Init();

    void Msg_Add(QStringView text);
    void Msg_Line(QStringView text);
    void Init_Failed(const QString& text);

    bool Find_Install();
    bool Read_Routes();
    bool Read_Global();
    void Add_Shape(qint32 id, const QString& name);

    // The check pass and the conversions it runs. Do_Check returns true when the pass failed.
    bool Do_Check();
    void Check_Local();
    void Check_World();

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
    bool clickSave();
    bool clickQuit();

    // What a check pass works on, taken once when it starts.
    struct PassInputs {
        QString route;
        bool dynamicOnly = true;
        std::array<QString, transformRows> sourceText;
        std::array<QString, transformRows> targetText;
    };
    // The inputs of the pass that runs, or what the controls hold now outside a pass.
    PassInputs passInputs() const;
    // True while a command runs: the window holds its inputs back meanwhile.
    bool busy() const { return busy_; }

    const QString& log() const { return log_.text(); }
    // A failure report has been made; only Quit still works.
    bool failed() const { return failed_; }
    const FormControls& controls() const { return controls_; }

    // State fields.
    std::unique_ptr<FileSystem> fso;
    QString MstsPath = QStringLiteral("..");
    QString NL;
    QString LastRoute;
    bool LastDynamicOnly = false;
    KeyedCollection<qint32> Shapes;
    KeyedCollection<QString> Transforms;
    bool TransformsChanged = false;
    KeyedCollection<QString> Routes;
    qint32 ReservedSections = 0;
    qint32 ReservedShapes = 0;
    qint32 SectionOffset = 0;
    qint32 ShapeOffset = 0;

    // How many threads convert world files; the file system service must allow that many.
    unsigned worldThreads = std::max(1u, std::thread::hardware_concurrency());

private:
    void setEnabled(ControlId id, bool enabled);
    void replaceLog(const QString& text);
    QString workFolder() const;
    bool prepareWorkFolder();
    bool buildTransforms(const PassInputs& inputs);
    bool moveWorkFolderIntoRoute(const QString& route, const QStringList& files);
    QString pendingUpdateNote() const;
    // The route folder of an update that was cut short, when its files still wait.
    std::optional<QString> pendingUpdate();

    FormHost& host_;
    FileSystemFactory makeFileSystem_;
    std::unique_ptr<InstallLookup> installLookup_;
    MessageLog log_;
    FormControls controls_;
    bool failed_ = false;
    int failureReports_ = 0;
    std::optional<PassInputs> pass_;
    bool busy_ = false;
};

} // namespace velmar

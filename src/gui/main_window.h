#pragma once

#include "app/form_host.h"
#include "app/frm_main.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStringListModel;
class QTimer;

namespace velmar {

class LogView;

// The modal boxes of the window, apart so that tests can answer them.
class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;
    virtual void critical(QWidget* parent, const QString& text) = 0;
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& lastName) = 0;
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // The simulator folder, when start-up found none; nothing when cancelled.
    virtual std::optional<QString> installFolder(QWidget* parent) = 0;
    virtual void about(QWidget* parent, const QString& text) = 0;
    // The platform's file manager on a folder; false when none answered.
    virtual bool openFolder(const QString& nativeFolder) = 0;
};

// Velmar's icon in the sizes that menus, title bars and task bars take; empty in a build made
// without the icon.
QIcon applicationIcon();

// Qt's message box and file dialog.
std::unique_ptr<WindowDialogs> makeQtDialogs();

// The Qt window: a binding of widgets to frmMain. It turns widget signals into the logic's
// events and shows what the logic reports; it decides nothing itself.
class MainWindow final : public QWidget, public FormHost {
    Q_OBJECT

public:
    // A root the user picks is kept in `remembered`, when there is one; Velmar's own window
    // keeps it in the user's settings.
    MainWindow(frmMain::FileSystemFactory makeFileSystem,
               std::unique_ptr<InstallLookup> installLookup,
               std::unique_ptr<WindowDialogs> dialogs = makeQtDialogs(),
               std::unique_ptr<RememberedRoot> remembered = nullptr);
    ~MainWindow() override;

    // What the credits line says when the close box is pressed while a command runs.
    static const QString closeWaitsNote;
    // What it says when no file manager opened the work folder.
    static const QString noFileManagerNote;

    frmMain& form() { return form_; }
    // For a window driven from the command line: Update's question is answered OK.
    void answerQuestionsYes() { answerYes_ = true; }
    // The next save dialog is answered by `answer` (nothing: cancelled) instead of the user.
    void answerNextSave(std::optional<QString> answer) { scriptedSave_ = std::move(answer); }
    // Form_Init, with the user's input held back until the route list and the catalogue are
    // read.
    void startUp();

    // FormHost
    void logAppended(QStringView appended) override;
    void logReplaced(const QString& text) override;
    void enabledChanged(ControlId id, bool enabled) override;
    void listsChanged() override;
    void valueChanged(ControlId id) override;
    void criticalMessage(const QString& text) override;
    std::optional<QString> saveFileName(const QString& lastName) override;
    bool question(const QString& title, const QString& text) override;
    std::optional<QString> chooseInstallFolder() override;
    bool asksForInstallFolder() const override { return true; }
    void setBusy(bool busy) override;
    void progress(ProgressStep step, qsizetype done, qsizetype total) override;
    void runWork(const std::function<void()>& work) override;
    void beep() override;
    void unload() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A folder dropped on the window is taken as the simulator root.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The widget of a control the logic knows, named as the logic names it.
    void bind(ControlId id, QWidget* w);
    QWidget* widget(ControlId id) const;
    void processPendingEvents();
    // Start-up, or a start-up run again on a root the user names: the user's input waits until
    // it is done, and the focus then comes to the route list.
    void whileStartingUp(const std::function<void()>& run);
    void chooseInstallation();
    // Not while a command runs, start-up runs or a box is open.
    bool takesPicksNow() const;
    // The folder a drag carries, when it carries one folder of this computer and the window can
    // take it now.
    std::optional<QString> droppableFolder(const QDropEvent* event) const;
    void flushLog();
    // The work of a command runs on a thread of its own; what it tells the window is taken to
    // the window's thread. A call that changes what the window shows at once waits there for
    // its turn; lines of the log and counts of progress are handed over in batches instead.
    bool onWorkThread() const;
    void onWindowThread(const std::function<void()>& call);
    void takeFromWork();
    void showAppended(QStringView appended);
    void showProgress(ProgressStep step, qsizetype done, qsizetype total);
    void showPicked(QComboBox* box, const QString& text);
    bool captionsFit() const;
    void fitFontToLayout();
    void showCredits();
    void openWorkFolder();
    // A note in the credits line, for a while.
    void showNote(const QString& note);
    // The log's menu offers the work folder once it exists, and the restore of the picked
    // route's last Update while it has a backup.
    void refreshLogMenu();
    void showAbout();

    std::unique_ptr<WindowDialogs> dialogs_;
    std::unique_ptr<RememberedRoot> remembered_;
    frmMain form_;
    bool startingUp_ = false;
    bool answerYes_ = false;
    std::optional<std::optional<QString>> scriptedSave_;
    static constexpr int logBatchMilliseconds = 40;
    QString unshownLog_;
    QElapsedTimer sinceShown_;
    static constexpr int progressMilliseconds = 100;
    QElapsedTimer sinceProgress_;
    QPointer<QWidget> focusBeforeCommand_;
    QTimer* logTail_;
    std::mutex fromWorkMutex_;
    QString logFromWork_;
    struct Progress {
        ProgressStep step;
        qsizetype done;
        qsizetype total;
    };
    std::optional<Progress> progressFromWork_;
    bool handOverQueued_ = false;
    // The close box was pressed while a command runs, or no file manager answered: the credits
    // line says so for a while before it shows the progress or the credits again.
    static constexpr int noteMilliseconds = 3000;
    QElapsedTimer sinceNote_;
    QTimer* noteEnds_;

    std::array<QWidget*, controlCount> widgets_{};
    QLabel* label1_;
    QComboBox* cmbRoutes_;
    std::array<QRadioButton*, 2> optDynamic_;
    QButtonGroup* optionGroup_;
    QGroupBox* transform_;
    std::array<QLineEdit*, transformRows> txtTrack_;
    // Shown in a source box whose text names no shape of the catalogue.
    std::array<QAction*, transformRows> unknownSource_;
    QAction* openWork_ = nullptr;
    QAction* restore_ = nullptr;
    QAction* chooseRoot_ = nullptr;
    std::array<QLabel*, transformRows> arrows_;
    std::array<QComboBox*, transformRows> cmbTracks_;
    QStringListModel* routeModel_;
    QStringListModel* targetModel_; // shared: the five lists always hold the same entries
    LogView* txtMessages_;
    QPushButton* cmdCheck_;
    QPushButton* cmdUpdate_;
    QPushButton* cmdSave_;
    QPushButton* cmdQuit_;
    QLabel* label2_;
    QString credits_;
    QString shownCredits_; // with the simulator root, once start-up has run
};

} // namespace velmar

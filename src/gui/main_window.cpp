#include "gui/main_window.h"

#include "app/version.h"
#include "catalogue/install_layout.h"
#include "catalogue/local_file_system.h"
#include "gui/log_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Every control's place and size is given in twips, a 1440th of an inch; at the usual 96 dots
// per inch a pixel is 15 twips, and Qt scales logical pixels for other densities.
constexpr int px(int twips) {
    return twips / 15;
}

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

// Some styles open a drop-down list as tall as it needs, which with thousands of shapes is the
// height of the screen; this keeps every list to its number of visible rows.
class BoundedListStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The route list's entries carry their whole name as a tooltip: a long one is cut off.
class RouteListModel final : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        return QStringListModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
    }
};

constexpr int visibleListRows = 16;

} // namespace

const QString MainWindow::closeWaitsNote = u"Please wait: the command is finishing"_s;
const QString MainWindow::noFileManagerNote = u"No file manager opened Kelvane\\tmp"_s;

namespace {

class QtDialogs final : public WindowDialogs {
public:
    void critical(QWidget* parent, const QString& text) override {
        QMessageBox::critical(parent, u"Velmar"_s, text, QMessageBox::Ok);
    }
    std::optional<QString> saveFileName(QWidget* parent, const QString& lastName) override {
        const QString chosen = QFileDialog::getSaveFileName(parent, QString(), lastName);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
    bool question(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                        parent);
        box.setDefaultButton(QMessageBox::Ok);
        return box.exec() == QMessageBox::Ok;
    }
    std::optional<QString> installFolder(QWidget* parent) override {
        const QString chosen = QFileDialog::getExistingDirectory(
            parent, u"Velmar: the folder of Microsoft Train Simulator"_s, QDir::homePath());
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
    void about(QWidget* parent, const QString& text) override {
        QMessageBox::about(parent, u"About Velmar"_s, text);
    }
    bool openFolder(const QString& nativeFolder) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(nativeFolder));
    }
};

} // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = u":/velmar/icon-%1.png"_s.arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

std::unique_ptr<WindowDialogs> makeQtDialogs() {
    return std::make_unique<QtDialogs>();
}

MainWindow::MainWindow(frmMain::FileSystemFactory makeFileSystem,
                       std::unique_ptr<InstallLookup> installLookup,
                       std::unique_ptr<WindowDialogs> dialogs,
                       std::unique_ptr<RememberedRoot> remembered)
    : dialogs_(std::move(dialogs)), remembered_(std::move(remembered)),
      form_(*this, std::move(makeFileSystem), std::move(installLookup), 0, remembered_.get()) {
    setWindowTitle(u"Velmar"_s);
    setWindowIcon(applicationIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(5745), px(6600));

    label1_ = new QLabel(u"Select route:"_s, this);
    place(label1_, 600, 150, 1095, 255);

    routeModel_ = new RouteListModel(this);
    cmbRoutes_ = new QComboBox(this);
    bind(ControlId::cmbRoutes, cmbRoutes_);
    cmbRoutes_->setModel(routeModel_);
    place(cmbRoutes_, 1680, 120, 3255, 315);
    label1_->setBuddy(cmbRoutes_);

    optionGroup_ = new QButtonGroup(this);
    const std::array<QString, 2> optionCaptions{u"Check dynamic track only"_s,
                                                u"Check all track sections"_s};
    const std::array<int, 2> optionLeft{600, 3000};
    for (int i = 0; i < 2; ++i) {
        optDynamic_[i] = new QRadioButton(optionCaptions[i], this);
        bind(optDynamic(i), optDynamic_[i]);
        place(optDynamic_[i], optionLeft[i], 480, 3015, 255);
        optionGroup_->addButton(optDynamic_[i], i);
    }
    optDynamic_[0]->setChecked(true);

    transform_ = new QGroupBox(u"Transform shape"_s, this);
    bind(ControlId::Transform, transform_);
    place(transform_, 120, 840, 5535, 2055);
    targetModel_ = new QStringListModel(form_.controls().targetEntries.entries(), this);
    auto* listStyle = new BoundedListStyle;
    listStyle->setParent(this);

    for (int row = 0; row < transformRows; ++row) {
        txtTrack_[row] = new QLineEdit(transform_);
        bind(txtTrack(row), txtTrack_[row]);
        // A row has no caption of its own to read out: its controls are named as the command
        // line names them.
        txtTrack_[row]->setAccessibleName(controlCaption(txtTrack(row)));
        // The source boxes offer the catalogue's names as they are typed, in any letter case.
        auto* shapeNames = new QCompleter(targetModel_, txtTrack_[row]);
        shapeNames->setCaseSensitivity(Qt::CaseInsensitive);
        shapeNames->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        shapeNames->setMaxVisibleItems(visibleListRows);
        txtTrack_[row]->setCompleter(shapeNames);
        unknownSource_[row] = txtTrack_[row]->addAction(
            style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
        unknownSource_[row]->setToolTip(u"Matches no shape of global\\tsection.dat"_s);
        unknownSource_[row]->setVisible(false);
        place(txtTrack_[row], 120, 240 + 360 * row, 2415, 315);
        arrows_[row] = new QLabel(u">>"_s, transform_);
        arrows_[row]->setObjectName(u"Label"_s + QString::number(row + 3));
        place(arrows_[row], 2640, 270 + 360 * row, 255, 255);
        cmbTracks_[row] = new QComboBox(transform_);
        bind(cmbTracks(row), cmbTracks_[row]);
        cmbTracks_[row]->setAccessibleName(controlCaption(cmbTracks(row)));
        cmbTracks_[row]->setModel(targetModel_);
        cmbTracks_[row]->setStyle(listStyle);
        cmbTracks_[row]->setMaxVisibleItems(visibleListRows);
        cmbTracks_[row]->setCurrentIndex(-1);
        place(cmbTracks_[row], 3000, 240 + 360 * row, 2415, 315);
    }

    txtMessages_ = new LogView(this);
    txtMessages_->setObjectName(u"txtMessages"_s);
    txtMessages_->setAccessibleName(u"Message log"_s);
    place(txtMessages_, 120, 3000, 5535, 2655);
    openWork_ = new QAction(u"&Open work folder"_s, txtMessages_);
    openWork_->setEnabled(false);
    connect(openWork_, &QAction::triggered, this, &MainWindow::openWorkFolder);
    restore_ = new QAction(u"&Restore the last Update of this route\u2026"_s, txtMessages_);
    restore_->setEnabled(false);
    connect(restore_, &QAction::triggered, this, [this] { form_.clickRestore(); });
    chooseRoot_ = new QAction(u"Choose &installation folder\u2026"_s, txtMessages_);
    connect(chooseRoot_, &QAction::triggered, this, &MainWindow::chooseInstallation);
    auto* about = new QAction(u"A&bout Velmar"_s, txtMessages_);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    txtMessages_->addActions({openWork_, restore_, chooseRoot_, about});
    // What is on the disk may have changed since a command last looked, by another Velmar too.
    connect(txtMessages_, &LogView::menuOpening, this, &MainWindow::refreshLogMenu);
    logTail_ = new QTimer(this);
    logTail_->setSingleShot(true);
    connect(logTail_, &QTimer::timeout, this, &MainWindow::flushLog);

    auto button = [this](const QString& caption, ControlId id, int left) {
        auto* b = new QPushButton(caption, this);
        bind(id, b);
        b->setAutoDefault(false);
        b->installEventFilter(this);
        place(b, left, 5760, 975, 375);
        return b;
    };
    cmdCheck_ = button(u"&Check"_s, ControlId::cmdCheck, 600);
    cmdUpdate_ = button(u"&Update"_s, ControlId::cmdUpdate, 1800);
    cmdSave_ = button(u"&Save"_s, ControlId::cmdSave, 3000);
    cmdQuit_ = button(u"&Quit"_s, ControlId::cmdQuit, 4200);

    credits_ =
        u"Velmar "_s + QLatin1StringView(versionText) + u" \u2014 renumbers route track for MSTS"_s;
    label2_ = new QLabel(credits_, this);
    label2_->setObjectName(u"Label2"_s);
    place(label2_, 120, 6240, 5535, 255);
    noteEnds_ = new QTimer(this);
    noteEnds_->setSingleShot(true);
    connect(noteEnds_, &QTimer::timeout, this, [this] {
        // While a command runs, its next count takes the line back.
        if (!form_.busy())
            label2_->setText(shownCredits_.isEmpty() ? credits_ : shownCredits_);
    });

    // Tab goes down the form: the route list, the options, each row's source and then its
    // target, the buttons from left to right; the log comes last.
    QList<QWidget*> order{cmbRoutes_, optDynamic_[0], optDynamic_[1]};
    for (int row = 0; row < transformRows; ++row)
        order << txtTrack_[row] << cmbTracks_[row];
    order << cmdCheck_ << cmdUpdate_ << cmdSave_ << cmdQuit_ << txtMessages_;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    for (int id = 0; id < controlCount; ++id)
        widget(ControlId(id))->setEnabled(form_.controls().isEnabled(ControlId(id)));
    // The captions are fitted to the layout; the log is read at length, in the system's size.
    QFont systemFont = font();
    // Marked as the log's own, so that the fitted size of the window does not reach it.
    systemFont.setPointSizeF(systemFont.pointSizeF());
    systemFont.setFamilies(systemFont.families());
    fitFontToLayout();
    txtMessages_->setFont(systemFont);

    connect(cmbRoutes_, &QComboBox::activated, this,
            [this](int index) { form_.pickRoute(routeModel_->index(index).data().toString()); });
    connect(optionGroup_, &QButtonGroup::idClicked, this,
            [this](int index) { form_.clickOption(index); });
    for (int row = 0; row < transformRows; ++row) {
        connect(txtTrack_[row], &QLineEdit::textChanged, this,
                [this, row](const QString& text) { form_.typeSource(row, text); });
        connect(cmbTracks_[row], &QComboBox::activated, this, [this, row](int index) {
            form_.pickTarget(row, targetModel_->index(index).data().toString());
        });
    }
    connect(cmdCheck_, &QPushButton::clicked, this, [this] { form_.clickCheck(); });
    connect(cmdUpdate_, &QPushButton::clicked, this, [this] { form_.clickUpdate(); });
    connect(cmdSave_, &QPushButton::clicked, this, [this] { form_.clickSave(); });
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { form_.clickQuit(); });

    // A folder dropped on the source boxes is meant for the window as well, not as their text.
    setAcceptDrops(true);
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::startUp() {
    whileStartingUp([this] { form_.Form_Init(); });
}

void MainWindow::whileStartingUp(const std::function<void()>& run) {
    startingUp_ = true;
    chooseRoot_->setEnabled(false);
    run();
    startingUp_ = false;
    chooseRoot_->setEnabled(true);
    flushLog();
    showCredits();
    refreshLogMenu();
    // A failure report leaves Quit the only button that takes the focus, where Enter would end
    // Velmar: the log takes it then.
    QWidget* focus = cmbRoutes_->isEnabled() ? static_cast<QWidget*>(cmbRoutes_) : txtMessages_;
    focus->setFocus(Qt::OtherFocusReason);
}

void MainWindow::chooseInstallation() {
    if (!takesPicksNow())
        return;
    whileStartingUp([this] { form_.clickChooseInstallation(); });
}

namespace {

// The one folder of this computer that a drag carries.
std::optional<QString> folderIn(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    const QString folder = urls.first().toLocalFile();
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

} // namespace

bool MainWindow::takesPicksNow() const {
    // A box that is open waits in its own event loop inside a handler of the form, which a
    // start-up run again would pull the form from under.
    return !form_.busy() && !startingUp_ && !QApplication::activeModalWidget();
}

std::optional<QString> MainWindow::droppableFolder(const QDropEvent* event) const {
    if (!takesPicksNow())
        return std::nullopt;
    return folderIn(event->mimeData());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (droppableFolder(event))
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (droppableFolder(event))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> folder = droppableFolder(event);
    if (!folder)
        return;
    event->acceptProposedAction();
    // The drag ends first: the source waits for the drop to return, and the start-up on the
    // folder may ask for another one.
    QTimer::singleShot(0, this, [this, folder = *folder] {
        if (takesPicksNow())
            whileStartingUp([&] { form_.chooseInstallation(folder); });
    });
}

void MainWindow::showCredits() {
    // After start-up the credits line says which simulator Velmar works on; the path is as
    // long as it is, so the line shows what fits and the tooltip the whole of it.
    QString root = form_.mstsPath();
    if (root == u".."_s)
        root = QDir::cleanPath(QDir::current().absoluteFilePath(root));
    // In place of the description, which the tooltip keeps: the line as a whole fits.
    const QString line = u"Velmar "_s + QLatin1StringView(versionText) + u" \u2014 MSTS: "_s;
    const QFontMetrics metrics(label2_->font());
    const int room = label2_->width() - metrics.horizontalAdvance(line);
    root = QDir::toNativeSeparators(root);
    label2_->setText(line + metrics.elidedText(root, Qt::ElideMiddle, std::max(room, 0)));
    label2_->setToolTip(credits_ + u"\nMSTS: "_s + root);
    shownCredits_ = label2_->text();
}

std::optional<QString> MainWindow::chooseInstallFolder() {
    if (onWorkThread()) {
        std::optional<QString> chosen;
        onWindowThread([&] { chosen = chooseInstallFolder(); });
        return chosen;
    }
    flushLog();
    processPendingEvents();
    return dialogs_->installFolder(this);
}

void MainWindow::openWorkFolder() {
    if (!dialogs_->openFolder(nativePath(InstallLayout(form_.mstsPath()).workFolder())))
        showNote(noFileManagerNote);
}

void MainWindow::showNote(const QString& note) {
    label2_->setText(note);
    sinceNote_.start();
    noteEnds_->start(noteMilliseconds);
}

void MainWindow::showAbout() {
    dialogs_->about(this,
                    u"<p><b>Velmar "_s + QLatin1StringView(versionText) +
                        u"</b></p><p>Renumbers the track of Microsoft Train Simulator routes "
                        u"against the global track database.</p><p>Free software under the GNU "
                        u"General Public License, version 3 or (at your option) any later "
                        u"version; it comes with no warranty.</p><p>Built with Qt "_s +
                        QLatin1StringView(QT_VERSION_STR) + u", running on Qt "_s +
                        QLatin1StringView(qVersion()) + u".</p>"_s);
}

bool MainWindow::onWorkThread() const {
    return QThread::currentThread() != thread();
}

void MainWindow::onWindowThread(const std::function<void()>& call) {
    // Behind what the work has handed over before, which is queued ahead of it.
    QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void MainWindow::runWork(const std::function<void()>& work) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr thrown;
    const auto run = [&] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    };
    std::thread worker;
    try {
        worker = std::thread(run);
    } catch (const std::system_error&) {
        // No thread to be had: the work runs here, and lets events run from its log lines and
        // its progress as it did before it had a thread.
        work();
        return;
    }
    while (!finished) {
        loop.exec();
        // Asked to quit meanwhile: the work must end all the same, and may need the window.
        if (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    takeFromWork();
    // Where it would have gone had the work run here.
    if (thrown)
        std::rethrow_exception(thrown);
}

void MainWindow::takeFromWork() {
    QString appended;
    std::optional<Progress> shown;
    {
        const std::lock_guard lock(fromWorkMutex_);
        appended.swap(logFromWork_);
        shown.swap(progressFromWork_);
        handOverQueued_ = false;
    }
    if (!appended.isEmpty())
        showAppended(appended);
    if (shown)
        showProgress(shown->step, shown->done, shown->total);
}

void MainWindow::logAppended(QStringView appended) {
    if (onWorkThread()) {
        const std::lock_guard lock(fromWorkMutex_);
        logFromWork_ += appended;
        if (!std::exchange(handOverQueued_, true))
            QMetaObject::invokeMethod(this, &MainWindow::takeFromWork, Qt::QueuedConnection);
        return;
    }
    unshownLog_ += appended;
    if (!startingUp_ && !form_.busy()) {
        flushLog();
        return;
    }
    if (!sinceShown_.isValid() || sinceShown_.elapsed() >= logBatchMilliseconds) {
        flushLog();
        processPendingEvents();
    }
}

void MainWindow::showAppended(QStringView appended) {
    // A check of a large route logs thousands of lines. Showing and repainting each one would
    // cost more than the check itself, so the lines are shown in batches, a few dozen times a
    // second; the last of a batch shows when no other line follows it soon.
    unshownLog_ += appended;
    if (!sinceShown_.isValid() || sinceShown_.elapsed() >= logBatchMilliseconds)
        flushLog();
    else if (!logTail_->isActive())
        logTail_->start(logBatchMilliseconds - int(sinceShown_.elapsed()));
}

void MainWindow::logReplaced(const QString& text) {
    if (onWorkThread())
        return onWindowThread([&] { logReplaced(text); });
    unshownLog_.clear();
    txtMessages_->setText(text);
    sinceShown_.start();
}

void MainWindow::flushLog() {
    logTail_->stop();
    if (!unshownLog_.isEmpty()) {
        txtMessages_->append(unshownLog_);
        unshownLog_.clear();
    }
    sinceShown_.start();
}

void MainWindow::enabledChanged(ControlId id, bool enabled) {
    if (onWorkThread())
        return onWindowThread([&] { enabledChanged(id, enabled); });
    // A failure report during a command takes effect when the command gives the inputs back.
    if (!form_.busy()) {
        widget(id)->setEnabled(enabled);
        if (id == ControlId::cmdUpdate)
            refreshLogMenu();
    }
}

void MainWindow::refreshLogMenu() {
    // Until the first Check there is nothing to look at, and the file manager would say so
    // less clearly.
    openWork_->setEnabled(
        QFileInfo(nativePath(InstallLayout(form_.mstsPath()).workFolder())).isDir());
    restore_->setEnabled(form_.pickedRouteHasBackup());
}

void MainWindow::listsChanged() {
    if (onWorkThread())
        return onWindowThread([&] { listsChanged(); });
    routeModel_->setStringList(form_.controls().routeEntries.entries());
    showPicked(cmbRoutes_, form_.controls().routeText);
    targetModel_->setStringList(form_.controls().targetEntries.entries());
    for (int row = 0; row < transformRows; ++row)
        showPicked(cmbTracks_[row], form_.controls().targetText[std::size_t(row)]);
}

void MainWindow::valueChanged(ControlId id) {
    if (onWorkThread())
        return onWindowThread([&] { valueChanged(id); });
    // Shows what the logic holds when the change did not come from the widget itself; the
    // widget's own signals stay quiet, as the event has been handled already.
    const FormControls& c = form_.controls();
    const QSignalBlocker quiet(widget(id));
    const ControlEntry& entry = entryOf(id);
    switch (entry.array) {
    case ControlArray::None:
        if (id == ControlId::cmbRoutes) {
            showPicked(cmbRoutes_, c.routeText);
            refreshLogMenu();
        }
        break;
    case ControlArray::optDynamic:
        optDynamic_[c.allSections ? 1 : 0]->setChecked(true);
        break;
    case ControlArray::txtTrack:
        if (const QString& text = c.sourceText[std::size_t(entry.index)];
            txtTrack_[entry.index]->text() != text)
            txtTrack_[entry.index]->setText(text);
        unknownSource_[entry.index]->setVisible(c.sourceUnknown[std::size_t(entry.index)]);
        break;
    case ControlArray::cmbTracks:
        showPicked(cmbTracks_[entry.index], c.targetText[std::size_t(entry.index)]);
        break;
    }
}

void MainWindow::criticalMessage(const QString& text) {
    if (onWorkThread())
        return onWindowThread([&] { criticalMessage(text); });
    dialogs_->critical(this, text);
}

std::optional<QString> MainWindow::saveFileName(const QString& lastName) {
    if (onWorkThread()) {
        std::optional<QString> chosen;
        onWindowThread([&] { chosen = saveFileName(lastName); });
        return chosen;
    }
    if (scriptedSave_) {
        std::optional<QString> answer = *scriptedSave_;
        scriptedSave_.reset();
        return answer;
    }
    return dialogs_->saveFileName(this, lastName);
}

bool MainWindow::question(const QString& title, const QString& text) {
    if (onWorkThread()) {
        bool answer = false;
        onWindowThread([&] { answer = question(title, text); });
        return answer;
    }
    return answerYes_ || dialogs_->question(this, title, text);
}

void MainWindow::setBusy(bool busy) {
    if (onWorkThread())
        return onWindowThread([&] { setBusy(busy); });
    // While a command runs the window keeps painting and showing the log, but nothing can be
    // started or changed: the pass took its inputs when it began.
    if (busy) {
        // Disabling the controls moves the focus away; it comes back when the command ends. The
        // window's own focus is asked, not the application's: Update's question has just closed,
        // and the window may not have been given the focus back yet.
        focusBeforeCommand_ = focusWidget();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        chooseRoot_->setEnabled(false);
        for (int id = 0; id < controlCount; ++id)
            widget(ControlId(id))->setEnabled(false);
        return;
    }
    flushLog();
    // Also after a note of the close box, which held the last count back.
    sinceNote_.invalidate();
    noteEnds_->stop();
    label2_->setText(shownCredits_.isEmpty() ? credits_ : shownCredits_);
    for (int id = 0; id < controlCount; ++id)
        widget(ControlId(id))->setEnabled(form_.controls().isEnabled(ControlId(id)));
    if (focusBeforeCommand_ && focusBeforeCommand_->isEnabled())
        focusBeforeCommand_->setFocus(Qt::OtherFocusReason);
    refreshLogMenu();
    chooseRoot_->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void MainWindow::progress(ProgressStep step, qsizetype done, qsizetype total) {
    if (onWorkThread()) {
        // Only the newest count is worth showing.
        const std::lock_guard lock(fromWorkMutex_);
        progressFromWork_ = Progress{step, done, total};
        if (!std::exchange(handOverQueued_, true))
            QMetaObject::invokeMethod(this, &MainWindow::takeFromWork, Qt::QueuedConnection);
        return;
    }
    showProgress(step, done, total);
    if (done > 0 && sinceShown_.elapsed() >= logBatchMilliseconds) {
        flushLog();
        processPendingEvents();
    }
}

void MainWindow::showProgress(ProgressStep step, qsizetype done, qsizetype total) {
    if (sinceNote_.isValid() && sinceNote_.elapsed() < noteMilliseconds)
        return;
    // The credits line tells how far a long command has come, and comes back when it is over.
    if (total == 0) {
        label2_->setText(shownCredits_.isEmpty() ? credits_ : shownCredits_);
        return;
    }
    // Its own clock: the log's batches must not hold it back.
    const bool shown = done == 0 || done == total || !sinceProgress_.isValid() ||
                       sinceProgress_.elapsed() >= progressMilliseconds;
    if (shown) {
        sinceProgress_.start();
        label2_->setText(progressLine(step, done, total));
        label2_->repaint();
    }
}

void MainWindow::beep() {
    if (onWorkThread())
        return onWindowThread([] { QApplication::beep(); });
    QApplication::beep();
}

void MainWindow::unload() {
    if (onWorkThread())
        return onWindowThread([this] { close(); });
    close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (folderIn(static_cast<QDropEvent*>(event)->mimeData())) {
            if (event->type() == QEvent::Drop)
                dropEvent(static_cast<QDropEvent*>(event));
            else
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        }
        break;
    default:
        break;
    }
    // Enter presses the button that has the focus, as Windows users expect of any button.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box waits for a running command, as Quit does; the credits line says so, as
    // the files of a large route take a while.
    if (form_.busy()) {
        event->ignore();
        showNote(closeWaitsNote);
        QApplication::beep();
    } else {
        QWidget::closeEvent(event);
    }
}

void MainWindow::bind(ControlId id, QWidget* w) {
    w->setObjectName(controlName(id));
    widgets_[std::size_t(id)] = w;
}

QWidget* MainWindow::widget(ControlId id) const {
    return widgets_[std::size_t(id)];
}

void MainWindow::processPendingEvents() {
    QApplication::processEvents(startingUp_ ? QEventLoop::ExcludeUserInputEvents
                                            : QEventLoop::AllEvents);
}

namespace {

QString withoutAccessKey(QString caption) {
    return caption.remove(u'&');
}

int textWidth(const QWidget* w, const QString& text) {
    return QFontMetrics(w->font()).horizontalAdvance(withoutAccessKey(text));
}

} // namespace

bool MainWindow::captionsFit() const {
    const QStyle* s = style();
    const int radioExtra = s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                           s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + 2;
    const int buttonExtra = 2 * s->pixelMetric(QStyle::PM_ButtonMargin);
    // The first option button runs under the second one: its caption must end before it.
    const int firstOptionRoom = optDynamic_[1]->x() - optDynamic_[0]->x();
    const int secondOptionRoom = width() - optDynamic_[1]->x();
    bool fit = textWidth(label1_, label1_->text()) <= label1_->width() &&
               textWidth(label2_, credits_) <= label2_->width() &&
               radioExtra + textWidth(optDynamic_[0], optDynamic_[0]->text()) <= firstOptionRoom &&
               radioExtra + textWidth(optDynamic_[1], optDynamic_[1]->text()) <= secondOptionRoom &&
               textWidth(transform_, transform_->title()) + 16 <= transform_->width();
    for (const QPushButton* b : {cmdCheck_, cmdUpdate_, cmdSave_, cmdQuit_})
        fit = fit && buttonExtra + textWidth(b, b->text()) <= b->width();
    for (const QLabel* arrow : arrows_)
        fit = fit && textWidth(arrow, arrow->text()) <= arrow->width();
    return fit;
}

void MainWindow::fitFontToLayout() {
    // The layout was drawn for a small system font. Where the system's font is larger, its
    // size is brought down until every caption fits its control again, rather than moving the
    // controls.
    QFont fitted = font();
    while (!captionsFit() && fitted.pointSizeF() > 6.5) {
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
        setFont(fitted);
    }
}

void MainWindow::showPicked(QComboBox* box, const QString& text) {
    // A list shows nothing until the user picks an entry.
    box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text, Qt::MatchExactly));
    box->setToolTip(text);
}

} // namespace velmar

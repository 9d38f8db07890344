#include "gui/main_window.h"

#include "catalogue/local_file_system.h"
#include "catalogue/remembered_root.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/log.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

#include "gui/find_bar.h"
#include "gui/log_view.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

class AnsweringDialogs final : public WindowDialogs {
public:
    void critical(QWidget*, const QString& text) override { messages->append(text); }
    std::optional<QString> saveFileName(QWidget*, const QString&) override { return *answer; }
    bool question(QWidget*, const QString& title, const QString& text) override {
        questions->append(title + u": "_s + text);
        *questionText = text;
        if (*questionAsked)
            (*questionAsked)();
        return *questionAnswer;
    }
    std::optional<QString> installFolder(QWidget* parent) override {
        ++*foldersAsked;
        *logsBesideDialog << parent->findChild<LogView*>(u"txtMessages"_s)->plainText();
        if (folderAnswers->isEmpty())
            return std::nullopt;
        return folderAnswers->takeFirst();
    }
    void about(QWidget*, const QString& text) override { *aboutText = text; }
    bool openFolder(const QString& folder) override {
        *openedFolder = folder;
        return *fileManagerAnswers;
    }

    QStringList* messages;
    QStringList* folderAnswers;
    int* foldersAsked;
    QStringList* logsBesideDialog; // what the window shows as the dialog opens
    bool* fileManagerAnswers;
    QString* aboutText;
    QString* openedFolder;
    std::optional<QString>* answer;
    bool* questionAnswer;
    QStringList* questions;
    QString* questionText;
    std::function<void()>* questionAsked;
};

class Window : public testing::Test {
protected:
    void SetUp() override {
        install.addRoute(u"HCREEK"_s, u"Hollow Creek Line"_s);
        install.addRoute(u"EAST"_s, u"Eastfield Yard"_s);
        install.writeGlobal(40000, 40000,
                            u"\tTrackShape ( 1\n\t\tFileName ( b.s )\n\t)\n"
                            u"\tTrackShape ( 2\n\t\tFileName ( A.s )\n\t)\n"_s);
    }

    std::unique_ptr<MainWindow> open(const QString& root) {
        return open(std::make_unique<FixedRootLookup>(root));
    }

    std::unique_ptr<MainWindow> open(std::unique_ptr<InstallLookup> lookup,
                                     std::unique_ptr<RememberedRoot> remembered = nullptr) {
        auto dialogs = std::make_unique<AnsweringDialogs>();
        dialogs->folderAnswers = &folderAnswers;
        dialogs->foldersAsked = &foldersAsked;
        dialogs->logsBesideDialog = &logsBesideDialog;
        dialogs->fileManagerAnswers = &fileManagerAnswers;
        dialogs->aboutText = &aboutText;
        dialogs->openedFolder = &openedFolder;
        dialogs->messages = &messages;
        dialogs->answer = &saveAnswer;
        dialogs->questionAnswer = &questionAnswer;
        dialogs->questions = &questions;
        dialogs->questionText = &questionText;
        dialogs->questionAsked = &questionAsked;
        auto window = std::make_unique<MainWindow>(
            [] { return std::make_unique<LocalFileSystem>(); }, std::move(lookup),
            std::move(dialogs), std::move(remembered));
        window->show();
        window->startUp();
        return window;
    }

    static QAction* logAction(LogView* log, const QString& text) {
        for (QAction* action : log->actions()) {
            if (action->text() == text)
                return action;
        }
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    template <typename T> static T* find(QWidget* w, const QString& name) {
        T* found = w->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    test::FixtureInstall install;
    QStringList messages;
    std::optional<QString> saveAnswer;
    bool questionAnswer = false;
    QStringList questions;
    QString questionText;
    std::function<void()> questionAsked;
    QStringList folderAnswers;
    int foldersAsked = 0;
    QStringList logsBesideDialog;
    bool fileManagerAnswers = true;
    QString aboutText;
    QString openedFolder;
};

TEST_F(Window, ShowsTheLayoutInTwipsAndTheFirstStates) {
    auto w = open(install.root());
    EXPECT_EQ(w->windowTitle(), u"Velmar"_s);
    EXPECT_FALSE(w->windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(w->size(), QSize(383, 440));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    EXPECT_EQ(routes->geometry(), QRect(112, 8, 217, 21));
    EXPECT_FALSE(routes->isEditable());
    EXPECT_EQ(routes->currentIndex(), -1);
    EXPECT_TRUE(find<QRadioButton>(w.get(), u"optDynamic(0)"_s)->isChecked());
    EXPECT_EQ(find<QRadioButton>(w.get(), u"optDynamic(1)"_s)->text(),
              u"Check all track sections"_s);
    auto* frame = find<QGroupBox>(w.get(), u"Transform"_s);
    EXPECT_EQ(frame->title(), u"Transform shape"_s);
    EXPECT_FALSE(frame->isEnabled());
    auto* row4 = find<QLineEdit>(frame, u"txtTrack(4)"_s);
    EXPECT_EQ(row4->geometry(), QRect(8, 112, 161, 21));
    EXPECT_EQ(find<QLabel>(frame, u"Label7"_s)->text(), u">>"_s);
    auto* check = find<QPushButton>(w.get(), u"cmdCheck"_s);
    EXPECT_EQ(check->text(), u"&Check"_s);
    EXPECT_EQ(check->geometry(), QRect(40, 384, 65, 25));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(find<QPushButton>(w.get(), u"cmdUpdate"_s)->isEnabled());
    EXPECT_TRUE(find<QPushButton>(w.get(), u"cmdSave"_s)->isEnabled());
    EXPECT_EQ(find<QPushButton>(w.get(), u"cmdQuit"_s)->text(), u"&Quit"_s);
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    EXPECT_EQ(log->geometry(), QRect(8, 200, 369, 177));
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(find<QLabel>(w.get(), u"Label2"_s)->text().startsWith(u"Velmar "_s));
}

TEST_F(Window, ListsAreSortedWithoutRegardToLetterCase) {
    auto w = open(install.root());
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    ASSERT_EQ(routes->count(), 2);
    EXPECT_EQ(routes->itemText(0), u"Eastfield Yard"_s);
    EXPECT_EQ(routes->itemText(1), u"Hollow Creek Line"_s);
    for (int row = 0; row < transformRows; ++row) {
        auto* targets = find<QComboBox>(w.get(), controlName(cmbTracks(row)));
        ASSERT_EQ(targets->count(), 3);
        EXPECT_EQ(targets->itemText(0), u" -delete-"_s);
        EXPECT_EQ(targets->itemText(1), u"A.s"_s);
        EXPECT_EQ(targets->itemText(2), u"b.s"_s);
        EXPECT_EQ(targets->currentIndex(), -1);
    }
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    EXPECT_TRUE(test::logHas(log->plainText(), u"\n\nSelect a route above for check/update\n"_s,
                             test::At::End));
}

TEST_F(Window, PickingARouteAndAnOptionDriveTheLogic) {
    auto w = open(install.root());
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    routes->setCurrentIndex(1);
    emit routes->activated(1);
    EXPECT_EQ(w->form().controls().routeText, u"Hollow Creek Line"_s);
    EXPECT_TRUE(find<QPushButton>(w.get(), u"cmdCheck"_s)->isEnabled());

    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    EXPECT_TRUE(find<QGroupBox>(w.get(), u"Transform"_s)->isEnabled());
    EXPECT_TRUE(find<QComboBox>(w.get(), u"cmbTracks(3)"_s)->isEnabled());
    QTest::keyClicks(find<QLineEdit>(w.get(), u"txtTrack(0)"_s), u"x"_s);
    EXPECT_EQ(w->form().controls().sourceText[0], u"x"_s);

    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(0)"_s), Qt::LeftButton);
    EXPECT_FALSE(find<QGroupBox>(w.get(), u"Transform"_s)->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(w.get(), u"txtTrack(0)"_s)->isEnabled());
}

TEST_F(Window, FailureLeavesOnlyQuitAndTheLog) {
    test::FixtureInstall empty;
    auto w = open(empty.root());
    for (int id = 0; id < controlCount; ++id) {
        const QString name = controlName(ControlId(id));
        QWidget* control = w->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        EXPECT_EQ(control->isEnabled(), ControlId(id) == ControlId::cmdQuit) << name.toStdString();
    }
    EXPECT_EQ(find<LogView>(w.get(), u"txtMessages"_s)->plainText(),
              u"Could not read installed routes!\nVelmar needs to run on a computer with MSTS "
              u"installed!"_s);
}

TEST_F(Window, SaveWritesTheLogOrShowsTheFailure) {
    auto w = open(install.root());
    saveAnswer = install.path(u"log.txt"_s);
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdSave"_s), Qt::LeftButton);
    EXPECT_EQ(install.readBytes(u"log.txt"_s), w->form().log().toUtf8());

    saveAnswer = install.path(u"missing/log.txt"_s);
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdSave"_s), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{u"Could not save the log!"_s});
}

TEST_F(Window, HoldsTheInputsBackWhileACheckRunsAndGivesThemBack) {
    install.writeText(u"routes/HCREEK/world/w-1.w"_s, test::worldHeader + u"Tr_Worldfile ( )"_s);
    auto w = open(install.root());
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    emit routes->activated(1);
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    QAction* choose = logAction(log, u"Choose &installation folder\u2026"_s);
    int linesSeen = 0;
    bool inputsHeldBack = true;
    QObject::connect(log, &LogView::textChanged, [&] {
        ++linesSeen;
        for (int id = 0; id < controlCount; ++id)
            inputsHeldBack =
                inputsHeldBack && !w->findChild<QWidget*>(controlName(ControlId(id)))->isEnabled();
        inputsHeldBack = inputsHeldBack && !choose->isEnabled();
    });
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdCheck"_s), Qt::LeftButton);
    EXPECT_GT(linesSeen, 0);
    EXPECT_TRUE(inputsHeldBack);
    EXPECT_TRUE(find<QPushButton>(w.get(), u"cmdCheck"_s)->isEnabled());
    EXPECT_TRUE(routes->isEnabled());
    EXPECT_FALSE(find<QGroupBox>(w.get(), u"Transform"_s)->isEnabled());
    EXPECT_TRUE(test::logHas(log->plainText(), u"\nNo update needed\n"_s, test::At::End));
    EXPECT_TRUE(find<QLabel>(w.get(), u"Label2"_s)->text().startsWith(u"Velmar "_s));
    EXPECT_TRUE(choose->isEnabled());
}

TEST_F(Window, UpdateAsksFirst) {
    install.makeFolder(u"routes/HCREEK/world"_s);
    auto w = open(install.root());
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(1);
    const QString before = w->form().log();
    questionAnswer = false;
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdUpdate"_s), Qt::LeftButton);
    EXPECT_EQ(w->form().log(), before);
    questionAnswer = true;
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdUpdate"_s), Qt::LeftButton);
    EXPECT_TRUE(test::logHas(w->form().log(), u"Updating: Hollow Creek Line"_s, test::At::Start));
}

// A second Velmar checks the same route with other settings while the first stays open: the
// first one's Update runs its own pass again, shows it, and moves what that pass wrote.
TEST_F(Window, UpdateMovesOnlyWhatItsOwnPassWroteWhenAnotherVelmarCheckedMeanwhile) {
    install.writeText(u"routes/HCREEK/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    install.writeText(u"routes/HCREEK/world/w-1.w"_s,
                      test::world(test::trackObj(5, u"A.s"_s) + test::dyntrack(38000)));
    install.writeText(u"routes/HCREEK/world/w-2.w"_s, test::world(test::trackObj(2, u"A.s"_s)));
    const auto workFolder = [this] {
        std::map<QString, QByteArray> files;
        for (const QString& name : QDir(install.path(u"Kelvane/tmp"_s)).entryList(QDir::Files))
            files[name] = install.readBytes(u"Kelvane/tmp/"_s + name);
        return files;
    };
    auto first = open(install.root());
    emit find<QComboBox>(first.get(), u"cmbRoutes"_s)->activated(1);
    QTest::mouseClick(find<QPushButton>(first.get(), u"cmdCheck"_s), Qt::LeftButton);
    const QString checked = first->form().log();
    const std::map<QString, QByteArray> ownPass = workFolder();
    ASSERT_EQ(ownPass.size(), 2u) << checked.toStdString();

    auto second = open(install.root());
    emit find<QComboBox>(second.get(), u"cmbRoutes"_s)->activated(1);
    QTest::mouseClick(find<QRadioButton>(second.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    QTest::keyClicks(find<QLineEdit>(second.get(), u"txtTrack(0)"_s), u"A.s"_s);
    auto* target = find<QComboBox>(second.get(), u"cmbTracks(0)"_s);
    target->setCurrentIndex(0);
    emit target->activated(0);
    QTest::mouseClick(find<QPushButton>(second.get(), u"cmdCheck"_s), Qt::LeftButton);
    ASSERT_TRUE(test::logHas(second->form().log(), u"Transforming A.s >>  -delete-"_s));
    ASSERT_NE(workFolder(), ownPass);

    questionAnswer = true;
    QTest::mouseClick(find<QPushButton>(first.get(), u"cmdUpdate"_s), Qt::LeftButton);
    const QString heading = u"Checking: Hollow Creek Line, this will take some time\r\n"_s;
    const QString passLines =
        checked.sliced(heading.size(), checked.indexOf(u"\r\n 2 updated files"_s) - heading.size());
    EXPECT_EQ(first->form().log(), u"Updating: Hollow Creek Line, this will take some time\r\n"_s +
                                       passLines + test::finishedUpdating(u"HCREEK"_s));
    EXPECT_TRUE(passLines.startsWith(u"Local tsection.dat\r\n"_s));
    for (const auto& [name, bytes] : ownPass) {
        SCOPED_TRACE(name.toStdString());
        const QString inRoute = name == u"tsection.dat"_s ? name : u"world/"_s + name;
        EXPECT_EQ(install.readBytes(u"routes/HCREEK/"_s + inRoute), bytes);
    }
    EXPECT_EQ(install.readBytes(u"routes/HCREEK/world/w-2.w"_s),
              test::utf16File(test::world(test::trackObj(2, u"A.s"_s))));
    EXPECT_EQ(messages, QStringList());
}

// An Update is undone from the window: the log's menu offers the restore of the picked route
// once it has a backup, asks with what it is about to put back, and puts it back.
TEST_F(Window, RestoresTheLastUpdateOfThePickedRouteFromTheLogMenu) {
    const QByteArray world1 = test::utf16File(test::world(test::dyntrack(38000)));
    install.writeText(u"routes/HCREEK/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    install.writeText(u"routes/HCREEK/world/w-1.w"_s, test::world(test::dyntrack(38000)));
    const QByteArray local = install.readBytes(u"routes/HCREEK/tsection.dat"_s);
    auto w = open(install.root());
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    const auto restoreAction = [log] {
        const QList<QAction*> actions = log->actions();
        return *std::find_if(actions.begin(), actions.end(), [](const QAction* action) {
            return action->text().startsWith(u"&Restore"_s);
        });
    };
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(1);
    EXPECT_FALSE(restoreAction()->isEnabled());

    questionAnswer = true;
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdUpdate"_s), Qt::LeftButton);
    ASSERT_TRUE(test::logHas(w->form().log(), u"Finished updating"_s))
        << w->form().log().toStdString();
    ASSERT_NE(install.readBytes(u"routes/HCREEK/world/w-1.w"_s), world1);
    ASSERT_TRUE(restoreAction()->isEnabled());

    // Cancelled, it changes nothing.
    questionAnswer = false;
    questions.clear();
    restoreAction()->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(u"Restore: Put back the 2 files of Hollow Creek Line that "
                                        u"its last Update replaced, from Kelvane\\backup\\HCREEK, "
                                        u"made "_s))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(u"? The route's files as they are now are replaced."_s));
    EXPECT_NE(install.readBytes(u"routes/HCREEK/world/w-1.w"_s), world1);

    questionAnswer = true;
    restoreAction()->trigger();
    EXPECT_TRUE(test::logHas(w->form().log(), u"Restoring: routes\\HCREEK"_s, test::At::Start));
    EXPECT_TRUE(
        test::logHas(w->form().log(), test::finishedRestoring(u"HCREEK"_s, 2), test::At::End));
    EXPECT_EQ(install.readBytes(u"routes/HCREEK/world/w-1.w"_s), world1);
    EXPECT_EQ(install.readBytes(u"routes/HCREEK/tsection.dat"_s), local);
    EXPECT_EQ(messages, QStringList());
    // The route needs its Update again, and the next Check sees it.
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdCheck"_s), Qt::LeftButton);
    EXPECT_TRUE(test::logHas(w->form().log(), test::countedFiles(2), test::At::End));

    // The restore is undone the same way, and the question says what it undoes.
    questions.clear();
    restoreAction()->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(u"Restore: Put back the 2 files of Hollow Creek Line that "
                                        u"its last restore replaced, from "
                                        u"Kelvane\\backup\\HCREEK, made "_s))
        << questions[0].toStdString();
    EXPECT_NE(install.readBytes(u"routes/HCREEK/world/w-1.w"_s), world1);
    EXPECT_NE(install.readBytes(u"routes/HCREEK/tsection.dat"_s), local);
    EXPECT_EQ(messages, QStringList());
}

TEST_F(Window, KeepsAnsweringThroughALargeUpdateAndHoldsItsCloseBox) {
    test::FixtureInstall large;
    test::writeHollowCreek(large, 3000);
    auto w = open(large.root());
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(0);
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdCheck"_s), Qt::LeftButton);
    ASSERT_TRUE(test::logHas(w->form().log(), u" 3003 updated files are in Kelvane\\tmp"_s));

#ifdef Q_OS_WIN
    // Under Wine every window message and every file call of the work's threads pass through
    // one server process, which a loaded machine makes wait for tens of milliseconds at times.
    constexpr qint64 windowAnswersWithin = 250;
#else
    constexpr qint64 windowAnswersWithin = 100;
#endif
    // A timer that wants to tick every 10 ms, timed from the answer to the question to the end
    // of the command: the largest gap between two of its ticks is how long the window could not
    // answer. The file work runs on a thread of its own; the window's thread only shows the
    // counts handed over, a label's text at a time, so a gap of that length means that the
    // window waited for the work, not that the machine was busy, which delays a thread by a few
    // milliseconds at a time.
    auto* label2 = find<QLabel>(w.get(), u"Label2"_s);
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 largestGap = 0;
    int ticksWhileBusy = 0;
    QString progressSeen;
    bool closed = true;
    QString closeNote;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        largestGap = std::max(largestGap, clock.elapsed() - lastTick);
        // The first count shown is the moment to press the close box.
        if (w->form().busy()) {
            ++ticksWhileBusy;
            if (progressSeen.isEmpty() && label2->text().startsWith(u"Files "_s)) {
                progressSeen = label2->text();
                closed = w->close();
                closeNote = label2->text();
            }
        }
        // What the test does here is not the window's to answer for.
        lastTick = clock.elapsed();
    });
    questionAnswer = true;
    questionAsked = [&] {
        clock.start();
        ticker.start();
    };
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdUpdate"_s), Qt::LeftButton);
    largestGap = std::max(largestGap, clock.elapsed() - lastTick);
    ticker.stop();

    EXPECT_TRUE(questionText.contains(u"\nFiles to replace: 3003\n"_s))
        << questionText.toStdString();
    EXPECT_TRUE(test::logHas(w->form().log(), test::finishedUpdating(u"HC"_s), test::At::End));
    EXPECT_GT(ticksWhileBusy, 0);
    EXPECT_LT(largestGap, windowAnswersWithin);
    EXPECT_TRUE(progressSeen.startsWith(u"Files verified: "_s)) << progressSeen.toStdString();
    EXPECT_TRUE(progressSeen.endsWith(u" of 3003"_s)) << progressSeen.toStdString();
    // The close box tells why the window stays, and the window is there when the work is done.
    EXPECT_FALSE(closed);
    EXPECT_EQ(closeNote, MainWindow::closeWaitsNote);
    EXPECT_LE(QFontMetrics(label2->font()).horizontalAdvance(closeNote), label2->width());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(label2->text().startsWith(u"Velmar "_s));
    EXPECT_TRUE(find<QPushButton>(w.get(), u"cmdUpdate"_s)->isEnabled());
}

TEST_F(Window, AccessKeysPressButtonsAndTabGoesDownTheForm) {
    auto w = open(install.root());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Escape and Enter close nothing.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());

    // The access keys press their buttons.
    saveAnswer = install.path(u"by-key.txt"_s);
    find<QComboBox>(w.get(), u"cmbRoutes"_s)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    // A button pressed by its access key shows itself pressed for a moment first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(install.path(u"by-key.txt"_s)); }));
    EXPECT_EQ(install.readBytes(u"by-key.txt"_s), w->form().log().toUtf8());

    // Tab goes through the enabled controls down the form: the route list, the options, each
    // row's source then its target, the buttons from left to right, the log. The option
    // buttons are one stop, at the selected one, as a group of option buttons is.
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(0);
    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    find<QComboBox>(w.get(), u"cmbRoutes"_s)->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QStringList expected{u"cmbRoutes"_s, u"optDynamic(1)"_s};
    for (int row = 0; row < transformRows; ++row)
        expected << controlName(txtTrack(row)) << controlName(cmbTracks(row));
    expected << u"cmdCheck"_s << u"cmdUpdate"_s << u"cmdSave"_s << u"cmdQuit"_s << u"txtMessages"_s;
    EXPECT_EQ(order, expected);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }));
}

// The lookup of a machine whose simulator is nowhere Velmar looks.
class NothingFound final : public InstallLookup {
public:
    InstallLookupResult lookup() override { return {}; }
};

// The process works in a folder whose parent, the fallback root, holds no installation.
class InFolder {
public:
    explicit InFolder(const QString& folder) : before_(QDir::currentPath()) {
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    ~InFolder() { QDir::setCurrent(before_); }

private:
    QString before_;
};

const QString routesFailed =
    u"Could not read installed routes!\nVelmar needs to run on a computer with MSTS installed!"_s;

struct FolderCase {
    const char* name;
    bool pickTheInstallation; // after a first pick of a folder that holds none
    int asked;
};

class FolderChooser : public Window, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderChooser, OffersTheFolderDialogWhenNothingWasFound) {
    test::FixtureInstall empty;
    const InFolder cwd(empty.path(u"home"_s));
    folderAnswers << empty.root();
    if (GetParam().pickTheInstallation)
        folderAnswers << install.root();
    auto w = open(std::make_unique<NothingFound>());
    EXPECT_EQ(foldersAsked, GetParam().asked);
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    auto* label2 = find<QLabel>(w.get(), u"Label2"_s);
    // The report is in view as the dialog opens, and why the pick was wrong as it opens again.
    const QString wrongPick = u"No MSTS installation in "_s +
                              QDir::toNativeSeparators(empty.root()) +
                              u": it has no routes folder and no global\\tsection.dat\n"_s;
    EXPECT_EQ(logsBesideDialog, (QStringList{routesFailed, routesFailed + u"\n"_s + wrongPick}));
    // Never on Quit, where Enter would end Velmar.
    EXPECT_NE(w->focusWidget(), find<QPushButton>(w.get(), u"cmdQuit"_s));
    if (!GetParam().pickTheInstallation) {
        EXPECT_TRUE(w->form().failed());
        EXPECT_EQ(log->plainText(),
                  routesFailed + u"\n"_s + wrongPick +
                      u"No folder picked: pick one later with \"Choose installation folder\u2026\" "
                      u"in this log's context menu\n"_s);
        EXPECT_FALSE(find<QPushButton>(w.get(), u"cmdSave"_s)->isEnabled());
        EXPECT_TRUE(logAction(log, u"Choose &installation folder\u2026"_s)->isEnabled());
        EXPECT_EQ(w->focusWidget(), log);
        return;
    }
    EXPECT_EQ(w->focusWidget(), find<QComboBox>(w.get(), u"cmbRoutes"_s));
    EXPECT_FALSE(w->form().failed());
    EXPECT_TRUE(test::logHas(log->plainText(), u"Reading installed routes\n"_s, test::At::Start));
    EXPECT_TRUE(test::logHas(log->plainText(), u"\n\nSelect a route above for check/update\n"_s,
                             test::At::End));
    EXPECT_EQ(find<QComboBox>(w.get(), u"cmbRoutes"_s)->count(), 2);
    EXPECT_TRUE(find<QComboBox>(w.get(), u"cmbRoutes"_s)->isEnabled());
    EXPECT_FALSE(find<QGroupBox>(w.get(), u"Transform"_s)->isEnabled());
    EXPECT_EQ(find<QComboBox>(w.get(), u"cmbTracks(0)"_s)->count(), 3);
    EXPECT_TRUE(
        label2->toolTip().endsWith(u"\nMSTS: "_s + QDir::toNativeSeparators(install.root())));
}

INSTANTIATE_TEST_SUITE_P(Window, FolderChooser,
                         testing::Values(FolderCase{"CancelledStaysFailed", false, 2},
                                         FolderCase{"PickedRunsTheStartUpAgain", true, 2}),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.name);
                         });

// The log's menu chooses another installation at any time; the next start where the lookup finds
// none opens on it without asking.
TEST_F(Window, LogMenuChoosesAnInstallationThatTheNextStartRemembers) {
    QTemporaryDir settings;
    const QString settingsFile = settings.filePath(u"velmar.ini"_s);
    test::FixtureInstall other;
    other.addRoute(u"O"_s, u"Other Line"_s);
    other.writeGlobal(1, 1, QString());
    auto w = open(std::make_unique<FixedRootLookup>(install.root()),
                  std::make_unique<SettingsRememberedRoot>(settingsFile));
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(1);
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    log->setFocus();

    folderAnswers << other.root();
    logAction(log, u"Choose &installation folder\u2026"_s)->trigger();
    EXPECT_EQ(foldersAsked, 1);
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    ASSERT_EQ(routes->count(), 1);
    EXPECT_EQ(routes->itemText(0), u"Other Line"_s);
    EXPECT_EQ(routes->currentIndex(), -1);
    EXPECT_FALSE(find<QPushButton>(w.get(), u"cmdCheck"_s)->isEnabled());
    EXPECT_TRUE(find<QLabel>(w.get(), u"Label2"_s)
                    ->toolTip()
                    .endsWith(u"\nMSTS: "_s + QDir::toNativeSeparators(other.root())));
    EXPECT_EQ(w->focusWidget(), routes);
    w.reset();

    test::FixtureInstall empty;
    const InFolder cwd(empty.path(u"home"_s));
    auto next = open(std::make_unique<NothingFound>(),
                     std::make_unique<SettingsRememberedRoot>(settingsFile));
    EXPECT_EQ(foldersAsked, 1);
    EXPECT_FALSE(next->form().failed()) << next->form().log().toStdString();
    EXPECT_EQ(next->form().mstsPath(), other.root());
}

// A folder dragged from the file manager onto the window, wherever it is dropped, is a pick of
// the dialog; other things dragged are refused.
TEST_F(Window, TakesAFolderDroppedOnItAsTheInstallation) {
    test::FixtureInstall other;
    other.addRoute(u"O"_s, u"Other Line"_s);
    other.writeGlobal(1, 1, QString());
    auto w = open(install.root());
    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    auto* source = find<QLineEdit>(w.get(), u"txtTrack(0)"_s);
    ASSERT_TRUE(source->isEnabled());

    const auto dragged = [](const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        // As file managers offer it, which a text box would take in.
        data->setText(paths.join(u'\n'));
        return data;
    };
    const auto entered = [](QWidget* target, const QMimeData& data) {
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(entered(w.get(), *dragged({install.path(u"routes/HCREEK/HCREEK.trk"_s)})));
    EXPECT_FALSE(entered(w.get(), *dragged({other.root(), install.root()})));
    const auto folder = dragged({other.root()});
    EXPECT_TRUE(entered(w.get(), *folder));
    EXPECT_TRUE(entered(source, *folder));

    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, folder.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(source, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(source->text(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->form().mstsPath() == other.root(); }));
    EXPECT_EQ(find<QComboBox>(w.get(), u"cmbRoutes"_s)->itemText(0), u"Other Line"_s);
    EXPECT_EQ(foldersAsked, 0);
}

TEST_F(Window, OffersNoFolderDialogWhereARootWasNamed) {
    test::FixtureInstall empty;
    auto w = open(empty.root());
    EXPECT_EQ(foldersAsked, 0);
    EXPECT_TRUE(w->form().failed());
}

TEST_F(Window, CreditsLineNamesTheRootInUse) {
    auto w = open(install.root());
    auto* label2 = find<QLabel>(w.get(), u"Label2"_s);
    EXPECT_TRUE(label2->text().startsWith(u"Velmar "_s));
    EXPECT_TRUE(label2->text().contains(u"MSTS: "_s));
    // "C:\Program Files" on Windows, as its own programs write it.
    EXPECT_EQ(label2->text(), QDir::toNativeSeparators(label2->text()));
    EXPECT_TRUE(
        label2->toolTip().endsWith(u"\nMSTS: "_s + QDir::toNativeSeparators(install.root())));
    EXPECT_LE(QFontMetrics(label2->font()).horizontalAdvance(label2->text()), label2->width());
}

TEST_F(Window, LogTextIsSelectedAndCopiedAsSelected) {
    auto w = open(install.root());
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(u"kept"_s);

    // Select All selects, and leaves the clipboard alone.
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), u"kept"_s);
    EXPECT_EQ(log->selectedText(), log->plainText());

    // A double click selects a word; Ctrl+C copies it alone.
    log->select(0, 0);
    log->verticalScrollBar()->setValue(0);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_EQ(log->selectedText(), u"Reading"_s);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), u"Reading"_s);

    // Shift with the movement keys extends the selection from where the mouse put it.
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, QPoint(5, 8));
    QTest::keyClick(log, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(log->selectedText(), u"Reading installed routes"_s);
    QTest::keyClick(log, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(log->selectedText().startsWith(u"Reading installed routes\nReading global"_s));

    // Nothing selected: Ctrl+C copies the whole log.
    log->select(3, 3);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), log->plainText());
}

// The find bar under the log opens on the selection; Enter and F3 go from match to match
// without regard to letter case, a text that is nowhere in the log is said so in the bar, and
// Escape gives the focus back to the log.
TEST_F(Window, FindBarGoesFromMatchToMatchAndSaysWhenThereIsNone) {
    auto w = open(install.root());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    FindBar* bar = log->findBar();
    ASSERT_FALSE(bar->isVisible());
    const qsizetype first = log->text().indexOf(u"reserved track"_s);
    // Which of the two matches is selected: the selection runs on to the end of its line.
    const auto lineOfMatch = [log] {
        QTest::keyClick(log, Qt::Key_End, Qt::ShiftModifier);
        return log->selectedText();
    };
    log->setFocus();
    log->select(first, first + 8);
    QTest::keyClick(log, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    auto* text = find<QLineEdit>(bar, u"findText"_s);
    EXPECT_EQ(text->text(), u"reserved"_s);
    EXPECT_EQ(QApplication::focusWidget(), text);
    // Under the lines of the log, inside its box: none of them is hidden behind it.
    EXPECT_TRUE(log->contentsRect().contains(bar->geometry()));
    EXPECT_LT(log->viewport()->geometry().bottom(), bar->geometry().top());

    QTest::keyClicks(text, u"RESERVED TRACK"_s);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(log->selectedText(), u"reserved track"_s);
    EXPECT_EQ(lineOfMatch(), u"reserved track shapes,  2 used"_s);
    // From the top again past the last match.
    QTest::keyClick(text, Qt::Key_F3);
    EXPECT_EQ(log->selectedText(), u"reserved track"_s);
    EXPECT_EQ(lineOfMatch(), u"reserved track sections."_s);

    text->clear();
    QTest::keyClicks(text, u"no such text"_s);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_TRUE(bar->showsNotFound());
    EXPECT_EQ(find<QLabel>(bar, u"findStatus"_s)->text(), FindBar::notFoundNote);
    EXPECT_EQ(log->selectedText(), u"reserved track sections."_s);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_FALSE(bar->showsNotFound());

    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), log);
    EXPECT_TRUE(w->isVisible());

    // F3 in the log with the bar closed: a text not found opens the bar to say so, and leaves
    // the focus where it is.
    QTest::keyClick(log, Qt::Key_F3);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->showsNotFound());
    EXPECT_EQ(QApplication::focusWidget(), log);
    QTest::keyClick(log, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());

    // The menu's Find opens it too, with the text found last when nothing is selected.
    log->select(0, 0);
    std::unique_ptr<QMenu> menu(log->makeContextMenu());
    ASSERT_EQ(menu->actions()[2]->text(), u"&Find..."_s);
    menu->actions()[2]->trigger();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(text->text(), u"no such text"_s);
    EXPECT_EQ(QApplication::focusWidget(), text);
}

// Where the system has a primary selection, what the user selects in the log is put there, as
// any text box does, and the clipboard is left alone.
TEST_F(Window, WhatTheUserSelectsInTheLogIsThePrimarySelection) {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "no primary selection on this platform; run under X11 to test it";
    auto w = open(install.root());
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    clipboard->setText(u"kept"_s);
    clipboard->setText(u"other"_s, QClipboard::Selection);
    log->verticalScrollBar()->setValue(0);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return clipboard->text(QClipboard::Selection) == u"Reading"_s; }));
    QTest::keyClick(log, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboard->text(QClipboard::Selection) == u"Reading installed routes"_s; }));
    EXPECT_EQ(clipboard->text(), u"kept"_s);
}

// Assistive technology reads the log as a text with its caret and its selection, in the
// offsets of the text as shown, hears what is appended, and finds every control by a name of
// its own.
TEST_F(Window, AssistiveTechnologyReadsTheLogAndNamesTheControls) {
    auto w = open(install.root());
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    QAccessibleInterface* logReader = QAccessible::queryAccessibleInterface(log);
    ASSERT_NE(logReader, nullptr);
    EXPECT_EQ(logReader->text(QAccessible::Name), u"Message log"_s);
    EXPECT_TRUE(logReader->state().readOnly);
    EXPECT_TRUE(logReader->state().multiLine);
    QAccessibleTextInterface* text = logReader->textInterface();
    ASSERT_NE(text, nullptr);
    const QString shown = log->plainText();
    ASSERT_TRUE(log->text().contains(u"\r\n"_s));
    EXPECT_EQ(text->characterCount(), shown.size());
    EXPECT_EQ(text->text(0, text->characterCount()), shown);

    // Past a few CR LF line breaks, where the offsets of the text held and shown part.
    const qsizetype at = log->text().indexOf(u"reserved track shapes"_s);
    log->select(at, at + 8);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(shown.mid(start, end - start), u"reserved"_s);
    EXPECT_EQ(text->cursorPosition(), end);
    text->setSelection(0, start, end + 6);
    EXPECT_EQ(log->selectedText(), u"reserved track"_s);
    text->setCursorPosition(start);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(text->cursorPosition(), start);

    for (int row = 0; row < transformRows; ++row) {
        const std::pair<ControlId, QString> named[] = {
            {txtTrack(row), u"Transform shape row %1 source"_s.arg(row)},
            {cmbTracks(row), u"Transform shape row %1 target"_s.arg(row)}};
        for (const auto& [id, name] : named) {
            QAccessibleInterface* reader =
                QAccessible::queryAccessibleInterface(find<QWidget>(w.get(), controlName(id)));
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->text(QAccessible::Name), name);
        }
    }
    QAccessibleInterface* routes =
        QAccessible::queryAccessibleInterface(find<QComboBox>(w.get(), u"cmbRoutes"_s));
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(routes->text(QAccessible::Name), u"Select route:"_s);
    const auto labels = routes->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), u"Select route:"_s);
}

// The work folder is there to look at once a Check has made it; when no file manager answers,
// the foot line says so, for a while.
TEST_F(Window, LogMenuOpensTheWorkFolderOnceItExistsAndAbout) {
    auto w = open(install.root());
    auto* log = find<LogView>(w.get(), u"txtMessages"_s);
    auto* label2 = find<QLabel>(w.get(), u"Label2"_s);
    std::unique_ptr<QMenu> menu(log->makeContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{u"&Copy the whole log"_s, u"Select &All"_s, u"&Find..."_s,
                                    QString(), u"&Open work folder"_s,
                                    u"&Restore the last Update of this route\u2026"_s,
                                    u"Choose &installation folder\u2026"_s, u"A&bout Velmar"_s}));
    QAction* openWork = menu->actions()[4];
    EXPECT_FALSE(openWork->isEnabled());
    install.makeFolder(u"Kelvane/tmp"_s);
    menu.reset(log->makeContextMenu());
    ASSERT_TRUE(openWork->isEnabled());
    openWork->trigger();
    EXPECT_EQ(openedFolder, install.root() + u"/Kelvane/tmp"_s);
    EXPECT_TRUE(label2->text().startsWith(u"Velmar "_s));

    fileManagerAnswers = false;
    openWork->trigger();
    EXPECT_EQ(label2->text(), MainWindow::noFileManagerNote);
    EXPECT_LE(QFontMetrics(label2->font()).horizontalAdvance(label2->text()), label2->width());
    EXPECT_TRUE(QTest::qWaitFor([&] { return label2->text().startsWith(u"Velmar "_s); }));

    // No route is picked, so there is nothing to restore.
    EXPECT_FALSE(menu->actions()[5]->isEnabled());
    menu->actions()[7]->trigger();
    EXPECT_TRUE(aboutText.contains(u"GNU General Public License, version 3"_s));
    EXPECT_TRUE(aboutText.contains(QLatin1StringView(qVersion())));
}

TEST_F(Window, LogKeepsTheSystemFontSize) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSizeF(14);
    QApplication::setFont(large);
    auto w = open(install.root());
    QApplication::setFont(before);
    EXPECT_EQ(find<LogView>(w.get(), u"txtMessages"_s)->font().pointSizeF(), 14.0);
    EXPECT_LT(find<QPushButton>(w.get(), u"cmdCheck"_s)->font().pointSizeF(), 14.0);
}

TEST_F(Window, TargetListsAreBoundedAndJumpToTypedLetters) {
    auto w = open(install.root());
    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    auto* targets = find<QComboBox>(w.get(), u"cmbTracks(2)"_s);
    EXPECT_FALSE(targets->isEditable());
    EXPECT_EQ(targets->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, targets), 0);
    EXPECT_LE(targets->maxVisibleItems(), 20);
    targets->setFocus();
    QTest::keyClicks(targets, u"b"_s);
    EXPECT_EQ(targets->currentText(), u"b.s"_s);
    EXPECT_EQ(w->form().controls().targetText[2], u"b.s"_s);
}

// A typing error shows in its row before any Check, which would change nothing for it.
TEST_F(Window, SourceBoxMarksANameThatIsNoShapeOfTheCatalogue) {
    auto w = open(install.root());
    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    auto* source = find<QLineEdit>(w.get(), u"txtTrack(2)"_s);
    const auto marked = [source] {
        const QList<QAction*> actions = source->actions();
        return std::any_of(actions.begin(), actions.end(),
                           [](const QAction* action) { return action->isVisible(); });
    };
    EXPECT_FALSE(marked());
    QTest::keyClicks(source, u"a1t250r"_s);
    EXPECT_TRUE(marked());
    EXPECT_TRUE(w->form().controls().sourceUnknown[2]);
    source->setText(u" a "_s); // "a.s", a shape of the catalogue in another letter case
    EXPECT_FALSE(marked());
    source->clear();
    EXPECT_FALSE(marked());
}

TEST_F(Window, SourceBoxesCompleteShapeNamesInAnyLetterCase) {
    auto w = open(install.root());
    QTest::mouseClick(find<QRadioButton>(w.get(), u"optDynamic(1)"_s), Qt::LeftButton);
    auto* source = find<QLineEdit>(w.get(), u"txtTrack(1)"_s);
    ASSERT_NE(source->completer(), nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    source->setFocus();
    QTest::keyClicks(source, u"a"_s);
    QCompleter* names = source->completer();
    EXPECT_EQ(names->completionCount(), 1);
    EXPECT_EQ(names->currentCompletion(), u"A.s"_s);
    // Typed text stays the user's until a completion is taken.
    EXPECT_EQ(w->form().controls().sourceText[1], u"a"_s);
    ASSERT_TRUE(names->popup()->isVisible());
    // The user takes the completion from the popup.
    emit names->activated(names->currentCompletion());
    EXPECT_EQ(source->text(), u"A.s"_s);
    EXPECT_EQ(w->form().controls().sourceText[1], u"A.s"_s);
}

TEST_F(Window, RouteListShowsALongNameWholeInItsTooltip) {
    const QString name = u"The Very Long Name Of A Route That Runs Beyond Its Box Somewhere"_s;
    install.addRoute(u"LONG"_s, name);
    auto w = open(install.root());
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    const int row = routes->findText(name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(routes->model()->index(row, 0).data(Qt::ToolTipRole).toString(), name);
    emit routes->activated(row);
    EXPECT_EQ(routes->toolTip(), name);
}

struct EnterCase {
    const char* name;
    Qt::Key key;
};

class EnterOnAButton : public Window, public testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnAButton, PressesItAndTheFocusComesBack) {
    install.makeFolder(u"routes/HCREEK/world"_s);
    auto w = open(install.root());
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(1);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* check = find<QPushButton>(w.get(), u"cmdCheck"_s);
    check->setFocus();
    QTest::keyClick(check, GetParam().key,
                    GetParam().key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(test::logHas(w->form().log(), u"Checking: Hollow Creek Line"_s, test::At::Start));
    EXPECT_EQ(QApplication::focusWidget(), check);

    // The focus also comes back to a list after a command run from the keyboard elsewhere.
    auto* routes = find<QComboBox>(w.get(), u"cmbRoutes"_s);
    routes->setFocus();
    QTest::keyClick(routes, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->form().log().contains(u"No update needed"_s); }));
    EXPECT_EQ(QApplication::focusWidget(), routes);
}

INSTANTIATE_TEST_SUITE_P(Window, EnterOnAButton,
                         testing::Values(EnterCase{"Return", Qt::Key_Return},
                                         EnterCase{"KeypadEnter", Qt::Key_Enter}),
                         [](const testing::TestParamInfo<EnterCase>& info) {
                             return std::string(info.param.name);
                         });

struct FocusCase {
    const char* name;
    const char* button;
    bool confirmed;
};

class FocusAfterACommand : public Window, public testing::WithParamInterface<FocusCase> {};

// Update's question is a window of its own, which has the focus while it is open; the focus must
// come back to the button all the same, also when the command's work runs on its thread.
TEST_P(FocusAfterACommand, ComesBackToThePressedButton) {
    install.makeFolder(u"routes/HCREEK/world"_s);
    auto w = open(install.root());
    emit find<QComboBox>(w.get(), u"cmbRoutes"_s)->activated(1);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    questionAnswer = GetParam().confirmed;
    questionAsked = [&] {
        QDialog box(w.get());
        box.setModal(true);
        QTimer::singleShot(0, &box, [&box] {
            box.activateWindow();
            QTimer::singleShot(10, &box, &QDialog::accept);
        });
        box.exec();
    };
    auto* button = find<QPushButton>(w.get(), QString::fromLatin1(GetParam().button));
    QTest::mouseClick(button, Qt::LeftButton);
    if (GetParam().confirmed) {
        ASSERT_TRUE(test::logHas(w->form().log(), u"\r\nNo update needed\r\n"_s, test::At::End));
    }
    EXPECT_EQ(w->focusWidget(), button);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), button);
}

INSTANTIATE_TEST_SUITE_P(Window, FocusAfterACommand,
                         testing::Values(FocusCase{"Check", "cmdCheck", true},
                                         FocusCase{"ConfirmedUpdate", "cmdUpdate", true},
                                         FocusCase{"CancelledUpdate", "cmdUpdate", false}),
                         [](const testing::TestParamInfo<FocusCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Window, QuitClosesTheWindow) {
    auto w = open(install.root());
    QTest::mouseClick(find<QPushButton>(w.get(), u"cmdQuit"_s), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
}

} // namespace
} // namespace velmar

int main(int argc, char** argv) {
    // Widgets need a platform; without a display the offscreen one draws into memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

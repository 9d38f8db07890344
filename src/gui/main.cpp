#include "app/actions.h"
#include "app/command_line.h"
#include "app/demo.h"
#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"
#include "catalogue/remembered_root.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#ifdef Q_OS_WIN
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QtMath>
#endif

#include <algorithm>

#include <cstdio>
#include <optional>

namespace {

#ifdef Q_OS_WIN
// The system's fixed-pitch font; where it is missing and a proportional one stands in for it
// (under Wine), the first fixed-pitch family the system has, at the same size.
QFont fixedPitchFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch())
        return font;
    QStringList families{QStringLiteral("Consolas"), QStringLiteral("Courier New"),
                         QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                         QStringLiteral("Liberation Mono")};
    families += QFontDatabase::families();
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family) &&
            QFontDatabase::isSmoothlyScalable(family) && !family.startsWith(u'@')) {
            font.setFamily(family);
            return font;
        }
    }
    return font;
}

// The help is laid out in columns for a terminal, which a message box in the system's
// proportional font breaks: a dialog of its own shows it in the fixed-pitch font, each line
// whole, scrolling where the screen is too small for it.
void showText(const QString& text) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Velmar"));
    auto* view = new QPlainTextEdit(text, &dialog);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(fixedPitchFont());
    const QFontMetrics metrics(view->font());
    const QStringList rows = text.split(u'\n');
    int widest = 0;
    for (const QString& row : rows)
        widest = std::max(widest, metrics.horizontalAdvance(row));
    const int chrome = 2 * (view->frameWidth() + qCeil(view->document()->documentMargin())) +
                       view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect screen = view->screen()->availableGeometry();
    view->setMinimumSize(
        std::min(widest + chrome, screen.width() * 9 / 10),
        std::min(metrics.lineSpacing() * int(rows.size()) + chrome, screen.height() * 2 / 3));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.exec();
}
#endif

// Help, the version and an unknown option. A Windows program with a window has no console to
// print to, so there they go into a message box, as Qt's own parser shows them, and the help
// into a dialog that keeps its columns.
void tell(const QString& text, bool error, bool columns = false) {
#ifdef Q_OS_WIN
    if (error)
        QMessageBox::warning(nullptr, QStringLiteral("Velmar"), text);
    else if (columns)
        showText(text);
    else
        QMessageBox::information(nullptr, QStringLiteral("Velmar"), text);
#else
    Q_UNUSED(columns);
    std::fputs(text.toLocal8Bit().constData(), error ? stderr : stdout);
#endif
}

// The exit status of a command line that opens no window: help, the version, or an error.
std::optional<int> answered(const velmar::CommandLine& line) {
    using velmar::CommandLine;
    using velmar::Program;
    switch (line.error) {
    case CommandLine::Error::None:
        break;
    // Either is a usage error, with velmar-cli's exit status for one.
    case CommandLine::Error::Option:
        tell(QStringLiteral("Velmar: ") + line.errorText + u'\n', true);
        return 2;
    case CommandLine::Error::Action:
        std::fprintf(stderr, "velmar: %s\n", qPrintable(line.errorText));
        return 2;
    }
    if (line.version) {
        tell(velmar::versionLine(Program::Window) + u'\n', false);
        return 0;
    }
    if (line.help) {
        tell(velmar::helpText(Program::Window), false, true);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    using velmar::Program;
    // The command line is read before the window system is asked for, so that --help and
    // --version also work where there is no display.
    const velmar::CommandLine line = [&] {
        const QCoreApplication arguments(argc, argv);
        return velmar::parseCommandLine(Program::Window, QCoreApplication::arguments());
    }();
#ifndef Q_OS_WIN
    if (const std::optional<int> status = answered(line))
        return *status;
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmar"));
    QApplication::setApplicationVersion(QString::fromLatin1(velmar::versionText));
    // The desktop entry's name: the window system shows its icon and name for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar"));
    QApplication::setWindowIcon(velmar::applicationIcon());
#ifdef Q_OS_WIN
    if (const std::optional<int> status = answered(line))
        return *status;
#endif

    std::optional<QString> root = line.mstsRoot;
    if (line.demo) {
        const velmar::DemoRoot demo = velmar::prepareDemo();
        if (demo.root.isEmpty()) {
            tell(QStringLiteral("Velmar: ") + demo.error + u'\n', true);
            return 1;
        }
        root = demo.root;
    }
    std::unique_ptr<velmar::InstallLookup> lookup =
        root ? std::make_unique<velmar::FixedRootLookup>(velmar::rootFromCommandLine(*root))
             : velmar::makeSystemLookup();

    // Main: the window first, shown, then the start-up that fills it.
    velmar::MainWindow window([] { return std::make_unique<velmar::LocalFileSystem>(); },
                              std::move(lookup), velmar::makeQtDialogs(),
                              std::make_unique<velmar::SettingsRememberedRoot>());
    if (line.answerYes)
        window.answerQuestionsYes();
    window.show();
    window.startUp();
    if (line.actions.empty() && !line.quitWhenDone)
        return app.exec();

    int status = 0;
    QTimer::singleShot(0, &window, [&] {
        QString error;
        const velmar::ActionsOutcome outcome = velmar::runActions(
            window.form(), line.actions, error,
            [&window](std::optional<QString> a) { window.answerNextSave(std::move(a)); });
        if (outcome == velmar::ActionsOutcome::Listed) {
            for (const QString& entry : velmar::routeListLines(window.form(), line.folders))
                std::fprintf(stdout, "%s\n", entry.toLocal8Bit().constData());
            std::fflush(stdout);
        } else if (outcome != velmar::ActionsOutcome::Done) {
            std::fprintf(stderr, "velmar: %s\n", qPrintable(error));
            status = outcome == velmar::ActionsOutcome::Usage ? 2 : 1;
        }
        if (line.quitWhenDone)
            window.close();
    });
    const int exitCode = app.exec();
    return status != 0 ? status : exitCode;
}

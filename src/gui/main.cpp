#include "app/actions.h"
#include "app/command_line.h"
#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// Help, the version and an unknown option. A Windows program with a window has no console to
// print to, so there they go into a message box, as Qt's own parser shows them.
void tell(const QString& text, bool error) {
#ifdef Q_OS_WIN
    if (error)
        QMessageBox::warning(nullptr, QStringLiteral("Velmar"), text);
    else
        QMessageBox::information(nullptr, QStringLiteral("Velmar"), text);
#else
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
    case CommandLine::Error::Option:
        tell(QStringLiteral("Velmar: ") + line.errorText + u'\n', true);
        return 1;
    case CommandLine::Error::Action:
        std::fprintf(stderr, "velmar: %s\n", qPrintable(line.errorText));
        return 2;
    }
    if (line.version) {
        tell(velmar::versionLine(Program::Window) + u'\n', false);
        return 0;
    }
    if (line.help) {
        tell(velmar::helpText(Program::Window), false);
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

    std::unique_ptr<velmar::InstallLookup> lookup =
        line.mstsRoot
            ? std::make_unique<velmar::FixedRootLookup>(velmar::rootFromCommandLine(*line.mstsRoot))
            : velmar::makeSystemLookup();

    // Main: the window first, shown, then the start-up that fills it.
    velmar::MainWindow window([] { return std::make_unique<velmar::LocalFileSystem>(); },
                              std::move(lookup));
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

/*
 * Starts the windowed program: reads the command line, shows the window, runs its start-up and
 * hands control to Qt's event loop. Actions are parsed before any window exists, so a wrong one
 * ends the run at once, but they run inside the event loop, after start-up, on the window's form.
 * The exit status is 2 for a usage error, 1 for another action failure, and otherwise what the
 * event loop returned.
 */
#include "app/actions.h"
#include "app/main_window.h"
#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmar"));
    QApplication::setApplicationVersion(QString::fromLatin1(velmar::versionText));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renumbers the dynamic track of an MSTS route against the simulator's "
                       "global track database."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption rootOption(
        QStringLiteral("msts-root"),
        QStringLiteral("Use DIR as the simulator root instead of looking it up."),
        QStringLiteral("DIR"));
    parser.addOption(rootOption);
    const QCommandLineOption yesOption(QStringLiteral("yes"),
                                       QStringLiteral("Answer OK to Update's question."));
    const QCommandLineOption quitOption(
        QStringLiteral("quit"), QStringLiteral("Close the window when the actions are done."));
    parser.addOption(yesOption);
    parser.addOption(quitOption);
    parser.addPositionalArgument(
        QStringLiteral("actions"),
        QStringLiteral("Window events to run after start-up, as velmar-cli takes them."),
        QStringLiteral("[ACTION ...]"));
    // The first action ends the options: in "--yes ACTION --quit" the last word goes to
    // parseActions, and quitOption stays unset.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.process(app);
    QString error;
    const std::optional<std::vector<velmar::Action>> actions =
        velmar::parseActions(parser.positionalArguments(), error);
    if (!actions) {
        std::fprintf(stderr, "velmar: %s\n", qPrintable(error));
        return 2;
    }

    std::unique_ptr<velmar::InstallLookup> lookup =
        parser.isSet(rootOption) ? std::make_unique<velmar::FixedRootLookup>(
                                       velmar::rootFromCommandLine(parser.value(rootOption)))
                                 : velmar::makeSystemLookup();

    // Main: the window first, shown, then the start-up that fills it.
    velmar::MainWindow window([] { return std::make_unique<velmar::LocalFileSystem>(); },
                              std::move(lookup));
    if (parser.isSet(yesOption))
        window.answerQuestionsYes();
    window.show();
    window.startUp();
    // With --quit and no actions the run goes on below, since the timer's function is what closes
    // the window.
    if (actions->empty() && !parser.isSet(quitOption))
        return app.exec();

    int status = 0;
    // Runs once app.exec() below turns the event loop; the locals captured by reference live until
    // that call returns.
    QTimer::singleShot(0, &window, [&] {
        const velmar::ActionsOutcome outcome =
            velmar::runActions(window.form(), *actions, error, [&window](std::optional<QString> a) {
                window.answerNextSave(std::move(a));
            });
        if (outcome != velmar::ActionsOutcome::Done) {
            std::fprintf(stderr, "velmar: %s\n", qPrintable(error));
            status = outcome == velmar::ActionsOutcome::Usage ? 2 : 1;
        }
        if (parser.isSet(quitOption))
            window.close();
    });
    const int exitCode = app.exec();
    // A failed action outranks the loop's own code. Without --quit the window stays open after the
    // failure, and the status is returned only when the loop ends.
    return status != 0 ? status : exitCode;
}

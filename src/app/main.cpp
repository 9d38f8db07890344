#include "app/main_window.h"
#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"

#include <QApplication>
#include <QCommandLineParser>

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
    parser.process(app);

    std::unique_ptr<velmar::InstallLookup> lookup =
        parser.isSet(rootOption) ? std::make_unique<velmar::FixedRootLookup>(
                                       velmar::rootFromCommandLine(parser.value(rootOption)))
                                 : velmar::makeSystemLookup();

    // Main: the window first, shown, then the start-up that fills it.
    velmar::MainWindow window([] { return std::make_unique<velmar::LocalFileSystem>(); },
                              std::move(lookup));
    window.show();
    window.startUp();
    return app.exec();
}

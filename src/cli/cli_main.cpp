/*
 * Passes the real process's arguments to runCli and exits with its status.
 */
#include "cli/cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // Must exist before arguments() is called.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmar-cli"));
    velmar::CliContext context = velmar::processCliContext();
    return velmar::runCli(QCoreApplication::arguments(), context);
}

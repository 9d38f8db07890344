#pragma once

// The command lines of velmar and velmar-cli: one parser for both, whose options and actions
// also make their --help.

#include "app/actions.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmar {

enum class Program {
    Window, // velmar
    Cli,    // velmar-cli
};

struct CommandLine {
    enum class Error {
        None,
        Option, // an option that the program does not know, or one without its value
        Action, // actions that do not parse
    };
    Error error = Error::None;
    QString errorText; // what is wrong, when there is an error

    bool help = false;
    bool version = false;
    std::optional<QString> mstsRoot;
    bool demo = false; // the user's copy of the packaged demo as the root
    bool answerYes = false;
    bool folders = false;           // the routes action shows each route's folder
    std::optional<QString> logFile; // velmar-cli only
    bool quitWhenDone = false;      // velmar only
    std::vector<Action> actions;
};

// `arguments` begins with the program's name.
CommandLine parseCommandLine(Program program, const QStringList& arguments);

QString helpText(Program program);
// "velmar-cli 0.1.0", "Velmar 0.1.0".
QString versionLine(Program program);

} // namespace velmar

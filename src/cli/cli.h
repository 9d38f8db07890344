#pragma once

#include "app/frm_main.h"

#include <QByteArrayView>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmar {

// What velmar-cli needs from its process; tests stand in for each.
struct CliContext {
    std::function<void(QByteArrayView)> writeOut;
    std::function<void(QByteArrayView)> writeErr;
    std::function<void()> flushOut; // at the end, and before anything waits for the user
    // Update's question is asked on the terminal when standard input is one.
    std::function<bool()> inputIsTerminal;
    // Progress goes to standard error only when a person watches it there.
    std::function<bool()> errorIsTerminal;
    // Where both are terminals, a line of standard error may have to end the log's last line.
    std::function<bool()> outputIsTerminal;
    std::function<std::optional<QString>()> readAnswer;
    frmMain::FileSystemFactory makeFileSystem;
    std::function<std::unique_ptr<InstallLookup>()> makeSystemLookup;
};

// The context of a real process: standard output and error, the local file system and this
// platform's installation lookup.
CliContext processCliContext();

enum CliExit {
    cliOk = 0,
    cliFailed = 1,       // the failed state, or an action on a disabled control
    cliUsage = 2,        // the command line is wrong
    cliErrorMessage = 3, // an error message box was shown
    cliNotConfirmed = 4, // the question of Update or restore was answered Cancel, or not asked
};

// velmar-cli [--msts-root DIR] [--yes] [--log FILE] [ACTION ...]
// Runs the window's start-up, then one event per action. `arguments` begins with the program
// name. Returns the exit status.
int runCli(const QStringList& arguments, CliContext& context);

} // namespace velmar

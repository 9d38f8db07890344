#include "cli/cli.h"

#include "app/actions.h"
#include "app/command_line.h"
#include "app/demo.h"

#include "catalogue/file_system.h"
#include "catalogue/install_layout.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"

#include <QElapsedTimer>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define STDIN_FILENO 0
#else
#include <unistd.h>
#endif

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

QByteArray utf8(QStringView text) {
    return text.toUtf8();
}

// Stands in for the window: the log goes to standard output as it grows, message boxes to
// standard error, and the dialogs are answered by the actions.
class CliHost final : public FormHost {
public:
    explicit CliHost(CliContext& context) : context_(context) {}

    void logAppended(QStringView appended) override {
        if (!quietLog)
            write(appended);
    }
    void logReplaced(const QString& text) override {
        if (quietLog)
            return;
        // The log starts anew; on standard output it starts on a line of its own.
        if (!text.isEmpty() && !atLineStart_)
            write(u"\r\n");
        write(text);
    }
    void criticalMessage(const QString& text) override {
        errorShown = true;
        writeErrorLine(u"Velmar: "_s + text);
    }
    // A line on standard error. A log that ends inside a line (a failure report does) would
    // run on into it where both go to one terminal.
    void writeErrorLine(const QString& line) {
        const bool breakLine = !atLineStart_ && !lineBrokenOnError_ &&
                               isTerminal(context_.outputIsTerminal) &&
                               isTerminal(context_.errorIsTerminal);
        context_.writeErr(utf8((breakLine ? u"\n"_s : QString()) + line + u'\n'));
        lineBrokenOnError_ = lineBrokenOnError_ || breakLine;
    }
    std::optional<QString> saveFileName(const QString& lastName) override {
        (void)lastName;
        return saveAnswer;
    }
    void progress(ProgressStep step, qsizetype done, qsizetype total) override {
        if (!isTerminal(context_.errorIsTerminal))
            return;
        // One line, written over: blanks wipe what a longer line before it left.
        if (total == 0) {
            if (progressShown_ > 0)
                context_.writeErr(utf8(u'\r' + QString(progressShown_, u' ') + u'\r'));
            progressShown_ = 0;
            return;
        }
        if (!progressClock_.isValid() || progressClock_.elapsed() >= 100 || done == total ||
            step != progressStep_) {
            progressClock_.start();
            progressStep_ = step;
            const QString line = progressLine(step, done, total);
            const qsizetype wipe = std::max<qsizetype>(progressShown_ - line.size(), 0);
            context_.writeErr(utf8(u'\r' + line + QString(wipe, u' ') + QString(wipe, u'\b')));
            progressShown_ = std::max(progressShown_, line.size());
        }
    }
    bool question(const QString& title, const QString& text) override {
        if (answerYes)
            return true;
        // Cancel, as a person who does not answer gives it; the exit status tells a script.
        declined = true;
        declinedTitle = title;
        if (!context_.inputIsTerminal || !context_.inputIsTerminal() || !context_.readAnswer)
            return false;
        context_.writeErr(utf8(title + u": "_s + text + u" [OK/Cancel] "_s));
        const std::optional<QString> answer = context_.readAnswer();
        if (!answer)
            return false;
        const QString word = answer->trimmed();
        declined = !(word.compare(u"ok"_s, Qt::CaseInsensitive) == 0 ||
                     word.compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
                     word.compare(u"yes"_s, Qt::CaseInsensitive) == 0);
        return word.compare(u"ok"_s, Qt::CaseInsensitive) == 0 ||
               word.compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
               word.compare(u"yes"_s, Qt::CaseInsensitive) == 0;
    }

    bool answerYes = false;
    bool errorShown = false;
    bool declined = false; // a question of Update or restore was answered Cancel
    QString declinedTitle;
    bool quietLog = false; // standard output is for what the actions print
    std::optional<QString> saveAnswer;

private:
    void write(QStringView text) {
        if (text.isEmpty())
            return;
        context_.writeOut(text.toUtf8());
        atLineStart_ = text.endsWith(u'\n');
        lineBrokenOnError_ = false;
    }
    static bool isTerminal(const std::function<bool()>& ask) { return ask && ask(); }

    CliContext& context_;
    bool atLineStart_ = true;
    bool lineBrokenOnError_ = false; // standard error has ended the log's open line already
    qsizetype progressShown_ = 0;    // the width of the longest progress line since it was wiped
    ProgressStep progressStep_ = ProgressStep::WorldFilesChecked;
    QElapsedTimer progressClock_;
};

#ifdef Q_OS_WIN
// The console shows text in its own code page: UTF-16 through WriteConsoleW shows every
// character. Nothing else is a console: redirected output stays UTF-8, byte for byte.
bool writeToConsole(FILE* stream, QByteArrayView bytes) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    std::fflush(stream);
    const QString text = QString::fromUtf8(bytes);
    DWORD written = 0;
    WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr);
    return true;
}
#endif

void writeTo(FILE* stream, QByteArrayView bytes) {
#ifdef Q_OS_WIN
    if (writeToConsole(stream, bytes))
        return;
#endif
    std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stream);
}

// What the folder that --msts-root names lacks to be an installation, when its folders show it.
// The failure report names only what start-up could not read, which does not tell a mistyped
// folder from a broken installation.
std::optional<QString> rootProblem(const QString& dir, CliContext& context) {
    const std::unique_ptr<FileSystem> files = context.makeFileSystem();
    if (!files)
        return std::nullopt;
    const InstallLayout layout(rootFromCommandLine(dir));
    // "/" is a folder, though the root without its separator is empty.
    if (!files->folderExists(dir))
        return u"no such folder"_s;
    const bool global = files->folderExists(layout.globalFolder());
    const bool routes = files->folderExists(layout.routesFolder());
    if (global && routes)
        return std::nullopt;
    if (!global && !routes)
        return u"no global or routes folder in it"_s;
    return global ? u"no routes folder in it"_s : u"no global folder in it"_s;
}

} // namespace

CliContext processCliContext() {
    CliContext context;
#ifdef Q_OS_WIN
    // The log's line ends are CR LF already: text mode would make each one CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // A large check logs a hundred thousand lines: they reach standard output as they come,
    // but in one write every few dozen milliseconds rather than one write each.
    static QElapsedTimer sinceFlush;
    sinceFlush.start();
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    context.writeOut = [](QByteArrayView bytes) {
        writeTo(stdout, bytes);
        if (sinceFlush.elapsed() >= 40) {
            std::fflush(stdout);
            sinceFlush.start();
        }
    };
    context.writeErr = [](QByteArrayView bytes) {
        std::fflush(stdout);
        writeTo(stderr, bytes);
        std::fflush(stderr);
    };
    context.flushOut = [] { std::fflush(stdout); };
    context.inputIsTerminal = [] { return isatty(STDIN_FILENO) == 1; };
#ifdef Q_OS_WIN
    // _isatty takes the NUL device for a terminal too: only a console shows the progress.
    context.errorIsTerminal = [] {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    };
    context.outputIsTerminal = [] {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    };
#else
    context.errorIsTerminal = [] { return isatty(STDERR_FILENO) == 1; };
    context.outputIsTerminal = [] { return isatty(STDOUT_FILENO) == 1; };
#endif
    context.readAnswer = []() -> std::optional<QString> {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        return QString::fromLocal8Bit(line);
    };
    context.makeFileSystem = [] { return std::make_unique<LocalFileSystem>(); };
    context.makeSystemLookup = [] { return makeSystemLookup(); };
    return context;
}

int runCli(const QStringList& arguments, CliContext& context) {
    CliHost host(context);
    auto fail = [&](const QString& message) { host.writeErrorLine(u"velmar-cli: "_s + message); };

    const CommandLine line = parseCommandLine(Program::Cli, arguments);
    if (line.error != CommandLine::Error::None) {
        fail(line.errorText);
        context.writeErr(utf8(u"Try 'velmar-cli --help'.\n"));
        return cliUsage;
    }
    if (line.help) {
        context.writeOut(utf8(helpText(Program::Cli)));
        return cliOk;
    }
    if (line.version) {
        context.writeOut(utf8(versionLine(Program::Cli) + u'\n'));
        return cliOk;
    }

    std::optional<QString> root = line.mstsRoot;
    if (line.demo) {
        const DemoRoot demo = prepareDemo();
        if (demo.root.isEmpty()) {
            fail(demo.error);
            return cliFailed;
        }
        root = demo.root;
    }
    std::unique_ptr<InstallLookup> lookup =
        root ? std::make_unique<FixedRootLookup>(rootFromCommandLine(*root))
             : context.makeSystemLookup();
    host.answerYes = line.answerYes;
    for (const Action& action : line.actions)
        host.quietLog = host.quietLog || action.kind == Action::Kind::Routes;
    frmMain form(host, context.makeFileSystem, std::move(lookup));
    form.Form_Init();
    if (form.failed() && line.mstsRoot) {
        if (const std::optional<QString> problem = rootProblem(*line.mstsRoot, context))
            fail(u"--msts-root "_s + *line.mstsRoot + u": "_s + *problem);
    }
    if (form.installationMissing()) {
#ifdef Q_OS_WIN
        fail(u"no MSTS installation found; name its folder with --msts-root DIR"_s);
#else
        fail(u"no MSTS installation found; name its folder with --msts-root DIR, or set "
             u"WINEPREFIX to the Wine prefix that holds it"_s);
#endif
    }

    int status = cliOk;
    QString error;
    switch (runActions(form, line.actions, error,
                       [&host](std::optional<QString> answer) { host.saveAnswer = answer; })) {
    case ActionsOutcome::Done:
        break;
    case ActionsOutcome::Refused:
        fail(error);
        status = cliFailed;
        break;
    case ActionsOutcome::Usage:
        fail(error);
        status = cliUsage;
        break;
    case ActionsOutcome::Listed:
        for (const QString& entry : routeListLines(form, line.folders))
            context.writeOut(utf8(entry + u'\n'));
        break;
    }
    if (host.quietLog && form.failed())
        context.writeErr(utf8(form.log() + u'\n'));
    if (host.declined && status == cliOk) {
        fail(host.declinedTitle == u"Restore"_s
                 ? u"restore was not confirmed, nothing was put back: give --yes, or answer OK "
                   u"on a terminal"_s
                 : u"Update was not confirmed, nothing was moved: give --yes, or answer OK on a "
                   u"terminal"_s);
        status = cliNotConfirmed;
    }

    if (line.logFile) {
        QSaveFile file(*line.logFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(form.log().toUtf8()) < 0 ||
            !file.commit()) {
            fail(u"could not write the log to "_s + *line.logFile);
            if (status == cliOk)
                status = cliFailed;
        }
    }

    if (context.flushOut)
        context.flushOut();
    if (form.failed())
        return cliFailed;
    if (status != cliOk)
        return status;
    return host.errorShown ? cliErrorMessage : cliOk;
}

} // namespace velmar

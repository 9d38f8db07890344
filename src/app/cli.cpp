/*
 * Runs the form without a window: a command line goes in, the log and messages come out, and an
 * exit status sums up the run. runCli parses options and actions, builds the form on a CliHost,
 * initialises it, plays the actions and then settles the status. The host is the form's way back
 * out, passing text on to the CliContext and answering its dialogs. The context holds the access
 * to streams, terminal and file system as functions, and processCliContext fills it for a real
 * process.
 */
#include "app/cli.h"

#include "app/actions.h"

#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define STDIN_FILENO 0
#define STDERR_FILENO 2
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
    // Keeps a reference, so the context has to outlive the host.
    explicit CliHost(CliContext& context) : context_(context) {}

    void logAppended(QStringView appended) override { write(appended); }
    // If the old log ended in "abc" without a line end and the new one is "def", the output reads
    // "abc", CR LF, "def". An empty replacement writes nothing.
    void logReplaced(const QString& text) override {
        // The log starts anew; on standard output it starts on a line of its own.
        if (!text.isEmpty() && !atLineStart_)
            write(u"\r\n");
        write(text);
    }
    void criticalMessage(const QString& text) override {
        // Remembered for the exit status, where it counts only if nothing worse happened.
        errorShown = true;
        context_.writeErr(utf8(u"Velmar: "_s + text + u'\n'));
    }
    std::optional<QString> saveFileName(const QString& lastName) override {
        (void)lastName;
        // Holds what the latest save action set; until then it is nullopt, which means Cancel.
        return saveAnswer;
    }
    // Draws a counter on one terminal line, and draws nothing when standard error is redirected. A
    // total of 0 ends the display: the carriage return goes back to the line's start and the
    // escape sequence erases the rest, but only if a counter was shown.
    void progress(qsizetype done, qsizetype total) override {
        if (!context_.errorIsTerminal || !context_.errorIsTerminal())
            return;
        if (total == 0) {
            if (progressShown_)
                context_.writeErr("\r\033[K");
            progressShown_ = false;
            return;
        }
        // Limits redrawing to once per 100 ms. The first call passes because the clock is not yet
        // valid, and the last because done equals total, so the final count is not dropped.
        if (!progressClock_.isValid() || progressClock_.elapsed() >= 100 || done == total) {
            progressClock_.start();
            progressShown_ = true;
            context_.writeErr(utf8(u"\rWorld files checked: "_s + QString::number(done) +
                                   u" of "_s + QString::number(total)));
        }
    }
    // Answers without asking when --yes was given. Otherwise a missing terminal, the end of input,
    // or a reply other than ok, y or yes means Cancel, so Update does not go ahead unless someone
    // agreed.
    bool question(const QString& title, const QString& text) override {
        if (answerYes)
            return true;
        if (!context_.inputIsTerminal || !context_.inputIsTerminal() || !context_.readAnswer)
            return false;
        context_.writeErr(utf8(title + u": "_s + text + u" [OK/Cancel] "_s));
        const std::optional<QString> answer = context_.readAnswer();
        if (!answer)
            return false;
        const QString word = answer->trimmed();
        return word.compare(u"ok"_s, Qt::CaseInsensitive) == 0 ||
               word.compare(u"y"_s, Qt::CaseInsensitive) == 0 ||
               word.compare(u"yes"_s, Qt::CaseInsensitive) == 0;
    }

    bool answerYes = false;
    bool errorShown = false;
    std::optional<QString> saveAnswer;

private:
    void write(QStringView text) {
        if (text.isEmpty())
            return;
        // Log lines are nearly always ASCII: those are copied byte for byte into one buffer
        // that is used again and again.
        buffer_.clear();
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                // Replaces the whole buffer instead of appending, so the ASCII characters already
                // copied do not appear twice. For "aé" the loop copies "a", meets é and then
                // starts over with the UTF-8 of both.
                buffer_ = text.toUtf8();
                break;
            }
            buffer_.append(char(c.unicode()));
        }
        context_.writeOut(buffer_);
        // Set after text that is not empty, so an empty write leaves the position as it was.
        atLineStart_ = text.endsWith(u'\n');
    }

    QByteArray buffer_;

    CliContext& context_;
    bool atLineStart_ = true;
    bool progressShown_ = false;
    QElapsedTimer progressClock_;
};

const QString usageText = uR"(Usage: velmar-cli [--msts-root DIR] [--yes] [--log FILE] [ACTION ...]

Runs Velmar's start-up without a window, printing the message log as it grows, then one
window event per action:
  route NAME        pick the route NAME in the route list
  dynamic-only      click "Check dynamic track only"
  all-sections      click "Check all track sections"
  source I TEXT     type TEXT as the source shape of transform row I (0 to 4)
  target I ENTRY    pick ENTRY as the target of row I; -delete- picks " -delete-"
  save FILE         save the log to FILE (an empty FILE cancels the dialog)
  check             click Check: convert the picked route into Kelvane\tmp
  update            click Update: after its question, move Kelvane\tmp into the route

Options:
  --msts-root DIR   use DIR as the simulator root instead of looking it up
  --yes             answer OK to Update's question; without it the question is
                    asked on the terminal, or answered Cancel when standard
                    input is not a terminal
  --log FILE        at exit, write the whole log to FILE (UTF-8, line ends as held)
  -h, --help        show this help
  -v, --version     show the version

Exit status: 0 done; 1 the failed state or an action on a disabled control;
2 a usage error; 3 an error message was shown.
)"_s;

} // namespace

namespace {

#ifdef Q_OS_WIN
// The console shows text in its own code page: UTF-16 through WriteConsoleW shows every
// character. Nothing else is a console: redirected output stays UTF-8, byte for byte.
bool writeToConsole(FILE* stream, QByteArrayView bytes) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails for files and pipes; false then tells the caller to write the bytes
    // itself.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    // WriteConsoleW bypasses the stream's buffer, so text still held there would otherwise appear
    // after this text.
    std::fflush(stream);
    // Decodes each call on its own, so a caller must not split a character's bytes between two
    // calls.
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

} // namespace

// Call this before anything is written to standard output, because setvbuf has to come before
// other operations on the stream.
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
        // The time is checked only when something is written, so the last piece of the log can
        // stay in the buffer until writeErr or flushOut empties it.
        if (sinceFlush.elapsed() >= 40) {
            std::fflush(stdout);
            sinceFlush.start();
        }
    };
    context.writeErr = [](QByteArrayView bytes) {
        // Sends out the buffered log first, so that a message appears after the log lines that
        // came before it.
        std::fflush(stdout);
        writeTo(stderr, bytes);
        std::fflush(stderr);
    };
    context.flushOut = [] { std::fflush(stdout); };
    context.inputIsTerminal = [] { return isatty(STDIN_FILENO) == 1; };
    context.errorIsTerminal = [] { return isatty(STDERR_FILENO) == 1; };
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
    auto fail = [&](const QString& message) {
        context.writeErr(utf8(u"velmar-cli: "_s + message + u'\n'));
    };

    QCommandLineParser parser;
    // The first action ends the options. Words such as -delete- in "target 0 -delete-" therefore
    // reach parseActions instead of being refused as unknown options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption rootOption(u"msts-root"_s, u"Simulator root."_s, u"DIR"_s);
    const QCommandLineOption yesOption(u"yes"_s, u"Answer OK."_s);
    const QCommandLineOption logOption(u"log"_s, u"Log file."_s, u"FILE"_s);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Help."_s);
    const QCommandLineOption versionOption({u"v"_s, u"version"_s}, u"Version."_s);
    parser.addOptions({rootOption, yesOption, logOption, helpOption, versionOption});
    // parse() reports errors and leaves the reaction to the caller, whereas process() would end
    // the program itself. That is also why help and version are handled by hand below.
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
        context.writeErr(utf8(u"Try 'velmar-cli --help'.\n"));
        return cliUsage;
    }
    if (parser.isSet(helpOption)) {
        context.writeOut(utf8(usageText));
        return cliOk;
    }
    if (parser.isSet(versionOption)) {
        context.writeOut(utf8(u"velmar-cli "_s + QLatin1StringView(versionText) + u'\n'));
        return cliOk;
    }
    QString error;
    // All actions are parsed before the form exists, so a mistake in the last word stops the run
    // before the first action.
    const std::optional<std::vector<Action>> actions =
        parseActions(parser.positionalArguments(), error);
    if (!actions) {
        fail(error);
        context.writeErr(utf8(u"Try 'velmar-cli --help'.\n"));
        return cliUsage;
    }

    std::unique_ptr<InstallLookup> lookup =
        parser.isSet(rootOption)
            ? std::make_unique<FixedRootLookup>(rootFromCommandLine(parser.value(rootOption)))
            : context.makeSystemLookup();
    // Declared before the form, the host is destroyed after it and stays valid for as long as the
    // form may call it.
    CliHost host(context);
    host.answerYes = parser.isSet(yesOption);
    frmMain form(host, context.makeFileSystem, std::move(lookup));
    // Has to precede the actions, which depend on the controls and the route list being set up.
    form.Form_Init();

    int status = cliOk;
    switch (runActions(form, *actions, error,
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
    }

    if (parser.isSet(logOption)) {
        // Runs after a refused action or a usage error too, so the log of a broken-off run is
        // kept. QSaveFile replaces the target only on commit, so a failed write leaves an existing
        // file as it was.
        QSaveFile file(parser.value(logOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(form.log().toUtf8()) < 0 ||
            !file.commit()) {
            fail(u"could not write the log to "_s + parser.value(logOption));
            // An earlier error keeps its own status; a log failure counts only when all went well
            // before.
            if (status == cliOk)
                status = cliFailed;
        }
    }

    if (context.flushOut)
        context.flushOut();
    // The order sets the priority: the form's failed state comes first, then a refused action,
    // usage error or unwritten log, and last a message that was shown. A usage error on a failed
    // form thus returns cliFailed.
    if (form.failed())
        return cliFailed;
    if (status != cliOk)
        return status;
    return host.errorShown ? cliErrorMessage : cliOk;
}

} // namespace velmar

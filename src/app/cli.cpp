#include "app/cli.h"

#include "app/version.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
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

struct Action {
    enum class Kind { Route, DynamicOnly, AllSections, Source, Target, Save, Check, Update };
    Kind kind;
    int row = 0;
    QString text;
};

// Stands in for the window: the log goes to standard output as it grows, message boxes to
// standard error, and the dialogs are answered by the actions.
class CliHost final : public FormHost {
public:
    explicit CliHost(CliContext& context) : context_(context) {}

    void logAppended(QStringView appended) override { write(appended); }
    void logReplaced(const QString& text) override {
        // The log starts anew; on standard output it starts on a line of its own.
        if (!text.isEmpty() && !atLineStart_)
            write(u"\r\n");
        write(text);
    }
    void criticalMessage(const QString& text) override {
        errorShown = true;
        context_.writeErr(utf8(u"Velmar: "_s + text + u'\n'));
    }
    std::optional<QString> saveFileName(const QString& lastName) override {
        (void)lastName;
        return saveAnswer;
    }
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
        context_.writeOut(utf8(text));
        atLineStart_ = text.endsWith(u'\n');
    }

    CliContext& context_;
    bool atLineStart_ = true;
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

// Reads the actions; nothing when they do not parse, with `error` telling why.
std::optional<std::vector<Action>> parseActions(const QStringList& words, QString& error) {
    std::vector<Action> actions;
    auto rowOf = [&](const QString& word, int& row) {
        bool ok = false;
        row = word.toInt(&ok);
        if (!ok || row < 0 || row >= transformRows) {
            error = u"row must be 0 to 4, not '"_s + word + u'\'';
            return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        const qsizetype left = words.size() - i - 1;
        auto needs = [&](qsizetype count) {
            if (left < count) {
                error = word + u" needs "_s + QString::number(count) +
                        (count == 1 ? u" argument"_s : u" arguments"_s);
                return false;
            }
            return true;
        };
        if (word == u"route") {
            if (!needs(1))
                return std::nullopt;
            actions.push_back({Action::Kind::Route, 0, words[++i]});
        } else if (word == u"dynamic-only") {
            actions.push_back({Action::Kind::DynamicOnly, 0, {}});
        } else if (word == u"all-sections") {
            actions.push_back({Action::Kind::AllSections, 0, {}});
        } else if (word == u"source" || word == u"target") {
            int row = 0;
            if (!needs(2) || !rowOf(words[i + 1], row))
                return std::nullopt;
            QString text = words[i + 2];
            if (word == u"target" && text == u"-delete-")
                text = deleteMarker;
            actions.push_back(
                {word == u"source" ? Action::Kind::Source : Action::Kind::Target, row, text});
            i += 2;
        } else if (word == u"check") {
            actions.push_back({Action::Kind::Check, 0, {}});
        } else if (word == u"update") {
            actions.push_back({Action::Kind::Update, 0, {}});
        } else if (word == u"save") {
            if (!needs(1))
                return std::nullopt;
            actions.push_back({Action::Kind::Save, 0, words[++i]});
        } else {
            error = u"unknown action '"_s + word + u'\'';
            return std::nullopt;
        }
    }
    return actions;
}

ControlId controlOf(const Action& action) {
    switch (action.kind) {
    case Action::Kind::Route:
        return ControlId::cmbRoutes;
    case Action::Kind::DynamicOnly:
        return ControlId::optDynamic0;
    case Action::Kind::AllSections:
        return ControlId::optDynamic1;
    case Action::Kind::Source:
        return txtTrack(action.row);
    case Action::Kind::Target:
        return cmbTracks(action.row);
    case Action::Kind::Save:
        return ControlId::cmdSave;
    case Action::Kind::Check:
        return ControlId::cmdCheck;
    case Action::Kind::Update:
        return ControlId::cmdUpdate;
    }
    return ControlId::cmdQuit;
}

// A text box or list inside the frame can be used only while the frame can.
bool usable(const frmMain& form, ControlId id) {
    const bool inFrame =
        int(id) >= int(ControlId::txtTrack0) && int(id) <= int(ControlId::cmbTracks4);
    return form.controls().isEnabled(id) &&
           (!inFrame || form.controls().isEnabled(ControlId::Transform));
}

} // namespace

CliContext processCliContext() {
    CliContext context;
    context.writeOut = [](QByteArrayView bytes) {
        std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    context.writeErr = [](QByteArrayView bytes) {
        std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
    context.inputIsTerminal = [] { return isatty(STDIN_FILENO) == 1; };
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
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption rootOption(u"msts-root"_s, u"Simulator root."_s, u"DIR"_s);
    const QCommandLineOption yesOption(u"yes"_s, u"Answer OK."_s);
    const QCommandLineOption logOption(u"log"_s, u"Log file."_s, u"FILE"_s);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Help."_s);
    const QCommandLineOption versionOption({u"v"_s, u"version"_s}, u"Version."_s);
    parser.addOptions({rootOption, yesOption, logOption, helpOption, versionOption});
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
    CliHost host(context);
    host.answerYes = parser.isSet(yesOption);
    frmMain form(host, context.makeFileSystem, std::move(lookup));
    form.Form_Init();

    int status = cliOk;
    for (const Action& action : *actions) {
        const ControlId control = controlOf(action);
        if (!usable(form, control)) {
            fail(controlName(control) +
                 u" is disabled: this action and the ones after it are not run"_s);
            status = cliFailed;
            break;
        }
        bool done = false;
        switch (action.kind) {
        case Action::Kind::Route:
            done = form.pickRoute(action.text);
            if (!done)
                error = u"the route list has no entry '"_s + action.text + u'\'';
            break;
        case Action::Kind::DynamicOnly:
            done = form.clickOption(0);
            break;
        case Action::Kind::AllSections:
            done = form.clickOption(1);
            break;
        case Action::Kind::Source:
            done = form.typeSource(action.row, action.text);
            break;
        case Action::Kind::Target:
            done = form.pickTarget(action.row, action.text);
            if (!done)
                error = controlName(control) + u" has no entry '"_s + action.text + u'\'';
            break;
        case Action::Kind::Save:
            host.saveAnswer = action.text.isEmpty() ? std::nullopt : std::optional(action.text);
            done = form.clickSave();
            break;
        case Action::Kind::Check:
            done = form.clickCheck();
            break;
        case Action::Kind::Update:
            done = form.clickUpdate();
            break;
        }
        if (!done) {
            fail(error);
            status = cliUsage;
            break;
        }
    }

    if (parser.isSet(logOption)) {
        QSaveFile file(parser.value(logOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(form.log().toUtf8()) < 0 ||
            !file.commit()) {
            fail(u"could not write the log to "_s + parser.value(logOption));
            if (status == cliOk)
                status = cliFailed;
        }
    }

    if (form.failed())
        return cliFailed;
    if (status != cliOk)
        return status;
    return host.errorShown ? cliErrorMessage : cliOk;
}

} // namespace velmar

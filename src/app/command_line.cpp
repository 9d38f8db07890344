/*
 * Turns the command line of either program into a CommandLine, and lays out the help and version
 * texts. One option table per program feeds both the parser and the help, so an option is matched
 * and described from the same entry. Parsing drops the window system's options for the window
 * program, lets Qt match the rest, copies what was set into the result and hands the remaining
 * words to parseActions. A caller looks at error first, then at help and version: when one of
 * those is set, the actions have been left unparsed. No state is kept between calls.
 */
#include "app/command_line.h"

#include "app/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <utility>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// Ties a table entry to its case in parseCommandLine. That switch has no default, so an option
// added to the table without a case there would be accepted and then have no effect.
enum class OptionId { MstsRoot, Demo, Yes, Log, Quit, Folders, Help, Version };

struct OptionEntry {
    OptionId id;
    // Written without dashes. The last name is the one parseCommandLine looks the option up by.
    QStringList names;
    QString valueName; // empty for a switch
    QString description;
};

// The order of the entries is the order in which the help lists them. An option left out for a
// program is unknown to its parser, which makes it a usage error there.
std::vector<OptionEntry> optionTable(Program program) {
    std::vector<OptionEntry> entries{
        {OptionId::MstsRoot,
         {u"msts-root"_s},
         u"DIR"_s,
         u"Use DIR as the simulator root instead of looking it up."_s},
        {OptionId::Demo,
         {u"demo"_s},
         {},
         u"Use the demo installation that comes with Velmar as the simulator root: the copy "
         u"of it in \"Velmar demo\" in the documents folder, made when it is missing."_s},
    };
    // Both programs have --yes, but its text differs: only velmar-cli can meet a standard input
    // that is not a terminal.
    if (program == Program::Cli) {
        entries.push_back({OptionId::Yes,
                           {u"yes"_s},
                           {},
                           u"Answer OK to Update's question; without it the question is asked on "
                           u"the terminal, or answered Cancel when standard input is not a "
                           u"terminal."_s});
        entries.push_back({OptionId::Log,
                           {u"log"_s},
                           u"FILE"_s,
                           u"At exit, write the whole log to FILE (UTF-8, line ends as held)."_s});
    } else {
        entries.push_back({OptionId::Yes, {u"yes"_s}, {}, u"Answer OK to Update's question."_s});
        entries.push_back(
            {OptionId::Quit, {u"quit"_s}, {}, u"Close the window when the actions are done."_s});
    }
    entries.push_back({OptionId::Folders,
                       {u"folders"_s},
                       {},
                       u"With routes, print after each entry a tab and the folder of its route, "
                       u"which restore also takes."_s});
    entries.push_back({OptionId::Help, {u"h"_s, u"help"_s}, {}, u"Show this help."_s});
    entries.push_back({OptionId::Version, {u"v"_s, u"version"_s}, {}, u"Show the version."_s});
    return entries;
}

// Shared by the parser and the help, so that the two work from identical options.
QCommandLineOption optionOf(const OptionEntry& entry) {
    return QCommandLineOption(entry.names, entry.description, entry.valueName);
}

QString programName(Program program) {
    return program == Program::Cli ? u"velmar-cli"_s : u"velmar"_s;
}

QString description(Program program) {
    if (program == Program::Cli)
        return u"Runs Velmar's start-up without a window, printing the message log as it grows, "
               u"then one window event per action."_s;
    return u"Opens Velmar's window and runs its start-up, then one window event per action, as "
           u"velmar-cli does; the window stays open unless --quit is given."_s;
}

QString exitStatus(Program program) {
    if (program == Program::Cli)
        return u"Exit status: 0 done; 1 the failed state or an action on a disabled control; 2 a "
               u"usage error; 3 an error message was shown; 4 Update was not confirmed (Cancel, "
               u"or no --yes when standard input is not a terminal)."_s;
    return u"Exit status: 0 done; 1 an action on a disabled control; 2 a usage error: an "
           u"unknown option, actions that do not parse, or an entry that a list does not hold."_s;
}

constexpr qsizetype helpWidth = 80;

// `text` broken into lines of at most `width` characters at blanks, each line after the first
// indented by `indent` blanks; a no-break space becomes a blank where no line breaks.
QString wrapped(QStringView text, qsizetype indent, qsizetype width) {
    QString out;
    // Counts the indent as used although the first line is not indented here: the caller has
    // already written that much in front of it.
    qsizetype column = indent;
    bool lineStart = true;
    for (const QStringView word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word. With a width of 80 and column at 75, a word of 4
        // characters ends exactly at 80 and stays, while one of 5 would reach 81 and goes to the
        // next line. A word too long for any line is kept whole and runs over the width, as the
        // lineStart test prevents a break before it.
        if (!lineStart && column + 1 + word.size() > width) {
            out += u'\n' + QString(indent, u' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += u' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    // Done last, because a no-break space turned into a blank earlier would have become a place to
    // split.
    return out.replace(QChar(0x00a0), u' ');
}

using HelpRows = std::vector<std::pair<QString, QString>>;

qsizetype widest(const HelpRows& rows) {
    qsizetype left = 0;
    for (const auto& [usage, text] : rows)
        left = std::max(left, usage.size());
    return left;
}

// Two columns: what is written on the command line, `left` characters wide, and what it does.
QString table(const HelpRows& rows, qsizetype left) {
    // Two blanks before the usage and two after the widest one. If left is 15, the descriptions
    // begin after 19 characters and have 61 of the 80 to fill.
    const qsizetype indent = 2 + left + 2;
    QString out;
    for (const auto& [usage, text] : rows)
        out += u"  "_s + usage.leftJustified(left + 2) + wrapped(text, indent, helpWidth) + u'\n';
    return out;
}

// False for a name the table does not hold, so an unknown option is taken to have no value.
bool takesValue(const std::vector<OptionEntry>& entries, QStringView name) {
    return std::any_of(entries.begin(), entries.end(), [name](const OptionEntry& entry) {
        return !entry.valueName.isEmpty() && entry.names.contains(name);
    });
}

// The unknown option `name` as the user typed it. The parser names it without its dashes, and
// takes "-abc" for the three options -a, -b and -c: the argument it came from says both.
QString typedOption(const QStringList& arguments, const std::vector<OptionEntry>& entries,
                    const QString& name) {
    // Starts at 1 to pass over the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The options end here, as they do for the parser: at a bare "--" or at the first word
        // that is not an option.
        if (argument == u"--"_s || argument == u"-"_s || !argument.startsWith(u'-'))
            break;
        if (argument.startsWith(u"--"_s)) {
            // Cuts off a value given with an equals sign: "--colour=red" is reported as
            // "--colour".
            const QString typed = argument.section(u'=', 0, 0);
            if (QStringView(typed).sliced(2) == name)
                return typed;
            // The value of an option is the next argument, whatever it begins with.
            if (!argument.contains(u'=') && takesValue(entries, QStringView(typed).sliced(2)))
                ++i;
        } else if (name.size() == 1 && argument.indexOf(name, 1) > 0) {
            // The search begins after the dash, and the whole argument is given back: for the
            // unknown option b in "-abc" the user reads "-abc".
            return argument;
        }
    }
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// The window system's own options, which QApplication takes out of the command line as it
// starts. The command line is read before it starts (help needs no display), so the window
// passes over them here: each with the value it takes, given with one dash or two.
struct ToolkitOption {
    QStringView name;
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {
    {u"platform", true},        {u"platformpluginpath", true},
    {u"platformtheme", true},   {u"plugin", true},
    {u"qwindowgeometry", true}, {u"qwindowicon", true},
    {u"qwindowtitle", true},    {u"session", true},
    {u"display", true},         {u"geometry", true},
    {u"style", true},           {u"stylesheet", true},
    {u"reverse", false},        {u"widgetcount", false},
    {u"nograb", false},         {u"dograb", false},
    {u"sync", false},
};

// `arguments` without the window system's options, up to the first that is none of this
// program's options either.
QStringList withoutToolkitOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Strips the dashes, so that "-style" and "--style" both compare as "style".
        const QStringView name = QStringView(argument).sliced(argument.startsWith(u"--"_s) ? 2
                                                              : argument.startsWith(u'-')  ? 1
                                                                                           : 0);
        const auto toolkit =
            std::find_if(std::begin(toolkitOptions), std::end(toolkitOptions),
                         [name](const ToolkitOption& option) { return option.name == name; });
        // The first argument is the program's name and is kept whatever it looks like. The test
        // for a dash is needed because a plain word such as "style" would otherwise match the
        // table by its name alone.
        if (i == 0 || !argument.startsWith(u'-') || toolkit == std::end(toolkitOptions)) {
            kept.append(argument);
            continue;
        }
        // Drops the value along with its option; when the option comes last there is no value, and
        // the loop simply ends.
        if (toolkit->takesValue)
            ++i;
    }
    return kept;
}

} // namespace

CommandLine parseCommandLine(Program program, const QStringList& given) {
    const QStringList arguments = program == Program::Window ? withoutToolkitOptions(given) : given;
    CommandLine line;
    QCommandLineParser parser;
    // Once the first action is met, what follows belongs to the actions even if it begins with a
    // dash. Options therefore have to come before the actions.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const std::vector<OptionEntry> entries = optionTable(program);
    for (const OptionEntry& entry : entries)
        parser.addOption(optionOf(entry));
    // Fails before help is looked at, so an unknown option is an error even next to --help.
    if (!parser.parse(arguments)) {
        line.error = CommandLine::Error::Option;
        const QStringList unknown = parser.unknownOptionNames();
        // An option that lacks its value leaves the list of unknown names empty, and then the
        // parser's own text is used. Of several unknown options only the first is reported.
        line.errorText =
            unknown.isEmpty()
                ? parser.errorText()
                : u"unknown option '"_s + typedOption(arguments, entries, unknown.first()) + u'\'';
        return line;
    }
    for (const OptionEntry& entry : entries) {
        // For an option with two names this is the long one; the parser finds it set whichever of
        // the two was typed.
        const QString& name = entry.names.last();
        if (!parser.isSet(name))
            continue;
        switch (entry.id) {
        case OptionId::MstsRoot:
            // Assigned only when the option was given, so an empty optional means that it was
            // absent. If it is repeated, the parser returns the last value.
            line.mstsRoot = parser.value(name);
            break;
        case OptionId::Demo:
            line.demo = true;
            break;
        case OptionId::Yes:
            line.answerYes = true;
            break;
        case OptionId::Log:
            line.logFile = parser.value(name);
            break;
        case OptionId::Quit:
            line.quitWhenDone = true;
            break;
        case OptionId::Folders:
            line.folders = true;
            break;
        case OptionId::Help:
            line.help = true;
            break;
        case OptionId::Version:
            line.version = true;
            break;
        }
    }
    // Comes before the checks below, so that help and version are still shown when the actions
    // would not parse or --demo and --msts-root are both given.
    if (line.help || line.version)
        return line;
    if (line.demo && line.mstsRoot) {
        line.error = CommandLine::Error::Option;
        line.errorText = u"--demo and --msts-root cannot be given together."_s;
        return line;
    }
    // parseActions is handed errorText itself, so on failure only the kind of error remains to be
    // set.
    std::optional<std::vector<Action>> actions =
        parseActions(parser.positionalArguments(), line.errorText);
    if (!actions) {
        line.error = CommandLine::Error::Action;
        return line;
    }
    line.actions = std::move(*actions);
    return line;
}

// Rebuilds the option table on each call and needs no parsed command line. A row's left side puts
// the dashes back by the length of the name, as in "-h, --help" or "--msts-root DIR".
QString helpText(Program program) {
    HelpRows options;
    for (const OptionEntry& entry : optionTable(program)) {
        const QCommandLineOption option = optionOf(entry);
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? u"-"_s : u"--"_s) + name;
        QString usage = names.join(u", "_s);
        if (!option.valueName().isEmpty())
            usage += u' ' + option.valueName();
        options.emplace_back(usage, option.description());
    }
    HelpRows actions;
    for (const ActionEntry& entry : actionTable)
        actions.emplace_back(entry.usage.toString(), entry.description.toString());

    // One width for both tables, so that the descriptions of options and actions line up.
    const qsizetype left = std::max(widest(options), widest(actions));
    return u"Usage: "_s + programName(program) + u" [options] [ACTION ...]\n"_s +
           wrapped(description(program), 0, helpWidth) + u"\n\nOptions:\n"_s +
           table(options, left) + u"\nActions:\n"_s + table(actions, left) + u'\n' +
           wrapped(exitStatus(program), 0, helpWidth) + u'\n';
}

QString versionLine(Program program) {
    // The window program is capitalised here, unlike in programName, which gives the command to
    // type.
    const QString name = program == Program::Cli ? u"velmar-cli"_s : u"Velmar"_s;
    return name + u' ' + QLatin1StringView(versionText);
}

} // namespace velmar

/*
 * Checks how command lines are read for the two programs, the command-line one and the window,
 * which share a parser but accept different options. One table feeds whole lines to
 * parseCommandLine and compares the complete result, including the error text but only the number
 * of actions. A second table feeds the words of a single action to parseActions and looks at its
 * kind, row and text. The last test holds the help text against actionTable, so an action added
 * there without help makes it fail. The tests share no state and touch no files.
 */
#include "app/command_line.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using Error = CommandLine::Error;

// The defaults describe a line that sets nothing, so a row names just what it expects to differ.
// Since the test compares every field, an option that also sets something it should not is caught.
// The rows use designated initialisers, which must follow the order of declaration: moving a field
// here breaks them.
struct LineCase {
    const char* name;
    Program program;
    QStringList arguments;
    Error error = Error::None;
    QString errorText = {};
    // Empty means the option was not given, which is not the same as a root given as an empty
    // text.
    std::optional<QString> mstsRoot = std::nullopt;
    bool demo = false;
    bool answerYes = false;
    std::optional<QString> logFile = std::nullopt;
    bool quitWhenDone = false;
    bool help = false;
    bool version = false;
    // Counts actions, not words: "route R check" makes 2, since R is the argument of route.
    qsizetype actions = 0;
    // Lets GoogleTest print the row's name on a failure instead of the struct's bytes.
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ParseCommandLine : public testing::TestWithParam<LineCase> {};

// The fields are compared after an error too, so a row also fixes what the result holds then. For
// --demo together with --msts-root, both values stay set beside the error.
TEST_P(ParseCommandLine, ReadsWhatEachProgramTakes) {
    const LineCase& c = GetParam();
    // The program's own name goes first, as in argv, and must not be read as an action.
    const CommandLine line = parseCommandLine(c.program, QStringList{u"prog"_s} + c.arguments);
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.errorText, c.errorText);
    EXPECT_EQ(line.mstsRoot, c.mstsRoot);
    EXPECT_EQ(line.demo, c.demo);
    EXPECT_EQ(line.answerYes, c.answerYes);
    EXPECT_EQ(line.logFile, c.logFile);
    EXPECT_EQ(line.quitWhenDone, c.quitWhenDone);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    // The cast makes both sides signed, which avoids a comparison of signed with unsigned. A
    // faulty action leaves the count at 0 even when a good one came before it, as in "check
    // --yes".
    EXPECT_EQ(qsizetype(line.actions.size()), c.actions);
}

// The text belongs to an action error, not an option error: once "check" has been read, "--yes" is
// looked up among the actions and is not found there.
const QString optionAfterAnAction = u"unknown action '--yes': options go before the first action"_s;

// The two programs differ on purpose: --log belongs to the command line, --quit to the window, and
// each reports the other's as unknown. An error quotes the option as typed but without an attached
// value, so "--bogus=1" is reported as '--bogus'. In the row with "--log -qz -q" the first word
// after --log is consumed as its value and -q is the one refused; logFile is still expected to be
// empty there. After -h a word that is no action raises no error and is not counted.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommandLine,
    testing::Values(LineCase{.name = "CliOptionsThenActions",
                             .program = Program::Cli,
                             .arguments = {u"--msts-root"_s, u"/m"_s, u"--yes"_s, u"--log"_s,
                                           u"l.txt"_s, u"route"_s, u"R"_s, u"check"_s},
                             .mstsRoot = u"/m"_s,
                             .answerYes = true,
                             .logFile = u"l.txt"_s,
                             .actions = 2},
                    LineCase{.name = "WindowOptionsThenActions",
                             .program = Program::Window,
                             .arguments = {u"--quit"_s, u"--yes"_s, u"route"_s, u"R"_s},
                             .answerYes = true,
                             .quitWhenDone = true,
                             .actions = 1},
                    // QApplication takes these out later; the window passes over them.
                    LineCase{.name = "WindowPassesOverTheToolkitsOptions",
                             .program = Program::Window,
                             .arguments = {u"-platform"_s, u"offscreen"_s, u"--style"_s,
                                           u"fusion"_s, u"-reverse"_s, u"--yes"_s, u"check"_s},
                             .answerYes = true,
                             .actions = 1},
                    LineCase{.name = "CliTakesNoToolkitOption",
                             .program = Program::Cli,
                             .arguments = {u"-platform"_s, u"offscreen"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '-platform'"_s},
                    LineCase{.name = "DemoInBoth",
                             .program = Program::Window,
                             .arguments = {u"--demo"_s, u"check"_s},
                             .demo = true,
                             .actions = 1},
                    LineCase{.name = "DemoInTheCli",
                             .program = Program::Cli,
                             .arguments = {u"--demo"_s},
                             .demo = true},
                    // Two roots: neither is taken over the other.
                    LineCase{.name = "DemoAndARoot",
                             .program = Program::Cli,
                             .arguments = {u"--demo"_s, u"--msts-root"_s, u"/m"_s},
                             .error = Error::Option,
                             .errorText = u"--demo and --msts-root cannot be given together."_s,
                             .mstsRoot = u"/m"_s,
                             .demo = true},
                    LineCase{.name = "CliHasNoQuit",
                             .program = Program::Cli,
                             .arguments = {u"--quit"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '--quit'"_s},
                    LineCase{.name = "WindowHasNoLog",
                             .program = Program::Window,
                             .arguments = {u"--log"_s, u"x"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '--log'"_s},
                    // Named as typed, though the parser takes each letter for an option.
                    LineCase{.name = "UnknownShortOptionAmongKnownOnes",
                             .program = Program::Cli,
                             .arguments = {u"-hx"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '-hx'"_s},
                    LineCase{.name = "UnknownOptionWithAValue",
                             .program = Program::Window,
                             .arguments = {u"--bogus=1"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '--bogus'"_s},
                    // The value of --log is no option, whatever it begins with.
                    LineCase{.name = "ValueLikeAnOption",
                             .program = Program::Cli,
                             .arguments = {u"--log"_s, u"-qz"_s, u"-q"_s},
                             .error = Error::Option,
                             .errorText = u"unknown option '-q'"_s},
                    LineCase{.name = "RootWithoutItsValue",
                             .program = Program::Cli,
                             .arguments = {u"--msts-root"_s},
                             .error = Error::Option,
                             .errorText = u"Missing value after '--msts-root'."_s},
                    // After the first action everything is an action, options too.
                    LineCase{.name = "OptionAfterAnActionIsAnAction",
                             .program = Program::Window,
                             .arguments = {u"check"_s, u"--yes"_s},
                             .error = Error::Action,
                             .errorText = optionAfterAnAction},
                    LineCase{.name = "ActionMissingItsArguments",
                             .program = Program::Cli,
                             .arguments = {u"target"_s, u"1"_s},
                             .error = Error::Action,
                             .errorText = u"target needs 2 arguments"_s},
                    LineCase{.name = "HelpPassesTheActionsOver",
                             .program = Program::Cli,
                             .arguments = {u"-h"_s, u"frobnicate"_s},
                             .help = true},
                    LineCase{.name = "Version",
                             .program = Program::Window,
                             .arguments = {u"--version"_s},
                             .version = true}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A row for one action. Actions that take no row number are expected to report 0, and those that
// take no text an empty one.
struct ActionCase {
    const char* name;
    QStringList words;
    Action::Kind kind;
    int row;
    QString text;
};

class ParseActions : public testing::TestWithParam<ActionCase> {};

// Here the words are the actions alone, with no program name or options in front.
TEST_P(ParseActions, TakesEachWordWithItsArguments) {
    QString error;
    const std::optional<std::vector<Action>> actions = parseActions(GetParam().words, error);
    // Has to stop the test on failure, because the lines below dereference the result. The message
    // shows what the parser put in error.
    ASSERT_TRUE(actions) << error.toStdString();
    // Also an ASSERT: front() on an empty vector is undefined.
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ(actions->front().kind, GetParam().kind);
    EXPECT_EQ(actions->front().row, GetParam().row);
    EXPECT_EQ(actions->front().text, GetParam().text);
}

// Arguments keep their spaces, as " a " shows. A target given as -delete- gains the leading space
// of the list's own entry, so it need not be quoted in a shell, while a source keeps the same word
// unchanged. An empty argument to save still counts as given and yields an empty text, which
// stands for a cancelled dialog. QString compares null and empty as equal, so {} matches either.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseActions,
    testing::Values(
        ActionCase{
            "Route", {u"route"_s, u"Hollow Creek"_s}, Action::Kind::Route, 0, u"Hollow Creek"_s},
        ActionCase{"DynamicOnly", {u"dynamic-only"_s}, Action::Kind::DynamicOnly, 0, {}},
        ActionCase{"AllSections", {u"all-sections"_s}, Action::Kind::AllSections, 0, {}},
        ActionCase{"Source", {u"source"_s, u"4"_s, u" a "_s}, Action::Kind::Source, 4, u" a "_s},
        ActionCase{"Target", {u"target"_s, u"2"_s, u"b.s"_s}, Action::Kind::Target, 2, u"b.s"_s},
        ActionCase{"TargetDelete",
                   {u"target"_s, u"0"_s, u"-delete-"_s},
                   Action::Kind::Target,
                   0,
                   u" -delete-"_s},
        // Only a target takes -delete- for the marker.
        ActionCase{"SourceNamedLikeTheMarker",
                   {u"source"_s, u"0"_s, u"-delete-"_s},
                   Action::Kind::Source,
                   0,
                   u"-delete-"_s},
        ActionCase{"SaveCancelled", {u"save"_s, u""_s}, Action::Kind::Save, 0, {}},
        ActionCase{"Check", {u"check"_s}, Action::Kind::Check, 0, {}},
        ActionCase{"Update", {u"update"_s}, Action::Kind::Update, 0, {}},
        ActionCase{"Routes", {u"routes"_s}, Action::Kind::Routes, 0, {}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

TEST(HelpText, ListsEveryOptionAndActionWithinEightyColumns) {
    for (const Program program : {Program::Cli, Program::Window}) {
        const QString help = helpText(program);
        // Prints the whole help text with any failure in this round of the loop, which tells the
        // two programs apart.
        SCOPED_TRACE(help.toStdString());
        // The line break and two spaces in front tie the match to the start of a row, and the
        // space behind it to the end of the usage, so the same word inside a sentence does not
        // count.
        for (const ActionEntry& action : actionTable)
            EXPECT_TRUE(help.contains(u"\n  "_s + action.usage.toString() + u' '))
                << action.usage.toString().toStdString();
        for (const char* option : {"\n  --msts-root DIR ", "\n  --demo ", "\n  --yes ",
                                   "\n  -h, --help ", "\n  -v, --version "})
            EXPECT_TRUE(help.contains(QLatin1StringView(option))) << option;
        // Compares both ways: the option must be listed for the program that takes it and must be
        // absent for the other.
        EXPECT_EQ(help.contains(u"\n  --log FILE "_s), program == Program::Cli);
        EXPECT_EQ(help.contains(u"\n  --quit "_s), program == Program::Window);
        // A row of exactly 80 characters still passes.
        for (const QStringView row : QStringView(help).split(u'\n'))
            EXPECT_LE(row.size(), 80) << row.toString().toStdString();
        // The phrase may be wrapped before the marker or stand on one row, so either form is
        // accepted. The space inside the quotes has to show, since it is part of the entry.
        EXPECT_TRUE(help.contains(u"picks\n                   \" -delete-\"."_s) ||
                    help.contains(u"picks \" -delete-\"."_s));
    }
}

} // namespace
} // namespace velmar

#pragma once

#include "app/frm_main.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace velmar {

// One window event, as velmar-cli and the scripted window take them from the command line.
struct Action {
    enum class Kind {
        Route,
        DynamicOnly,
        AllSections,
        Source,
        Target,
        Save,
        Check,
        Update,
        Routes,
        Restore,
    };
    Kind kind;
    int row = 0;
    QString text;
};

// The actions as a command line writes them: the word, what follows it, and what it does. In a
// description a no-break space holds a text together that a line of the help must not split.
struct ActionEntry {
    Action::Kind kind;
    QStringView word;
    int arguments;
    QStringView usage;
    QStringView description;
};

inline constexpr ActionEntry actionTable[] = {
    {Action::Kind::Route, u"route", 1, u"route NAME",
     u"Pick the route NAME: an entry of the route list, or its folder in Routes; in other letter "
     u"case when it fits one route alone."},
    {Action::Kind::DynamicOnly, u"dynamic-only", 0, u"dynamic-only",
     u"Click \"Check dynamic track only\"."},
    {Action::Kind::AllSections, u"all-sections", 0, u"all-sections",
     u"Click \"Check all track sections\"."},
    {Action::Kind::Source, u"source", 2, u"source I TEXT",
     u"Type TEXT as the source shape of transform row I (0 to 4)."},
    {Action::Kind::Target, u"target", 2, u"target I ENTRY",
     u"Pick ENTRY as the target of row I; -delete- picks \"\u00a0-delete-\"."},
    {Action::Kind::Save, u"save", 1, u"save FILE",
     u"Save the log to FILE; an empty FILE cancels the dialog."},
    {Action::Kind::Check, u"check", 0, u"check",
     u"Click Check: convert the picked route into Kelvane\\tmp."},
    {Action::Kind::Update, u"update", 0, u"update",
     u"Click Update: after its question, move Kelvane\\tmp into the route."},
    {Action::Kind::Routes, u"routes", 0, u"routes",
     u"Print the entries of the route list, the names that route NAME takes, one a line, and "
     u"stop; with --folders each is followed by a tab and its route's folder."},
    {Action::Kind::Restore, u"restore", 1, u"restore NAME",
     u"Put back the route files that the last Update of the route NAME (an entry of the route "
     u"list, or its folder FOLDER in Routes) replaced, from Kelvane\\backup\\FOLDER."},
};

// Reads the actions; nothing when they do not parse, with `error` telling why.
std::optional<std::vector<Action>> parseActions(const QStringList& words, QString& error);

enum class ActionsOutcome {
    Done,
    Refused, // an action's control could not be used; the rest were not run
    Usage,   // an entry that the list does not hold
    Listed,  // the routes action: the front end shows the route list; the rest were not run
};

// The lines that the routes action prints: the route list's entries, and with `folders` each
// followed by a tab and the folder of its route.
QStringList routeListLines(const frmMain& form, bool folders);

// Runs the actions in order, one event each, stopping at the first that cannot be run;
// `error` then tells why. `answerSave` gives the save dialog the answer of a save action.
ActionsOutcome runActions(frmMain& form, const std::vector<Action>& actions, QString& error,
                          const std::function<void(std::optional<QString>)>& answerSave);

} // namespace velmar

#pragma once

#include "app/frm_main.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmar {

// One window event, as velmar-cli and the scripted window take them from the command line:
// route NAME, dynamic-only, all-sections, source I TEXT, target I ENTRY, save FILE, check,
// update.
struct Action {
    enum class Kind { Route, DynamicOnly, AllSections, Source, Target, Save, Check, Update };
    Kind kind;
    int row = 0;
    QString text;
};

// Reads the actions; nothing when they do not parse, with `error` telling why.
std::optional<std::vector<Action>> parseActions(const QStringList& words, QString& error);

enum class ActionsOutcome {
    Done,
    Refused, // an action's control could not be used; the rest were not run
    Usage,   // an entry that the list does not hold
};

// Runs the actions in order, one event each, stopping at the first that cannot be run;
// `error` then tells why. `answerSave` gives the save dialog the answer of a save action.
ActionsOutcome runActions(frmMain& form, const std::vector<Action>& actions, QString& error,
                          const std::function<void(std::optional<QString>)>& answerSave);

} // namespace velmar

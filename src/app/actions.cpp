/*
 * Turns command-line words into window events and plays them on the form. parseActions checks the
 * words against actionTable and yields a list of actions; it needs no form, so a caller can reject
 * a bad command line before anything runs. runActions then takes the list in order and, right
 * before an action, asks the form whether the control behind it is usable, so what earlier actions
 * changed counts. Route names are resolved there too, because the form holds the route list.
 */
#include "app/actions.h"

namespace velmar {

using namespace Qt::StringLiterals;

std::optional<std::vector<Action>> parseActions(const QStringList& words, QString& error) {
    std::vector<Action> actions;
    // Checks a row word and stores it in `row`, which later picks the row's controls, so nothing
    // outside 0 to transformRows - 1 may get through. The message spells the range out and has to
    // change together with transformRows.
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
        const ActionEntry* entry = nullptr;
        // The comparison is exact, letter case included: "Check" is an unknown action.
        for (const ActionEntry& candidate : actionTable) {
            if (candidate.word == word)
                entry = &candidate;
        }
        if (!entry) {
            error = u"unknown action '"_s + word + u'\'';
            // After the first action the parser takes every word for an action.
            if (word.startsWith(u'-'))
                error += u": options go before the first action"_s;
            return std::nullopt;
        }
        // Keeps words[i + 1] and words[i + 2] below within the list. For "target 1", i is 0 and 2
        // - 0 - 1 = 1 word is left where 2 are needed, so parsing ends with "target needs 2
        // arguments".
        if (words.size() - i - 1 < entry->arguments) {
            error = word + u" needs "_s + QString::number(entry->arguments) +
                    (entry->arguments == 1 ? u" argument"_s : u" arguments"_s);
            return std::nullopt;
        }
        Action action{entry->kind, 0, {}};
        switch (entry->kind) {
        case Action::Kind::Route:
        case Action::Kind::Save:
        case Action::Kind::Restore:
            action.text = words[i + 1];
            break;
        case Action::Kind::Source:
        case Action::Kind::Target:
            if (!rowOf(words[i + 1], action.row))
                return std::nullopt;
            action.text = words[i + 2];
            // The target list spells its delete entry with a leading blank that is awkward to type
            // in a shell, so the plain form is exchanged here. A source text "-delete-" stays as
            // typed.
            if (entry->kind == Action::Kind::Target && action.text == u"-delete-")
                action.text = deleteMarker.toString();
            break;
        case Action::Kind::DynamicOnly:
        case Action::Kind::AllSections:
        case Action::Kind::Check:
        case Action::Kind::Update:
        case Action::Kind::Routes:
            break;
        }
        actions.push_back(std::move(action));
        // Skips the arguments; the loop's own step then moves past the action word. In "source 2
        // abc check", i goes from 0 to 2 and then to 3, which is "check".
        i += entry->arguments;
    }
    return actions;
}

namespace {

// Starts with a space because it is appended to messages that end in a colon or a semicolon.
constexpr QStringView routeListPointer =
    u" velmar-cli routes lists the entries, with --folders their folders";

// Why `name` names no route that a script can mean, given the routes it names in other letter
// case.
QString unnamedRoute(const QString& name, const QList<RouteFolder>& named) {
    // Callers come here when the number of matches is not one, so a list that is not empty holds
    // at least two routes.
    QString why;
    if (named.isEmpty()) {
        why = u"the route list has no entry '"_s + name + u"' and no route is in Routes\\"_s +
              name + u", in any letter case:"_s;
    } else {
        QStringList routes;
        for (const RouteFolder& route : named)
            routes.append(u'\'' + route.displayName + u"' in Routes\\"_s + route.folderName);
        why = u"'"_s + name + u"' names several routes in other letter case: "_s +
              routes.join(u", "_s) + u';';
    }
    return why += routeListPointer;
}

// Gives the control whose state decides whether an action may run. For the transform rows it
// relies on the row check made in parseActions.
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
    case Action::Kind::Routes:
        return ControlId::cmbRoutes;
    case Action::Kind::Restore:
        // Usable once the installation has been read, as the route list is.
        return ControlId::cmbRoutes;
    }
    // Reached only by a value outside the enumerators. As the switch has no default, compilers can
    // warn when a new Kind is not handled.
    return ControlId::cmdQuit;
}

} // namespace

QStringList routeListLines(const frmMain& form, bool folders) {
    if (!folders)
        return form.controls().routeEntries.entries();
    QStringList lines;
    for (const RouteFolder& route : form.listedRoutes())
        lines.append(route.displayName + u'\t' + route.folderName);
    return lines;
}

ActionsOutcome runActions(frmMain& form, const std::vector<Action>& actions, QString& error,
                          const std::function<void(std::optional<QString>)>& answerSave) {
    for (const Action& action : actions) {
        const ControlId control = controlOf(action);
        // Refused is kept apart from Usage: the command line was well formed, but the form's
        // present state does not allow the action. Actions already run are not undone.
        if (!form.controls().isUsable(control)) {
            error = controlCaption(control) +
                    u" is disabled: this action and the ones after it are not run"_s;
            return ActionsOutcome::Refused;
        }
        // Stays false unless the action succeeds; a case that breaks early with an error thus ends
        // the run as Usage.
        bool done = false;
        switch (action.kind) {
        case Action::Kind::Route: {
            const QList<RouteFolder> named = form.routesNamed(action.text);
            if (named.size() != 1) {
                error = unnamedRoute(action.text, named);
                break;
            }
            const RouteFolder& route = named.front();
            // Entries that differ in letter case alone pick one route, as in the window.
            const std::optional<QString> picked = form.routeFolderOf(route.displayName);
            // The pick below goes by display name, which could lead to a different folder than the
            // route that was named. Comparing folders first turns that into an error instead of a
            // pick of the wrong route. An empty result also counts as different.
            if (picked != route.folderName) {
                error = u"the route list's entry '"_s + route.displayName + u"' picks Routes\\"_s +
                        picked.value_or(QString()) + u", not Routes\\"_s + route.folderName + u';';
                error += routeListPointer;
                break;
            }
            // Passes the entry's display name, not the word from the command line, which may have
            // been a folder name or in other letter case.
            done = form.pickRoute(route.displayName);
            break;
        }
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
                error = controlCaption(control) + u" has no entry '"_s + action.text + u'\'';
            break;
        case Action::Kind::Save:
            // The answer has to be in place before the click, since the dialog is answered during
            // it. An empty text becomes nullopt, which stands for Cancel.
            answerSave(action.text.isEmpty() ? std::nullopt : std::optional(action.text));
            done = form.clickSave();
            break;
        case Action::Kind::Check:
            done = form.clickCheck();
            break;
        case Action::Kind::Update:
            done = form.clickUpdate();
            break;
        case Action::Kind::Routes:
            return ActionsOutcome::Listed;
        case Action::Kind::Restore: {
            const QList<RouteFolder> named = form.routesNamed(action.text);
            if (named.size() == 1) {
                // The folder name comes from the matched route, so the word typed may be a display
                // name.
                form.restoreBackup(named.front().folderName);
                done = true;
            } else {
                error = unnamedRoute(action.text, named);
            }
            break;
        }
        }
        if (!done)
            return ActionsOutcome::Usage;
    }
    return ActionsOutcome::Done;
}

} // namespace velmar

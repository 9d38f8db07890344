#pragma once

#include "app/controls.h"
#include "check/pass_report.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmar {

// What only a real window (or the headless front end standing in for it) can do for the main
// window's logic. Every call comes from the logic; none calls back into it.
class FormHost {
public:
    virtual ~FormHost() = default;

    // After each append to the log: repaint and let pending events run.
    virtual void logAppended(QStringView appended) { (void)appended; }
    // After the whole log was replaced by `text`.
    virtual void logReplaced(const QString& text) { (void)text; }
    virtual void enabledChanged(ControlId id, bool enabled) {
        (void)id;
        (void)enabled;
    }
    // The value of a control was set by the logic: a picked entry, the selected option, a text.
    virtual void valueChanged(ControlId id) { (void)id; }
    // The entries of the route list or of the target lists changed.
    virtual void listsChanged() {}

    // A message box titled "Velmar" with the critical icon and an OK button.
    virtual void criticalMessage(const QString& text) { (void)text; }
    // A question box titled `title` with the question icon and the buttons OK (the default) and
    // Cancel; true only for OK.
    virtual bool question(const QString& title, const QString& text) {
        (void)title;
        (void)text;
        return false;
    }
    // How far the world files of a check pass, or the file work of an Update or a restore, have
    // come; (0, 0) when the pass or the work is over.
    virtual void progress(ProgressStep step, qsizetype done, qsizetype total) {
        (void)step;
        (void)done;
        (void)total;
    }
    // Runs the work of a command and returns once it is done. A window runs it on a thread of
    // its own, so that it keeps answering meanwhile; every call of this interface that `work`
    // makes then comes from that thread, and the window must take it to its own.
    virtual void runWork(const std::function<void()>& work) { work(); }
    // The busy pointer over the main window, while a command runs.
    virtual void setBusy(bool busy) { (void)busy; }
    virtual void beep() {}
    // The save dialog, opening with `lastName`; nothing when cancelled.
    virtual std::optional<QString> saveFileName(const QString& lastName) {
        (void)lastName;
        return std::nullopt;
    }
    // The folder the user picks as the simulator root, nothing when cancelled: asked when start-up
    // found no installation, after a pick that holds none, and when the user asks to choose.
    virtual std::optional<QString> chooseInstallFolder() { return std::nullopt; }
    // Whether chooseInstallFolder asks the user at all: a window does, velmar-cli cannot.
    virtual bool asksForInstallFolder() const { return false; }
    // Unload the main window: the program ends.
    virtual void unload() {}
};

// A count of progress as both front ends show it, such as "Files moved: 12 of 3000".
QString progressLine(ProgressStep step, qsizetype done, qsizetype total);

} // namespace velmar

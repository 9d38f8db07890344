#pragma once

#include "app/form_host.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmar::test {

// Stands in for the window: records what the logic shows and answers its dialogs.
class RecordingHost : public FormHost {
public:
    void logAppended(QStringView appended) override { appends << appended.toString(); }
    void logReplaced(const QString& text) override { replacements << text; }
    void enabledChanged(ControlId id, bool enabled) override {
        enabledChanges.emplace_back(id, enabled);
    }
    void listsChanged() override { ++listChanges; }
    void criticalMessage(const QString& text) override { messages << text; }
    std::optional<QString> saveFileName(const QString& lastName) override {
        dialogOpenedWith << lastName;
        return saveAnswer;
    }
    void unload() override { unloaded = true; }
    std::optional<QString> chooseInstallFolder() override {
        if (folderAsked)
            folderAsked();
        return folderAnswers.isEmpty() ? std::nullopt : std::optional(folderAnswers.takeFirst());
    }
    bool asksForInstallFolder() const override { return asksForFolder; }
    bool question(const QString& title, const QString& text) override {
        questions << title + QStringLiteral(": ") + text;
        return questionAnswer;
    }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }
    void beep() override { ++beeps; }
    void progress(ProgressStep step, qsizetype done, qsizetype total) override {
        if (step == ProgressStep::WorldFilesChecked)
            progressSeen.emplace_back(done, total);
        else
            fileWorkSeen << (total == 0 ? QStringLiteral("over") : progressLine(step, done, total));
    }

    QStringList appends;
    QStringList replacements;
    std::vector<std::pair<ControlId, bool>> enabledChanges;
    int listChanges = 0;
    QStringList messages;
    QStringList dialogOpenedWith;
    std::optional<QString> saveAnswer;
    bool unloaded = false;
    // The folder dialog, as a window has it: the folders picked in turn, then Cancel.
    bool asksForFolder = false;
    QStringList folderAnswers;
    std::function<void()> folderAsked;
    QStringList questions;
    bool questionAnswer = false;
    std::vector<bool> busyChanges;
    int beeps = 0;
    std::vector<std::pair<qsizetype, qsizetype>> progressSeen; // of the world files
    QStringList fileWorkSeen; // of Update and restore, as the front ends show it
};

} // namespace velmar::test

// The Check and Update commands: the form's side of them, which takes the inputs from the
// controls, runs the services of check/ and tells the user what came of it.

#include "app/frm_main.h"

#include "catalogue/text_rules.h"

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// The busy pointer for as long as a command runs, however it ends.
class BusyScope {
public:
    BusyScope(FormHost& host, bool& busy) : host_(host), busy_(busy) {
        busy_ = true;
        host_.setBusy(true);
    }
    ~BusyScope() {
        busy_ = false;
        host_.setBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    FormHost& host_;
    bool& busy_;
};

// What the pass tells goes into the message log, and its progress, and that of Update and
// restore, to the window.
class LogReport final : public PassReport, public FileWorkProgress {
public:
    LogReport(frmMain& form, FormHost& host) : form_(form), host_(host) {}
    void logLine(QStringView text) override { form_.Msg_Line(text); }
    void append(QStringView text) override { form_.Msg_Add(text); }
    void progress(qsizetype done, qsizetype total) override {
        host_.progress(ProgressStep::WorldFilesChecked, done, total);
    }
    void progress(ProgressStep step, qsizetype done, qsizetype total) override {
        host_.progress(step, done, total);
    }

private:
    frmMain& form_;
    FormHost& host_;
};

const QString anotherVelmar =
    u"Another Velmar is checking or updating this installation. Try again when it has finished."_s;
// Under it when what lies at the lock's path is nothing this user can take over: only someone
// who knows that no run is left can free it.
const QString lockNotTaken = u"Velmar cannot take over Kelvane\\velmar.lock under the simulator "
                             u"root: once no Velmar runs on this installation, delete it and try "
                             u"again."_s;

} // namespace

QString progressLine(ProgressStep step, qsizetype done, qsizetype total) {
    QString what;
    switch (step) {
    case ProgressStep::WorldFilesChecked:
        what = u"World files checked: "_s;
        break;
    case ProgressStep::FilesVerified:
        what = u"Files verified: "_s;
        break;
    case ProgressStep::FilesBackedUp:
        what = u"Files backed up: "_s;
        break;
    case ProgressStep::FilesMoved:
        what = u"Files moved: "_s;
        break;
    case ProgressStep::FilesPutBack:
        what = u"Files put back: "_s;
        break;
    }
    return what + QString::number(done) + u" of "_s + QString::number(total);
}

PassInputs frmMain::passInputs() const {
    PassInputs inputs;
    inputs.route = controls_.routeText;
    inputs.dynamicOnly = !controls_.allSections;
    for (int row = 0; row < transformRows; ++row) {
        inputs.rows[std::size_t(row)] = {controls_.sourceText[std::size_t(row)],
                                         controls_.targetText[std::size_t(row)]};
    }
    inputs.rowsEdited = TransformsChanged;
    return inputs;
}

PassResult::Failure frmMain::Do_Check() {
    LogReport report(*this, host_);
    const PassResult result = checkPass().run(passInputs(), report);
    if (result.recorded()) {
        SectionOffset = result.sectionOffset;
        ShapeOffset = result.shapeOffset;
        TransformsChanged = false;
    }
    switch (result.failure) {
    case PassResult::Failure::None:
        break;
    case PassResult::Failure::Preparation:
    case PassResult::Failure::Stopped:
        Init_Failed(u"Had problems in Do_Check!"_s);
        break;
    case PassResult::Failure::CutShortUpdate:
        // The session goes on: the other route is finished by its own Update.
        Msg_Line(updateCutShortLine(result.cutShortRoute));
        break;
    case PassResult::Failure::CutShortRestore:
        Msg_Line(restoreCutShortLine(result.cutShortRoute));
        break;
    case PassResult::Failure::WorldFiles:
        Init_Failed(u"Had problems reading route w-files!"_s);
        break;
    }
    // After the report, which replaces the whole log, so that they stay to be read.
    if (!result.problems.isEmpty())
        Msg_Add(NL);
    for (const QString& problem : result.problems)
        Msg_Line(problem);
    return result.failure;
}

void frmMain::whileWriting(const QString& heading, const QString& problem,
                           const std::function<Ending()>& work) {
    Ending ending = Ending::Failed;
    {
        BusyScope busy(host_, busy_);
        replaceLog(heading + NL);
        using Refusal = FileSystem::LockOutcome::Refusal;
        Refusal refusal = Refusal::Held;
        // The file work of a large route takes seconds: the window keeps answering meanwhile.
        // Nothing else of the form runs until it is done, as the window holds its inputs back.
        host_.runWork([&] {
            const FileSystem::LockOutcome lock = workArea().lockForWriting();
            refusal = lock.refusal;
            if (refusal != Refusal::None)
                return;
            for (const QString& line : workArea().settle().setAside)
                Msg_Line(line);
            ending = work();
        });
        if (refusal != Refusal::None) {
            host_.criticalMessage(refusal == Refusal::Untakable
                                      ? anotherVelmar + u'\n' + lockNotTaken
                                      : anotherVelmar);
            return;
        }
    }
    if (ending == Ending::Failed)
        host_.criticalMessage(problem);
    else if (ending == Ending::Done)
        host_.beep();
}

void frmMain::cmdCheck_Click() {
    const QString route = controls_.routeText;
    if (route.isEmpty()) {
        replaceLog(u"Please select a route I should check."_s);
        return;
    }
    const auto check = [this, &route] {
        // Whatever the pass did, the count is that of what the work folder holds: a skipped
        // pass left the files of the last one there, a failed pass what it had written. A route
        // half put back has nothing to count until its restore is finished, and the files of
        // another route's update cut short are not this route's to count.
        const PassResult::Failure failure = Do_Check();
        if (failure == PassResult::Failure::CutShortRestore ||
            (failure == PassResult::Failure::CutShortUpdate &&
             !routeUpdate().finishesCutShortUpdate(route)))
            return Ending::Failed;
        const std::optional<QStringList> files = workArea().files();
        if (!files)
            return Ending::Failed;
        if (!files->isEmpty()) {
            Msg_Line(NL + numberText(double(files->size())) +
                     u" updated files are in Kelvane\\tmp"_s);
            Msg_Line(u"You may look them over before updating");
        } else if (failure == PassResult::Failure::None) {
            // After a failed pass an empty work folder says nothing of the route's need.
            Msg_Line(NL + u"No update needed"_s);
        }
        return Ending::Done;
    };
    whileWriting(u"Checking: "_s + route + u", this will take some time"_s,
                 u"Had problems checking this route!"_s, check);
}

QString frmMain::updateQuestion(const QString& route) {
    QString text = u"Are you sure you want to perform an update?"_s;
    const std::optional<QString> folder = route.isEmpty() ? std::nullopt : Routes.item(route);
    if (!folder)
        return text;
    // The files that move are those the work folder holds once the pass has run; they are known
    // now only when the pass will be skipped, or when an update cut short finishes without one.
    std::optional<QStringList> waiting;
    if (routeUpdate().finishesCutShortUpdate(route) || checkPass().skips(passInputs()))
        waiting = workArea().files();
    text += u"\n\nRoute: "_s + route + u"\nFiles to replace: "_s;
    text +=
        waiting ? QString::number(waiting->size()) : u"those that the check run first converts"_s;
    text += u"\nThe route files it replaces are kept in "_s +
            InstallLayout::backupSetLabel(*folder) + u", so that a restore can put them back."_s;
    return text;
}

void frmMain::cmdUpdate_Click() {
    if (!host_.question(u"Update"_s, updateQuestion(controls_.routeText)))
        return;
    const QString route = controls_.routeText;
    if (route.isEmpty()) {
        replaceLog(u"Please select a route I should update."_s);
        return;
    }
    const auto update = [this, &route] {
        const bool finishing = routeUpdate().finishesCutShortUpdate(route);
        const PassResult::Failure failure = finishing ? PassResult::Failure::None : Do_Check();
        // These failures end the session with their own report; an update or a restore that
        // waits to be finished only stops this Update.
        if (failure == PassResult::Failure::Preparation ||
            failure == PassResult::Failure::WorldFiles || failure == PassResult::Failure::Stopped)
            return Ending::Reported;
        if (failure != PassResult::Failure::None)
            return Ending::Failed;
        LogReport report(*this, host_);
        const RouteUpdate::Result moved = routeUpdate().moveIntoRoute(route, report);
        for (const QString& note : moved.notes)
            Msg_Line(note);
        switch (moved.outcome) {
        case RouteUpdate::Outcome::NothingToMove:
            Msg_Line(NL + u"No update needed"_s);
            return Ending::Done;
        case RouteUpdate::Outcome::Moved:
            Msg_Line(NL + u"Finished updating "_s);
            // How to undo it, said where the user looks when it is done.
            if (const std::optional<QString> folder = routeFolderOf(route))
                Msg_Line(u"Kept the replaced files in "_s + InstallLayout::backupSetLabel(*folder) +
                         u": to undo this Update, restore the route (the log's menu, or "
                         u"velmar-cli restore "_s +
                         *folder + u')');
            return Ending::Done;
        case RouteUpdate::Outcome::Failed:
            break;
        case RouteUpdate::Outcome::Untrusted:
            // The next Check reads the route again rather than trusting what is waiting.
            checkPass().forget();
            break;
        }
        Msg_Line(NL + moved.reason);
        return Ending::Failed;
    };
    whileWriting(u"Updating: "_s + route + u", this will take some time"_s,
                 u"Had problems updating this route!"_s, update);
}

void frmMain::restoreBackup(const QString& folder, bool confirmed) {
    if (!confirmed) {
        const std::optional<RouteUpdate::BackupSet> backup = routeUpdate().backupOf(folder);
        if (backup && backup->changedSince > 0 &&
            !host_.question(u"Restore"_s, changedSinceLine(*backup) +
                                              u" Put back the backup of routes\\"_s + folder +
                                              u" all the same?"_s))
            return;
    }
    const auto restore = [this, &folder] {
        LogReport report(*this, host_);
        const RouteUpdate::Restored restored = routeUpdate().restoreBackup(folder, report);
        // The route is no longer what the last pass read: the next Check reads it again.
        if (restored.files > 0)
            checkPass().forget();
        if (restored.done) {
            Msg_Line(NL + u"Put back "_s + numberText(double(restored.files)) + u" files"_s);
            // How to undo it, as after an Update.
            if (restored.keptReplaced)
                Msg_Line(u"Kept the replaced files in "_s + InstallLayout::backupSetLabel(folder) +
                         u": to undo this restore, restore the route again (the log's menu, or "
                         u"velmar-cli restore "_s +
                         folder + u')');
            return Ending::Done;
        }
        Msg_Line(NL + restored.reason);
        return Ending::Failed;
    };
    whileWriting(u"Restoring: routes\\"_s + folder + u" from "_s +
                     InstallLayout::backupSetLabel(folder),
                 u"Had problems restoring this route!"_s, restore);
}

} // namespace velmar

// The Check and Update commands.

#include "app/frm_main.h"

#include "catalogue/install_layout.h"
#include "catalogue/text_rules.h"

#include <QList>

#include <utility>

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

} // namespace

void frmMain::cmdCheck_Click() {
    const QString route = controls_.routeText;
    if (route.isEmpty()) {
        replaceLog(u"Please select a route I should check."_s);
        return;
    }
    bool counted = false;
    {
        BusyScope busy(host_, busy_);
        replaceLog(u"Checking: "_s + route + u", this will take some time"_s + NL);
        Do_Check();
        // Whatever the pass left: also after a failed pass, the count is that of the folder.
        if (const std::optional<QStringList> files = fso->files(workFolder())) {
            counted = true;
            if (!files->isEmpty()) {
                Msg_Line(NL + numberText(double(files->size())) +
                         u" updated files are in Kelvane\\tmp"_s);
                Msg_Line(u"You may look them over before updating");
            } else {
                Msg_Line(NL + u"No update needed"_s);
            }
        }
    }
    if (!counted) {
        host_.criticalMessage(u"Had problems checking this route!"_s);
        return;
    }
    host_.beep();
}

bool frmMain::moveWorkFolderIntoRoute(const QString& route, const QStringList& files) {
    const std::optional<QString> folder = Routes.item(route);
    if (!folder)
        return false;
    // Every file must have its namesake in the route, and both must be free to move, before the
    // first one moves: a route whose local sections are renumbered while some of its world
    // files are not is broken.
    QList<std::pair<QString, QString>> moves;
    for (const QString& name : files) {
        const QString source = InstallLayout(MstsPath).workFile(name);
        const QString target = InstallLayout(MstsPath).updateTarget(*folder, name);
        if (!fso->fileExists(target) || !fso->canReplace(target) || !fso->canReplace(source))
            return false;
        moves.append({source, target});
    }
    // The moves cannot all happen in one step. Until the last one is done a note in the
    // work folder's parent names the route, so that an update cut short (a crash, a kill, a
    // power cut) is finished by the next Update of the route instead of its converted files
    // being emptied out of the work folder by the next check pass.
    if (!fso->writeText(pendingUpdateNote(), *folder))
        return false;
    for (const auto& [from, to] : moves) {
        if (!fso->replaceFile(from, to))
            return false;
    }
    fso->deleteFile(pendingUpdateNote());
    return true;
}

QString frmMain::pendingUpdateNote() const {
    return InstallLayout(MstsPath).pendingUpdateNote();
}

std::optional<QString> frmMain::pendingUpdate() {
    const std::optional<QString> note = fso->readText(pendingUpdateNote());
    if (!note)
        return std::nullopt;
    // A note whose files have all gone (moved, or removed by hand) is over.
    const std::optional<QStringList> waiting = fso->files(workFolder());
    if (waiting && waiting->isEmpty()) {
        fso->deleteFile(pendingUpdateNote());
        return std::nullopt;
    }
    return note;
}

void frmMain::cmdUpdate_Click() {
    if (!host_.question(u"Update"_s, u"Are you sure you want to perform an update?"_s))
        return;
    const QString route = controls_.routeText;
    if (route.isEmpty()) {
        replaceLog(u"Please select a route I should update."_s);
        return;
    }
    bool updated = false;
    {
        BusyScope busy(host_, busy_);
        replaceLog(u"Updating: "_s + route + u", this will take some time"_s + NL);
        // An update of this route that was cut short is finished first; the pass would refuse
        // to empty its files.
        const std::optional<QString> pending = pendingUpdate();
        const bool resuming = pending && *pending == Routes.item(route).value_or(QString());
        if (!resuming && Do_Check())
            return;
        if (const std::optional<QStringList> files = fso->files(workFolder())) {
            if (files->isEmpty()) {
                Msg_Line(NL + u"No update needed"_s);
                updated = true;
            } else if (moveWorkFolderIntoRoute(route, *files)) {
                Msg_Line(NL + u"Finished updating "_s);
                updated = true;
            }
        }
    }
    if (!updated) {
        host_.criticalMessage(u"Had problems updating this route!"_s);
        return;
    }
    host_.beep();
}

} // namespace velmar

#include "check/route_update.h"

#include <QList>

#include <utility>

namespace velmar {

RouteUpdate::RouteUpdate(FileSystem& fs, Installation installation)
    : fs_(fs), installation_(std::move(installation)), workFolder_(fs, installation_.layout) {}

bool RouteUpdate::finishesCutShortUpdate(const QString& route) {
    const std::optional<QString> pending = workFolder_.pendingUpdate();
    return pending && *pending == installation_.routes.item(route).value_or(QString());
}

RouteUpdate::Outcome RouteUpdate::moveIntoRoute(const QString& route) {
    const std::optional<QStringList> files = workFolder_.files();
    if (!files)
        return Outcome::Failed;
    if (files->isEmpty())
        return Outcome::NothingToMove;
    const std::optional<QString> folder = installation_.routes.item(route);
    if (!folder)
        return Outcome::Failed;

    // Every file must have its namesake in the route, and both must be free to move, before the
    // first one moves: a route whose local sections are renumbered while some of its world
    // files are not is broken.
    const InstallLayout& install = installation_.layout;
    QList<std::pair<QString, QString>> moves;
    for (const QString& name : *files) {
        const QString source = install.workFile(name);
        const QString target = install.updateTarget(*folder, name);
        if (!fs_.fileExists(target) || !fs_.canReplace(target) || !fs_.canReplace(source))
            return Outcome::Failed;
        moves.append({source, target});
    }
    // The moves cannot all happen in one step. Until the last one is done a note in the
    // work folder's parent names the route, so that an update cut short (a crash, a kill, a
    // power cut) is finished by the next Update of the route instead of its converted files
    // being emptied out of the work folder by the next check pass.
    if (!workFolder_.notePendingUpdate(*folder))
        return Outcome::Failed;
    for (const auto& [from, to] : moves) {
        if (!fs_.replaceFile(from, to))
            return Outcome::Failed;
    }
    workFolder_.clearPendingUpdate();
    return Outcome::Moved;
}

} // namespace velmar

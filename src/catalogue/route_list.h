#pragma once

#include "catalogue/file_system.h"
#include "catalogue/install_layout.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmar {

// The display name of a route from its route file (*.trk): the quoted name in the brackets after
// the first "Name", which may stand inside a longer word. Nothing when there is no "Name", no
// "(" after it or no ")" after that "(".
std::optional<QString> routeDisplayName(QStringView routeFileText);

// The route file among a route folder's files, in their listed order: the first whose name ends
// in ".TRK" in any letter case; nothing when there is none.
std::optional<QString> routeFileOf(const QStringList& files);

struct RouteFolder {
    QString displayName;
    QString folderName;
    friend bool operator==(const RouteFolder&, const RouteFolder&) = default;
};

struct RouteListing {
    // One per route folder that holds a route file, in the order the folders are listed;
    // display names may repeat.
    QList<RouteFolder> routes;
    // The route files that could not be read, or that name no route, as "routes\FOLDER\NAME":
    // their routes are left out, and the others are listed all the same.
    QStringList unreadable;
    // False when the listing failed; the routes listed before the failure are kept above.
    bool complete = false;
};

// The routes installed in the installation's routes folder.
RouteListing listRoutes(FileSystem& fs, const InstallLayout& install);

} // namespace velmar

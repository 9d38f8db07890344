#pragma once

#include <QString>

namespace velmar {

// Where Update moves a work-folder file named `name` of the route in `routeFolder`: the local
// track-section file, by its exact name, into the route folder; every other file into the
// route's world folder.
QString updateTarget(const QString& mstsPath, const QString& routeFolder, const QString& name);

} // namespace velmar

#pragma once

// The demo installation that comes with Velmar, and the user's own copy of it that --demo
// opens. The packaged one lies where a user may not write (Program Files, /usr/share), and a
// Check writes its work folder into the installation it checks; so the demo is never opened
// where it was installed.

#include <QString>

#include <optional>

namespace velmar {

// The packaged demo, looked for from the folder of the running program: "demo" beside it (the
// Windows packages and the build folder), or share/velmar/demo above it (a Linux
// installation). Empty when there is none.
QString findPackagedDemo(const QString& programFolder);

// Makes the folder `copy` a copy of the folder `packaged`, unless `copy` exists already: then
// it is the user's, an earlier Update's result perhaps, and stays as it is. The copy is made
// under another name beside `copy` and renamed, so that an interrupted copy is never taken for
// a whole one. Its files can be written, whatever the packaged ones allow. Returns what went
// wrong, or nothing.
std::optional<QString> makeDemoCopy(const QString& packaged, const QString& copy);

struct DemoRoot {
    QString root;  // the simulator root to open
    QString error; // why there is none, when `root` is empty
};

// Both of the above for the running program, with its copy in "Velmar demo" in the user's
// documents folder.
DemoRoot prepareDemo();

} // namespace velmar

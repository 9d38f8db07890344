/*
 * Lists the routes of an installation by taking one route file from each subfolder and cutting the
 * display name out of its text. Folders without such a file are passed over; a file that yields no
 * text or no name is reported as unreadable.
 */
#include "catalogue/route_list.h"

#include "catalogue/text_rules.h"

namespace velmar {

using namespace Qt::StringLiterals;

std::optional<QString> routeDisplayName(QStringView routeFileText) {
    const qsizetype name = indexOfText(routeFileText, u"Name");
    if (name < 0)
        return std::nullopt;
    const qsizetype open = indexOfText(routeFileText, u"(", name);
    if (open < 0)
        return std::nullopt;
    const qsizetype close = indexOfText(routeFileText, u")", open + 1);
    if (close < 0)
        return std::nullopt;
    // For `Name ( "Alpha" )`, open is 5 and close is 15: the 9 characters between them go on,
    // quotes included.
    return quotedName(routeFileText.sliced(open + 1, close - open - 1));
}

std::optional<QString> routeFileOf(const QStringList& files) {
    for (const QString& file : files) {
        // The first match wins, so the order of `files` decides between several.
        if (hasSuffixUpper(file, u".TRK"))
            return file;
    }
    return std::nullopt;
}

RouteListing listRoutes(FileSystem& fs, const InstallLayout& install) {
    RouteListing listing;
    const std::optional<QStringList> folders = fs.subFolders(install.routesFolder());
    if (!folders)
        return listing;
    for (const QString& folder : *folders) {
        const std::optional<QStringList> files = fs.files(install.routeFolder(folder));
        if (!files)
            return listing;
        const std::optional<QString> file = routeFileOf(*files);
        if (!file)
            continue;
        // One route file that cannot be read must not keep every other route from the list.
        const std::optional<QString> text = fs.readText(install.routeFile(folder, *file));
        std::optional<QString> name = text ? routeDisplayName(*text) : std::nullopt;
        if (name)
            listing.routes.append({std::move(*name), folder});
        else
            listing.unreadable.append(InstallLayout::routeFolderFileLabel(folder, *file));
    }
    // Set only once each folder was listed: a failed listing returns earlier, with the routes
    // found so far.
    listing.complete = true;
    return listing;
}

} // namespace velmar

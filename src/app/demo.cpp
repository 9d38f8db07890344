/*
 * Finds the demo folder that belongs to the running program and gives the user a writable copy of
 * it. prepareDemo drives the rest: it locates the packaged folder, chooses the target in the
 * documents folder and has makeDemoCopy fill it. Errors travel upwards as text, each level adding
 * its own context, and an empty optional means success.
 */
#include "app/demo.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// What the copy of a packaged file may do: read-only files of an installation give read-only
// copies otherwise, and an Update of the demo would fail on them.
constexpr QFile::Permissions writable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// Walks the whole tree and rebuilds each entry's path relative to `from` under `to`. The first
// failure ends the walk and leaves what was copied so far; removing it is up to the caller.
std::optional<QString> copyTree(const QString& from, const QString& to) {
    const QDir source(from);
    QDirIterator entries(from,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        const QString target = to + u'/' + source.relativeFilePath(entry.filePath());
        // Folders are entries of their own, so empty ones are copied too.
        if (entry.isDir()) {
            if (!QDir().mkpath(target))
                return u"could not create "_s + QDir::toNativeSeparators(target);
            continue;
        }
        QFile file(entry.filePath());
        if (!file.copy(target))
            return QDir::toNativeSeparators(entry.filePath()) + u": "_s + file.errorString();
        // The write bits are added to those the copy already has, so that an executable bit, for
        // one, survives.
        QFile::setPermissions(target, QFile::permissions(target) | writable);
    }
    return std::nullopt;
}

} // namespace

QString findPackagedDemo(const QString& programFolder) {
    // The folder beside the program wins. From /usr/bin the second candidate is
    // /usr/bin/../share/velmar/demo, which cleanPath shortens to /usr/share/velmar/demo.
    for (const QString& candidate : {u"/demo"_s, u"/../share/velmar/demo"_s}) {
        const QFileInfo folder(programFolder + candidate);
        if (folder.isDir())
            return QDir::cleanPath(folder.absoluteFilePath());
    }
    return {};
}

std::optional<QString> makeDemoCopy(const QString& packaged, const QString& copy) {
    // Tested before the packaged folder, so an existing copy still opens when the packaged one is
    // gone.
    if (QFileInfo(copy).isDir())
        return std::nullopt;
    if (!QFileInfo(packaged).isDir())
        return QDir::toNativeSeparators(packaged) + u" is missing"_s;
    const QString parent = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(parent))
        return u"could not create "_s + QDir::toNativeSeparators(parent);
    // Lying beside `copy`, the partial folder is on the same file system, where a rename moves the
    // whole tree in one step. Its destructor deletes it on every return that leaves automatic
    // removal on.
    QTemporaryDir partial(copy + u".XXXXXX"_s);
    if (!partial.isValid())
        return QDir::toNativeSeparators(parent) + u": "_s + partial.errorString();
    if (std::optional<QString> error = copyTree(packaged, partial.path()))
        return error;
    if (QDir().rename(partial.path(), copy)) {
        // The tree now lives under its final name, so nothing is left for the destructor to
        // remove.
        partial.setAutoRemove(false);
        return std::nullopt;
    }
    // Another Velmar, started at the same time, made its copy first.
    if (QFileInfo(copy).isDir())
        return std::nullopt;
    return u"could not rename "_s + QDir::toNativeSeparators(partial.path()) + u" to "_s +
           QDir::toNativeSeparators(copy);
}

DemoRoot prepareDemo() {
    const QString packaged = findPackagedDemo(QCoreApplication::applicationDirPath());
    if (packaged.isEmpty())
        return {{},
                u"no demo installation beside the program, in "_s +
                    QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u"/demo"_s)};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {{}, u"no documents folder to copy the demo installation into"_s};
    const QString copy = documents + u"/Velmar demo"_s;
    if (std::optional<QString> error = makeDemoCopy(packaged, copy))
        return {{},
                u"could not copy the demo installation to "_s + QDir::toNativeSeparators(copy) +
                    u": "_s + *error};
    return {copy, {}};
}

} // namespace velmar

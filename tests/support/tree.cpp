/*
 * Records a folder tree as a sorted map from relative path to entry, and compares two such maps. A
 * test takes a snapshot() before and after an action, passes both to changes(), and can filter the
 * result through outside() to find paths that should have stayed as they were.
 */
#include "support/tree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace velmar::test {

Tree snapshot(const QString& root) {
    Tree tree;
    // Without the System flag Qt leaves out pipes and broken links on Unix.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        Entry entry;
#ifdef Q_OS_WIN
        entry.mtime = info.lastModified().toMSecsSinceEpoch();
#else
        // To the nanosecond, and of a link itself: a rewrite within the same millisecond shows.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
        entry.mtime = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
        // Asked before isDir() and isFile(), which follow a link and would report its target's
        // kind.
        if (info.isSymLink()) {
            entry.kind = 'l';
            entry.linkTarget = info.symLinkTarget();
        } else if (info.isDir()) {
            entry.kind = 'd';
        } else if (!info.isFile()) {
            // Never opened: a pipe would block the test.
            entry.kind = 'o';
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.bytes = file.readAll();
        }
        tree[QDir(root).relativeFilePath(path)] = entry;
    }
    return tree;
}

QStringList changes(const Tree& before, const Tree& after) {
    QStringList changed;
    for (const auto& [path, entry] : before) {
        const auto now = after.find(path);
        // Equality takes in mtime, so a file rewritten with the same bytes counts as changed.
        if (now == after.end() || !(now->second == entry))
            changed << path;
    }
    // Only paths new in `after` are added here; those in both were compared above, so no path is
    // listed twice.
    for (const auto& [path, entry] : after) {
        if (!before.count(path))
            changed << path;
    }
    changed.sort();
    return changed;
}

QStringList outside(const QStringList& changed,
                    const std::function<bool(const QString&)>& allowed) {
    QStringList out;
    for (const QString& path : changed) {
        if (!allowed(path))
            out << path;
    }
    return out;
}

QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace velmar::test

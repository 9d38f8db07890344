#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace velmar::test {

// Every entry under a folder, links not followed: what it is, its bytes, when it last changed.
struct Entry {
    char kind = 'f'; // 'f' file, 'd' folder, 'l' link, 'o' anything else (a pipe)
    QByteArray bytes;
    QString linkTarget;
    qint64 mtime = 0;
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<QString, Entry>;

Tree snapshot(const QString& root);

// What changed between two snapshots: paths added, removed or different, sorted.
QStringList changes(const Tree& before, const Tree& after);
// Those of `changed` that `allowed` does not allow.
QStringList outside(const QStringList& changed, const std::function<bool(const QString&)>& allowed);

// The names of the files in a folder, hidden ones too, sorted; none when there is no folder.
QStringList filesIn(const QString& folder);

} // namespace velmar::test

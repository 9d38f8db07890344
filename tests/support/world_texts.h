#pragma once

#include <QString>
#include <QStringList>

namespace velmar::test {

// World files as the simulator writes them in text form. In the objects "\n" stands for the
// file's CR LF.

// The section of a dynamic track slot that holds none, as it follows its curve flag.
inline const QString unusedSection = QStringLiteral(" 4294967295 0 0");

// A world file holding `objects`, with the simulator's header.
QString world(const QString& objects);

// The line of an object's UiD, as the simulator writes it first in the object.
QString uidLine(qint64 uid);

// A static track object; `idField` and `nameField` are what stands between the brackets of its
// SectionIdx and its FileName, blanks included. Its UiD is 8.
QString trackObjFields(const QString& idField, const QString& nameField);
// The same with `uid` as the line of its UiD, or none when empty.
QString trackObjWithUid(const QString& uid, const QString& idField, const QString& nameField);
// The same with one blank on each side of the id and of the shape file name.
QString trackObj(int id, const QString& shape);

// A dynamic track object of five slots; each of `sections` is what follows the ")" of its curve
// flag, `pathField` what stands between the brackets of its SectionIdx. Its UiD is 9.
QString dyntrackFields(const QStringList& sections, const QString& pathField);
// The same with `uid` as the line of its UiD, or none when empty.
QString dyntrackWithUid(const QString& uid, const QStringList& sections, const QString& pathField);
// Two sections numbered from `first` on, three unused slots, and the track path `path`.
QString dyntrack(int first, int path = 38000);

} // namespace velmar::test

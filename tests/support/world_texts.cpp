/*
 * Builds the text of world files from pieces, so that a test can vary a single field. The short
 * forms fill in usual values and call the Fields forms, which add a fixed UiD line and call the
 * WithUid forms, where the object text is put together. world() then wraps the objects and
 * converts the line ends.
 */
#include "support/world_texts.h"

#include "support/fixture.h"

namespace velmar::test {

using namespace Qt::StringLiterals;

QString world(const QString& objects) {
    // Only the body goes through crlf(); the header is joined on as it is.
    return worldHeader + crlf(u"Tr_Worldfile (\n"_s + objects + u")\n"_s);
}

QString uidLine(qint64 uid) {
    return u"\t\tUiD ( "_s + QString::number(uid) + u" )\n"_s;
}

QString trackObjFields(const QString& idField, const QString& nameField) {
    return trackObjWithUid(uidLine(8), idField, nameField);
}

QString trackObjWithUid(const QString& uid, const QString& idField, const QString& nameField) {
    // `uid` brings its own tabs and line feed, so an empty one leaves no blank line.
    return u"\tTrackObj (\n"_s + uid + u"\t\tSectionIdx ("_s + idField +
           u")\n\t\tElevation ( 0 )\n\t\tJNodePosn ( -5655 15119 667.291 0.957177 77.7279 )\n"
           u"\t\tCollideFlags ( 39 )\n\t\tFileName ("_s +
           nameField +
           u")\n\t\tStaticFlags ( 00200180 )\n\t\tPosition ( 667.291 77.7279 -1020.08 )\n\t)\n"_s;
}

QString trackObj(int id, const QString& shape) {
    return trackObjFields(u' ' + QString::number(id) + u' ', u' ' + shape + u' ');
}

QString dyntrackFields(const QStringList& sections, const QString& pathField) {
    return dyntrackWithUid(uidLine(9), sections, pathField);
}

QString dyntrackWithUid(const QString& uid, const QStringList& sections, const QString& pathField) {
    QString text = u"\tDyntrack (\n"_s + uid + u"\t\tTrackSections (\n"_s;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        // The curve flag alternates with the slot: five sections get 0, 1, 0, 1, 0.
        text += u"\t\t\tTrackSection (\n\t\t\t\tSectionCurve ( "_s + QString::number(i % 2) +
                u" )"_s + sections[i] + u"\n\t\t\t)\n"_s;
    }
    return text + u"\t\t)\n\t\tSectionIdx ("_s + pathField +
           u")\n\t\tElevation ( 0 )\n\t\tStaticFlags ( 00100000 )\n\t\tPosition ( 12.5 80.1 "
           u"-300.2 )\n\t\tQDirection ( 0 5.19882e-43 0 0.7 )\n\t)\n"_s;
}

QString dyntrack(int first, int path) {
    // dyntrack(10) gives "( 0 ) 10 10 0" and "( 1 ) 11 -0.25 100" in its first two slots.
    return dyntrackFields({u" %1 10 0"_s.arg(first), u" %1 -0.25 100"_s.arg(first + 1),
                           unusedSection, unusedSection, unusedSection},
                          u" %1 "_s.arg(path));
}

} // namespace velmar::test

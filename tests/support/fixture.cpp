/*
 * Builds installations on disk for the tests, in a temporary folder that goes with the object.
 * Text passes through utf16File into writeBytes, which creates the folders it needs; addRoute and
 * writeGlobal put a header in front of a body whose line ends crlf has converted.
 */
#include "support/fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmar::test {

using namespace Qt::StringLiterals;

QString crlf(const QString& text) {
    QString out = text;
    // Existing "\r\n" is reduced to "\n" first; otherwise the next step would turn it into
    // "\r\r\n".
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u"\n"_s, u"\r\n"_s);
    return out;
}

QByteArray utf16File(QStringView text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        // Low byte first, whatever the machine's own byte order: "A", U+0041, becomes 41 00.
        // Surrogates are written as the two units they are.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

FixtureInstall::FixtureInstall() {
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(dir_.isValid());
}

void FixtureInstall::writeText(const QString& relative, const QString& text) const {
    writeBytes(relative, utf16File(text));
}

void FixtureInstall::writeBytes(const QString& relative, const QByteArray& bytes) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    // A failed ASSERT leaves only this function; the caller runs on, with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void FixtureInstall::makeFolder(const QString& relative) const {
    ASSERT_TRUE(QDir().mkpath(path(relative)));
}

QByteArray FixtureInstall::readBytes(const QString& relative) const {
    QFile file(path(relative));
    // A file that cannot be opened reads as empty, so the result does not tell a missing file from
    // an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void FixtureInstall::copyTree(const QString& from, const QString& relative) const {
    const QDir source(from);
    // Only files are visited, hidden ones included, so a folder without files is not recreated in
    // the copy.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString target = source.relativeFilePath(file);
        writeBytes(relative.isEmpty() ? target : relative + u'/' + target, in.readAll());
    }
}

void FixtureInstall::addRoute(const QString& folder, const QString& displayName,
                              const QString& fileName) const {
    const QString name = fileName.isEmpty() ? folder + u".trk"_s : fileName;
    writeText(u"routes/"_s + folder + u'/' + name,
              routeHeader + crlf(u"Tr_RouteFile (\n\tRouteID ( "_s + folder + u" )\n\tName ( \""_s +
                                 displayName + u"\" )\n\tDescription ( \"A test route\" )\n)\n"_s));
}

void FixtureInstall::writeGlobal(int sections, int shapes, const QString& entries,
                                 const QString& head) const {
    writeText(u"global/tsection.dat"_s,
              globalHeader + crlf(head + u"TrackSections ( "_s + QString::number(sections) +
                                  u"\n)\nTrackShapes ( "_s + QString::number(shapes) + u"\n"_s +
                                  entries + u")\n"_s));
}

} // namespace velmar::test

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace velmar::test {

// "\n" line ends written as the simulator writes them, "\r\n".
QString crlf(const QString& text);

// The bytes of a simulator text file: byte-order mark, then UTF-16 LE.
QByteArray utf16File(QStringView text);

// The simulator's headers, first line of each kind of file.
inline const QString globalHeader = QStringLiteral("SIMISA@@@@@@@@@@JINX0F0t______\r\n\r\n");
inline const QString localHeader = QStringLiteral("SIMISA@@@@@@@@@@JINX0T0t______\r\n\r\n");
inline const QString worldHeader = QStringLiteral("SIMISA@@@@@@@@@@JINX0w0t______\r\n\r\n");
inline const QString routeHeader = QStringLiteral("SIMISA@@@@@@@@@@JINX0r1t______\r\n\r\n");

// An installation written by a test into a temporary folder; gone with the object.
class FixtureInstall {
public:
    FixtureInstall();
    QString root() const { return dir_.path(); }
    QString path(const QString& relative) const { return root() + u'/' + relative; }

    // A simulator text file; `relative` uses "/" and its folders are created.
    void writeText(const QString& relative, const QString& text) const;
    void writeBytes(const QString& relative, const QByteArray& bytes) const;
    void makeFolder(const QString& relative) const;
    QByteArray readBytes(const QString& relative) const;
    // Every file under `from`, copied to the same place under `relative`.
    void copyTree(const QString& from, const QString& relative = {}) const;

    // A route folder with a route file naming it.
    void addRoute(const QString& folder, const QString& displayName,
                  const QString& fileName = {}) const;
    // A global database with the given counts and `entries` (TrackShape blocks) inside
    // TrackShapes.
    void writeGlobal(int sections, int shapes, const QString& entries,
                     const QString& head = QStringLiteral("_INFO ( Build 60 )\n")) const;

private:
    QTemporaryDir dir_;
};

} // namespace velmar::test

#include <ostream>

// Failure messages show texts, not bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

#include "catalogue/local_file_system.h"

#include "catalogue/name_order.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QtEndian>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t byteOrderMark = 0xFEFF;

#ifndef Q_OS_WIN
// The entry of `dir` that `name` means: the exact name when it exists, otherwise the first entry
// equal but for letter case, in NTFS order.
std::optional<QString> matchEntry(const QString& dir, const QString& name) {
    const QString exact = dir.isEmpty() ? name : dir + u'/' + name;
    if (QFileInfo::exists(exact))
        return name;
    QStringList entries =
        QDir(dir.isEmpty() ? u"."_s : dir)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    sortNtfs(entries);
    for (const QString& entry : entries) {
        if (sameFileName(entry, name))
            return entry;
    }
    return std::nullopt;
}
#endif

} // namespace

QString nativePath(const QString& simulatorPath) {
#ifdef Q_OS_WIN
    return simulatorPath;
#else
    QString unified = simulatorPath;
    unified.replace(u'\\', u'/');
    if (QFileInfo::exists(unified))
        return unified;

    const bool absolute = unified.startsWith(u'/');
    const QStringList parts = unified.split(u'/', Qt::SkipEmptyParts);
    QString result = absolute ? u"/"_s : QString();
    bool matching = true;
    for (const QString& part : parts) {
        QString next = part;
        if (matching && part != u"." && part != u"..") {
            if (auto found = matchEntry(result, part))
                next = *found;
            else
                matching = false;
        }
        if (!result.isEmpty() && !result.endsWith(u'/'))
            result += u'/';
        result += next;
    }
    return result.isEmpty() ? u"."_s : result;
#endif
}

std::optional<QString> LocalFileSystem::readText(const QString& path) {
    QFile file(nativePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // Read straight into the string's storage: one copy of a file that may be large.
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    const qint64 wanted = text.size() * qint64(sizeof(char16_t));
    if (file.read(reinterpret_cast<char*>(text.data()), wanted) != wanted)
        return std::nullopt;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (QChar& c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    }
    if (!text.isEmpty() && text.front() == QChar(byteOrderMark))
        text.remove(0, 1);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool LocalFileSystem::writeText(const QString& path, QStringView text) {
    QSaveFile file(nativePath(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const char16_t mark = qToLittleEndian(byteOrderMark);
    file.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        QByteArray bytes(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
        file.write(bytes);
    } else {
        file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    return file.commit();
}

bool LocalFileSystem::writeLog(const QString& path, QStringView text) {
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(text);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

std::optional<QStringList> LocalFileSystem::subFolders(const QString& path) {
    const QDir dir(nativePath(path));
    if (!dir.exists())
        return std::nullopt;
    QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    sortNtfs(names);
    return names;
}

std::optional<QStringList> LocalFileSystem::files(const QString& path) {
    const QDir dir(nativePath(path));
    if (!dir.exists())
        return std::nullopt;
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    sortNtfs(names);
    return names;
}

bool LocalFileSystem::folderExists(const QString& path) {
    return QFileInfo(nativePath(path)).isDir();
}

bool LocalFileSystem::fileExists(const QString& path) {
    return QFileInfo(nativePath(path)).isFile();
}

bool LocalFileSystem::createFolder(const QString& path) {
    const QString native = nativePath(path);
    if (QFileInfo::exists(native))
        return false;
    return QDir().mkdir(native);
}

bool LocalFileSystem::deleteFile(const QString& path) {
    const QString native = nativePath(path);
    if (!QFileInfo(native).isFile())
        return false;
    QFile file(native);
    // Forced, as a read-only file must go too.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return file.remove();
}

bool LocalFileSystem::replaceFile(const QString& from, const QString& to) {
    const QString source = nativePath(from);
    const QString target = nativePath(to);
#ifdef Q_OS_WIN
    const std::wstring targetW = QDir::toNativeSeparators(target).toStdWString();
    const DWORD attributes = GetFileAttributesW(targetW.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(targetW.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return MoveFileExW(QDir::toNativeSeparators(source).toStdWString().c_str(), targetW.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // rename() takes the place of the target in one step; the target's read-only mode guards its
    // content, not its directory entry, so it does not stand in the way.
    return std::rename(QFile::encodeName(source).constData(),
                       QFile::encodeName(target).constData()) == 0;
#endif
}

} // namespace velmar

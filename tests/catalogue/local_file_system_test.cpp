#include "catalogue/local_file_system.h"

#include "catalogue/name_order.h"
#include "support/fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

TEST(NameOrder, ComparesUpperCasedCodeUnitsThenTheExactName) {
    QStringList names{u"b.w"_s, u"_x"_s, u"A.w"_s, u"a.w"_s, u"a.W"_s, u"Z"_s};
    sortNtfs(names);
    // "_" (0x5F) sorts after the upper-case letters, as NTFS lists it.
    EXPECT_EQ(names, (QStringList{u"A.w"_s, u"a.W"_s, u"a.w"_s, u"b.w"_s, u"Z"_s, u"_x"_s}));
}

TEST(ReadText, DropsTheByteOrderMarkAndNeedsSomeText) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    install.writeText(u"a.dat"_s, u"Tr_Worldfile ( )"_s);
    EXPECT_EQ(fs.readText(install.path(u"a.dat"_s)), u"Tr_Worldfile ( )"_s);

    install.writeBytes(u"nobom.dat"_s, QByteArray("a\0b\0c", 5)); // odd last byte
    EXPECT_EQ(fs.readText(install.path(u"nobom.dat"_s)), u"ab"_s);

    install.writeBytes(u"empty.dat"_s, QByteArray());
    install.writeBytes(u"bom.dat"_s, "\xFF\xFE");
    EXPECT_EQ(fs.readText(install.path(u"empty.dat"_s)), std::nullopt);
    EXPECT_EQ(fs.readText(install.path(u"bom.dat"_s)), std::nullopt);
    EXPECT_EQ(fs.readText(install.path(u"missing.dat"_s)), std::nullopt);
}

std::string describe(TextEncoding encoding) {
    const char* names[] = {"UTF-16 LE", "UTF-16 BE", "UTF-8", "code page", "Latin-1"};
    return std::string(names[int(encoding.form)]) +
           (encoding.byteOrderMark ? " with mark" : " without mark");
}

// A file's bytes made by hand, so that the service's writing is checked against something it
// does not share.
QByteArray utf16Bytes(QStringView text, bool bigEndian, bool mark) {
    QByteArray bytes;
    const auto put = [&bytes, bigEndian](char16_t unit) {
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    };
    if (mark)
        put(0xFEFF);
    for (const QChar c : text)
        put(c.unicode());
    return bytes;
}

// 8-bit text that is not UTF-8 is Latin-1 where the system's code page is UTF-8 itself, and in
// the code page, taken to be Western European, on Windows.
#ifdef Q_OS_WIN
constexpr TextEncoding::Form notUtf8 = TextEncoding::Form::CodePage;
#else
constexpr TextEncoding::Form notUtf8 = TextEncoding::Form::Latin1;
#endif

const QString worldText = test::worldHeader + test::crlf(u"Tr_Worldfile (\n\tTrackObj (\n"
                                                         u"\t\tSectionIdx ( 38000 )\n"
                                                         u"\t\tFileName ( Brücke.s )\n"
                                                         u"\t\tFileName ( \U0001F682.s )\n"
                                                         u"\t)\n)\n"_s);
const QString worldTextLf = QString(worldText).replace(u"\r\n"_s, u"\n"_s);
const QString worldTextLatin1 = QString(worldTextLf).remove(u"\U0001F682"_s);

struct FileFormCase {
    const char* name;
    QString text;
    TextEncoding encoding;
    std::function<QByteArray(QStringView)> bytesOf;
    friend void PrintTo(const FileFormCase& c, std::ostream* os) { *os << c.name; }
};

class FileForms : public testing::TestWithParam<FileFormCase> {};

// A world file as route tools and repositories deliver it: read in its form, written back byte
// for byte while the text is the same, and changed only where a number changed.
TEST_P(FileForms, ReadInTheirFormAndWrittenBackInIt) {
    const FileFormCase& c = GetParam();
    test::FixtureInstall install;
    install.makeFolder(u"Kelvane/tmp"_s);
    const QByteArray original = c.bytesOf(c.text);
    install.writeBytes(u"routes/HC/world/w-1.w"_s, original);
    LocalFileSystem fs;

    TextEncoding encoding;
    const std::optional<QString> text =
        fs.readText(install.path(u"Routes/hc/WORLD/w-1.w"_s), &encoding);
    ASSERT_EQ(text, c.text);
    EXPECT_EQ(describe(encoding), describe(c.encoding));

    ASSERT_TRUE(fs.writeText(install.path(u"Kelvane/tmp/w-1.w"_s), *text, encoding));
    EXPECT_EQ(install.readBytes(u"Kelvane/tmp/w-1.w"_s).toHex(' '), original.toHex(' '));

    // In pieces of three code units, which cut the steam engine's surrogate pair in two.
    const QString changed = QString(*text).replace(u"38000"_s, u"40000"_s);
    const std::optional<QString> staged = fs.stagePieces(
        install.path(u"Kelvane/tmp"_s),
        [&changed](const std::function<void(QStringView)>& piece) {
            for (qsizetype at = 0; at < changed.size(); at += 3)
                piece(QStringView(changed).sliced(at, std::min<qsizetype>(3, changed.size() - at)));
        },
        encoding);
    ASSERT_TRUE(staged.has_value());
    ASSERT_TRUE(fs.commitStaged(*staged, install.path(u"routes/HC/world/w-1.w"_s)));
    EXPECT_EQ(install.readBytes(u"routes/HC/world/w-1.w"_s).toHex(' '),
              c.bytesOf(changed).toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FileForms,
    testing::Values(FileFormCase{"Simulator", worldText, TextEncoding::simulator(),
                                 [](QStringView t) { return utf16Bytes(t, false, true); }},
                    FileFormCase{"Utf16LeWithoutMark",
                                 worldText,
                                 {TextEncoding::Form::Utf16Le, false},
                                 [](QStringView t) { return utf16Bytes(t, false, false); }},
                    FileFormCase{"Utf16BeWithMark",
                                 worldText,
                                 {TextEncoding::Form::Utf16Be, true},
                                 [](QStringView t) { return utf16Bytes(t, true, true); }},
                    FileFormCase{"Utf16BeWithoutMark",
                                 worldText,
                                 {TextEncoding::Form::Utf16Be, false},
                                 [](QStringView t) { return utf16Bytes(t, true, false); }},
                    FileFormCase{
                        "Utf8WithMark",
                        worldTextLf,
                        {TextEncoding::Form::Utf8, true},
                        [](QStringView t) { return QByteArray("\xEF\xBB\xBF") + t.toUtf8(); }},
                    FileFormCase{"Utf8WithoutMark",
                                 worldTextLf,
                                 {TextEncoding::Form::Utf8, false},
                                 [](QStringView t) { return t.toUtf8(); }},
                    FileFormCase{"Utf8WithCrLf",
                                 worldText,
                                 {TextEncoding::Form::Utf8, false},
                                 [](QStringView t) { return t.toUtf8(); }},
                    FileFormCase{"EightBitNotUtf8",
                                 worldTextLatin1,
                                 {notUtf8, false},
                                 [](QStringView t) { return t.toLatin1(); }}),
    [](const testing::TestParamInfo<FileFormCase>& info) { return info.param.name; });

// Larger than one part of a parallel read: every part lands where it belongs, and the byte
// that makes it no UTF-8 is the last.
TEST(ReadText, ReadsALargeEightBitFileWhole) {
    test::FixtureInstall install;
    // Numbered blocks, so that a part read into the wrong place shows.
    QByteArray bytes;
    for (int block = 0; bytes.size() < (qsizetype(17) << 20); ++block)
        bytes += "\t\tSectionIdx ( " + QByteArray::number(block) + " )\n" + QByteArray(1000, 'x');
    bytes += "Br\xFC";
    install.writeBytes(u"big.w"_s, bytes);
    LocalFileSystem fs;
    TextEncoding encoding;
    const std::optional<QString> text = fs.readText(install.path(u"big.w"_s), &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(describe(encoding), describe({notUtf8, false}));
    EXPECT_TRUE(*text == QString::fromLatin1(bytes));
}

// A converted file is never written with a stand-in for a character its form cannot hold: the
// write fails, the file stays as it was, and nothing staged stays behind, also when the part
// before that character had reached the disk already.
TEST(WriteText, LeavesNoFileWhenTheTextCannotBeWrittenInItsForm) {
    test::FixtureInstall install;
    const QByteArray original("FileName ( Br\xFC"
                              "cke.s )\n");
    install.writeBytes(u"w/a.w"_s, original);
    LocalFileSystem fs;
    TextEncoding encoding;
    ASSERT_TRUE(fs.readText(install.path(u"w/a.w"_s), &encoding).has_value());
    ASSERT_EQ(describe(encoding), describe({notUtf8, false}));

    const QString unwritable = QString(100'000, u'x') + u"FileName ( \u0141\u00f3d\u017a.s )"_s;
    EXPECT_FALSE(fs.writeText(install.path(u"w/a.w"_s), unwritable, encoding));
    EXPECT_FALSE(fs.writeText(install.path(u"w/b.w"_s), unwritable, encoding));
    EXPECT_EQ(fs.stageText(install.path(u"w"_s), unwritable, encoding), std::nullopt);
    EXPECT_EQ(fs.stagePieces(install.path(u"w"_s),
                             [&unwritable](const std::function<void(QStringView)>& piece) {
                                 piece(unwritable);
                                 piece(u"\U0001F682"_s.first(1)); // half a pair, at the very end
                             },
                             {TextEncoding::Form::Utf8, false}),
              std::nullopt);
    EXPECT_EQ(install.readBytes(u"w/a.w"_s), original);
    EXPECT_EQ(QDir(install.path(u"w"_s)).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{u"a.w"_s});
}

TEST(WriteText, WritesUtf16WithMarkAndReplacesWhole) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    const QString target = install.path(u"out.w"_s);
    ASSERT_TRUE(fs.writeText(target, u"a long first content"_s));
    ASSERT_TRUE(fs.writeText(target, u"\u00e9\r\n"_s));
    EXPECT_EQ(install.readBytes(u"out.w"_s), QByteArray("\xFF\xFE\xE9\x00\r\x00\n\x00", 8));
    EXPECT_EQ(QDir(install.root()).entryList(QDir::Files), QStringList{u"out.w"_s});
    EXPECT_FALSE(fs.writeText(install.path(u"missing/out.w"_s), u"x"_s));
}

TEST(WriteLog, WritesEightBitTextOfTheSystemCodePage) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    ASSERT_TRUE(fs.writeLog(install.path(u"log.txt"_s), u"Line\r\n"_s));
    EXPECT_EQ(install.readBytes(u"log.txt"_s), "Line\r\n");
}

#ifndef Q_OS_WIN
TEST(NativePath, MatchesEachComponentWithoutRegardToLetterCase) {
    test::FixtureInstall install;
    install.makeFolder(u"Routes/HCreek/WORLD"_s);
    install.makeFolder(u"Routes/hcreek"_s);
    install.writeText(u"Routes/HCreek/WORLD/w-1.w"_s, u"x"_s);
    const QString root = install.root();

    EXPECT_EQ(nativePath(root + u"\\routes\\HCREEK\\world\\W-1.W"_s),
              root + u"/Routes/HCreek/WORLD/w-1.w"_s);
    // An exact match wins over an earlier one in listing order.
    EXPECT_EQ(nativePath(root + u"\\routes\\hcreek"_s), root + u"/Routes/hcreek"_s);
    // What does not exist keeps its spelling, from there on.
    EXPECT_EQ(nativePath(root + u"\\Kelvane\\tmp"_s), root + u"/Kelvane/tmp"_s);
    EXPECT_EQ(nativePath(u"\\"_s), u"/"_s);
}
#else
TEST(NativePath, MatchesEachComponentWithoutRegardToLetterCase) {
    GTEST_SKIP() << "Linux only: on Windows the system matches names without regard to letter case";
}
#endif

// The lock that one program at a time holds: refused while a live program holds it, also an
// older Velmar, which takes it with QLockFile; taken over when what holds it is a dead program's,
// also one killed before the file named it. An older Velmar sees this one as QLockFile would:
// held, by this process, and free once let go.
TEST(Lock, TakenOnlyFromNobodyAlive) {
    using Refusal = FileSystem::LockOutcome::Refusal;
    test::FixtureInstall install;
    LocalFileSystem fs;
    const QString path = install.path(u"velmar.lock"_s);
    {
        QLockFile older(path);
        ASSERT_TRUE(older.tryLock(0));
        EXPECT_EQ(fs.lock(path).refusal, Refusal::Held) << "held by a live program";
    }
    install.writeBytes(u"velmar.lock"_s, QByteArray()); // killed before it wrote its name
    {
        const FileSystem::LockOutcome held = fs.lock(path);
        ASSERT_NE(held.lock, nullptr);
        EXPECT_EQ(fs.lock(path).refusal, Refusal::Held) << "taken twice";
        QLockFile older(path);
        EXPECT_FALSE(older.tryLock(0)) << "the lock taken over is held";
        qint64 pid = 0;
        QString host;
        QString app;
        ASSERT_TRUE(older.getLockInfo(&pid, &host, &app));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
#ifndef Q_OS_WIN
        // The name QLockFile gives the host here; on Windows it writes the computer's own name.
        EXPECT_EQ(host, QSysInfo::machineHostName());
#endif
        EXPECT_FALSE(older.removeStaleLockFile()) << "removed while held";
    }
    // Let go, it is gone or names nobody: an older Velmar takes it as it takes such a file.
    QLockFile older(path);
    qint64 pid = 0;
    QString host;
    QString app;
    EXPECT_FALSE(older.getLockInfo(&pid, &host, &app));
    EXPECT_TRUE(older.tryLock(0) || (older.removeStaleLockFile() && older.tryLock(0)));
}

#ifndef Q_OS_WIN
// A lock file that is a second name of a file outside is locked, but not written: the file keeps
// its text, and only the name goes as the lock is let go.
TEST(Lock, LeavesTheTextOfAFileWithAnotherNameAlone) {
    test::FixtureInstall install;
    install.writeBytes(u"outside.txt"_s, "kept");
    const QString path = install.path(u"velmar.lock"_s);
    ASSERT_EQ(::link(QFile::encodeName(install.path(u"outside.txt"_s)).constData(),
                     QFile::encodeName(path).constData()),
              0);
    LocalFileSystem fs;
    {
        const FileSystem::LockOutcome held = fs.lock(path);
        ASSERT_NE(held.lock, nullptr);
        EXPECT_EQ(fs.lock(path).refusal, FileSystem::LockOutcome::Refusal::Held);
    }
    EXPECT_EQ(install.readBytes(u"outside.txt"_s), "kept");
}
#endif

TEST(FolderListing, ListsInNtfsOrderAndFilesWithoutFolders) {
    test::FixtureInstall install;
    install.makeFolder(u"w/b"_s);
    install.makeFolder(u"w/A"_s);
    install.writeText(u"w/z.w"_s, u"x"_s);
    install.writeText(u"w/Y.w"_s, u"x"_s);
    LocalFileSystem fs;
    EXPECT_EQ(fs.subFolders(install.path(u"W"_s)), (QStringList{u"A"_s, u"b"_s}));
    EXPECT_EQ(fs.files(install.path(u"W"_s)), (QStringList{u"Y.w"_s, u"z.w"_s}));
    EXPECT_EQ(fs.files(install.path(u"none"_s)), std::nullopt);
}

TEST(FileOperations, DeleteAndReplaceAlsoReadOnlyFiles) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    install.writeText(u"tmp/a.w"_s, u"new"_s);
    install.writeText(u"route/a.w"_s, u"old"_s);
    install.writeText(u"tmp/b.w"_s, u"x"_s);
    QFile::setPermissions(install.path(u"route/a.w"_s), QFileDevice::ReadOwner);
    QFile::setPermissions(install.path(u"tmp/b.w"_s), QFileDevice::ReadOwner);

    EXPECT_TRUE(fs.replaceFile(install.path(u"tmp/a.w"_s), install.path(u"route/A.W"_s)));
    EXPECT_EQ(fs.readText(install.path(u"route/a.w"_s)), u"new"_s);
    EXPECT_FALSE(fs.fileExists(install.path(u"tmp/a.w"_s)));

    EXPECT_TRUE(fs.deleteFile(install.path(u"tmp/b.w"_s)));
    EXPECT_FALSE(fs.fileExists(install.path(u"tmp/b.w"_s)));
    EXPECT_FALSE(fs.deleteFile(install.path(u"tmp"_s)));

    EXPECT_TRUE(fs.createFolder(install.path(u"Kelvane"_s)));
    EXPECT_FALSE(fs.createFolder(install.path(u"kelvane"_s)));
    EXPECT_TRUE(fs.folderExists(install.path(u"KELVANE"_s)));
}

// Makes `second` another name of the file `first`; false where the disk has none.
bool hardLink(const QString& first, const QString& second) {
#ifdef Q_OS_WIN
    return CreateHardLinkW(QDir::toNativeSeparators(second).toStdWString().c_str(),
                           QDir::toNativeSeparators(first).toStdWString().c_str(), nullptr) != 0;
#else
    return ::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()) == 0;
#endif
}

// A backup must not change when a program edits the route file through another name it has.
TEST(KeepFile, SharesNoFileThatHasANameBesidesTheRoutes) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    install.writeText(u"route/a.w"_s, u"as updated"_s);
    ASSERT_TRUE(QDir().mkpath(install.path(u"archive"_s)));
    if (!hardLink(install.path(u"route/a.w"_s), install.path(u"archive/a.w"_s)))
        GTEST_SKIP() << "no second names here";
    ASSERT_TRUE(QDir().mkpath(install.path(u"backup"_s)));

    ASSERT_TRUE(fs.keepFile(install.path(u"route/a.w"_s), install.path(u"backup/a.w"_s)));
    QFile other(install.path(u"archive/a.w"_s));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(other.write("\xFF\xFEx\0", 4), 0);
    other.close();

    EXPECT_EQ(fs.readText(install.path(u"route/a.w"_s)), u"x"_s);
    EXPECT_EQ(fs.readText(install.path(u"backup/a.w"_s)), u"as updated"_s);
}

// Gives the file `path` a modification time to the system's own precision.
bool setModified(const QString& path, qint64 seconds, long nanoseconds) {
#ifdef Q_OS_WIN
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Ticks of 100 ns since 1601.
    const auto ticks = quint64(seconds * 10'000'000 + nanoseconds / 100 + 116'444'736'000'000'000);
    const FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    const bool set = SetFileTime(file, nullptr, nullptr, &time) != 0;
    CloseHandle(file);
    return set;
#else
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), nanoseconds}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
#endif
}

struct StampCase {
    const char* name;
    qint64 seconds;
    long nanoseconds;
    qint64 modified; // what the stamp holds
    friend void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }
};

class Stamp : public testing::TestWithParam<StampCase> {};

std::string described(const std::optional<FileStamp>& stamp) {
    if (!stamp)
        return "none";
    return std::to_string(stamp->size) + " bytes at " + std::to_string(stamp->modified) + " ms";
}

// A manifest keeps the stamps of the route files it was made from, and Update compares them
// with the files as they are: a stamp must mean milliseconds since 1970, UTC, cut rather than
// rounded, or an Update after an upgrade refuses every file. Through a link the stamp is that
// of the file it leads to.
TEST_P(Stamp, IsTheSizeAndTheWholeMillisecondsOfTheFilesOwnTime) {
    const StampCase& c = GetParam();
    test::FixtureInstall install;
    install.writeBytes(u"routes/hc/world/w-1.w"_s, QByteArray(1234, 'x'));
    ASSERT_TRUE(setModified(install.path(u"routes/hc/world/w-1.w"_s), c.seconds, c.nanoseconds));
    LocalFileSystem fs;
    const std::string expected = described(FileStamp{1234, c.modified});
    EXPECT_EQ(described(fs.stamp(install.path(u"Routes\\HC\\World\\W-1.w"_s))), expected);
#ifndef Q_OS_WIN
    // On Windows QFile::link makes a shortcut, a file of its own that the system does not follow.
    ASSERT_TRUE(QFile::link(install.path(u"routes/hc/world/w-1.w"_s), install.path(u"linked.w"_s)));
    EXPECT_EQ(described(fs.stamp(install.path(u"linked.w"_s))), expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Times, Stamp,
    testing::Values(StampCase{"WholeSecond", 1'700'000'000, 0, 1'700'000'000'000},
                    StampCase{"PartOfAMillisecondIsCut", 1'700'000'000, 123'999'900,
                              1'700'000'000'123},
                    StampCase{"Before1970IsCutTowardsThePast", -1, 999'999'900, -1}),
    [](const testing::TestParamInfo<StampCase>& info) { return info.param.name; });

TEST(Stamp, IsNoneForAFolderOrAMissingFile) {
    test::FixtureInstall install;
    install.writeText(u"routes/hc/world/w-1.w"_s, u"x"_s);
    LocalFileSystem fs;
    EXPECT_EQ(described(fs.stamp(install.path(u"routes/hc/world"_s))), "none");
    EXPECT_EQ(described(fs.stamp(install.path(u"routes/hc/world/w-2.w"_s))), "none");
}

struct DeleteFilesCase {
    const char* name;
    QStringList names;
    qsizetype deleted;
    QStringList left; // in tmp, sorted
};

class DeleteFiles : public testing::TestWithParam<DeleteFilesCase> {};

// tmp holds a.w (read-only), b.w, the folder sub and, where links exist, c.w linking to a file
// outside; the names are deleted in the order given, up to the first that cannot be.
TEST_P(DeleteFiles, DeletesInOrderUpToTheFirstThatCannotGo) {
    const DeleteFilesCase& c = GetParam();
    test::FixtureInstall install;
    install.writeText(u"tmp/a.w"_s, u"a"_s);
    install.writeText(u"tmp/b.w"_s, u"b"_s);
    install.writeText(u"tmp/sub/inside.w"_s, u"x"_s);
    install.writeText(u"outside.w"_s, u"o"_s);
    QFile::setPermissions(install.path(u"tmp/a.w"_s), QFileDevice::ReadOwner);
    QStringList left = c.left;
    if (!QFile::link(install.path(u"outside.w"_s), install.path(u"tmp/c.w"_s))) {
        if (c.names.contains(u"c.w"_s))
            GTEST_SKIP() << "no symbolic links here";
        left.removeAll(u"c.w"_s);
    }
    {
        LocalFileSystem fs;
        // Looked at once, so that the service keeps what tmp holds.
        ASSERT_TRUE(fs.fileExists(install.path(u"tmp/A.w"_s)));
        EXPECT_EQ(fs.deleteFiles(install.path(u"tmp"_s), c.names), c.deleted);
        EXPECT_EQ(fs.fileExists(install.path(u"tmp/A.W"_s)), left.contains(u"a.w"_s));
    }
    QStringList remaining = QDir(install.path(u"tmp"_s))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    remaining.sort();
    EXPECT_EQ(remaining, left);
    EXPECT_TRUE(QFile::exists(install.path(u"outside.w"_s)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteFiles,
    testing::Values(
        DeleteFilesCase{"AllAlsoReadOnlyAndLinks", {u"a.w"_s, u"b.w"_s, u"c.w"_s}, 3, {u"sub"_s}},
        DeleteFilesCase{
            "StopsAtAFolder", {u"a.w"_s, u"sub"_s, u"b.w"_s}, 1, {u"b.w"_s, u"c.w"_s, u"sub"_s}},
        DeleteFilesCase{"StopsAtAMissingName",
                        {u"b.w"_s, u"gone.w"_s, u"a.w"_s},
                        1,
                        {u"a.w"_s, u"c.w"_s, u"sub"_s}},
        DeleteFilesCase{"NoNames", {}, 0, {u"a.w"_s, u"b.w"_s, u"c.w"_s, u"sub"_s}}),
    [](const testing::TestParamInfo<DeleteFilesCase>& info) { return info.param.name; });

#ifndef Q_OS_WIN
// Lowers the number of files the process may hold open, for as long as it lives.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(limit, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit saved_{};
};

// More files than the service holds open while it deletes: it frees them in batches.
TEST(DeleteFiles, MoreFilesThanItHoldsOpen) {
    test::FixtureInstall install;
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        names.append(u"w-"_s + QString::number(i) + u".w"_s);
        install.writeText(u"tmp/"_s + names.last(), u"x"_s);
    }
    LocalFileSystem fs;
    {
        OpenFileLimit limit(256);
        EXPECT_EQ(fs.deleteFiles(install.path(u"tmp"_s), names), names.size());
    }
    EXPECT_EQ(QDir(install.path(u"tmp"_s)).entryList(QDir::Files), QStringList());
}
#else
TEST(DeleteFiles, MoreFilesThanItHoldsOpen) {
    GTEST_SKIP() << "Linux only: on Windows files are deleted one after the other";
}
#endif

} // namespace
} // namespace velmar

// What only Windows has: its registry, drive letters, paths past MAX_PATH, files that other
// programs hold open, and the ANSI code page of the saved log. Run under Wine on Linux.

#include "app/frm_main.h"
#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/log.h"
#include "support/recording_host.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include <windows.h>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

const QString demoRoute = u"Hollow Creek Line"_s;
const QString failureTail = u"\r\nVelmar needs to run on a computer with MSTS installed!"_s;

// Wine's ntdll exports this function and that of Windows does not. The library is loaded in every
// process, so a module handle is enough.
bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Every file under `root` with its bytes.
std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened gets no entry, so a comparison shows it as missing rather
        // than empty.
        if (file.open(QIODevice::ReadOnly))
            files[QDir(root).relativeFilePath(file.fileName())] = file.readAll();
    }
    return files;
}

struct Form {
    explicit Form(std::unique_ptr<InstallLookup> lookup)
        : form(
              host, [] { return std::make_unique<LocalFileSystem>(); }, std::move(lookup)) {
        form.Form_Init();
    }
    // Goes through the constructor above, so Form_Init() has run here too before a test sees the
    // form.
    explicit Form(const QString& root) : Form(std::make_unique<FixedRootLookup>(root)) {}
    // Stays ahead of the form, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    test::RecordingHost host;
    frmMain form;
};

// --- The registry, written by Wine's own reg.exe -------------------------------------------------

const QString simulatorKey = u"HKLM\\SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0"_s;

// Gives the exit code of reg.exe, or -1 when it does not start, crashes or takes longer than 120
// seconds, so a caller need only compare with 0.
int reg(const QStringList& arguments) {
    QProcess process;
    process.start(u"reg.exe"_s, arguments);
    if (!process.waitForFinished(120'000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void clearRegistry() {
    // The two registry views are separate stores, so each is cleared. The result is ignored, since
    // deleting a key that is not there fails and that is the usual state before a test.
    for (const QString& view : {u"/reg:32"_s, u"/reg:64"_s})
        reg({u"delete"_s, u"HKLM\\SOFTWARE\\Microsoft\\Microsoft Games"_s, view, u"/f"_s});
}

struct RegistryCase {
    const char* name;
    std::vector<QStringList> adds; // each the arguments of one `reg add` after the key
    std::optional<QString> root;   // nothing: no value found
    // Lets GoogleTest print a case by its name instead of dumping its bytes.
    friend void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.name; }
};

class Registry : public testing::TestWithParam<RegistryCase> {
protected:
    void SetUp() override {
        if (!underWine())
            GTEST_SKIP() << "writes HKEY_LOCAL_MACHINE: runs under Wine only";
        clearRegistry();
    }
    // GoogleTest calls this even when SetUp() skipped the test, so the Wine condition is needed
    // again to keep a real registry untouched.
    void TearDown() override {
        if (underWine())
            clearRegistry();
    }
};

TEST_P(Registry, GivesTheRootThatTheSetupRecorded) {
    // One reg.exe call for each entry, in order; "no_key" makes none. The /f overwrites without a
    // question, which would otherwise leave the process waiting for an answer.
    for (const QStringList& add : GetParam().adds)
        ASSERT_EQ(reg(QStringList{u"add"_s, simulatorKey} + add + QStringList{u"/f"_s}), 0);
    const InstallLookupResult found = makeSystemLookup()->lookup();
    if (GetParam().root) {
        EXPECT_EQ(found.outcome, InstallLookupResult::Outcome::Found);
        EXPECT_EQ(found.root, *GetParam().root);
    } else {
        EXPECT_EQ(found.outcome, InstallLookupResult::Outcome::NotFound);
        // A null QString equals an empty one, so the root alone could not tell this from the
        // "empty_string" case; the outcome does.
        EXPECT_EQ(found.root, QString());
    }
}

const QString setupRoot = u"C:\\Program Files\\Microsoft Games\\Train Simulator"_s;

QStringList value32(const QString& type, const QString& data) {
    return {u"/reg:32"_s, u"/v"_s, u"Path"_s, u"/t"_s, type, u"/d"_s, data};
}

INSTANTIATE_TEST_SUITE_P(
    Values, Registry,
    testing::Values(
        RegistryCase{"no_key", {}, std::nullopt},
        RegistryCase{"key_without_path_value", {{u"/reg:32"_s}}, std::nullopt},
        RegistryCase{"string_in_the_32_bit_view", {value32(u"REG_SZ"_s, setupRoot)}, setupRoot},
        RegistryCase{"the_64_bit_view_alone_is_not_where_the_setup_writes",
                     {{u"/reg:64"_s, u"/v"_s, u"Path"_s, u"/d"_s, u"C:\\Plain"_s}},
                     std::nullopt},
        RegistryCase{"with_both_views_the_32_bit_one_counts",
                     {{u"/reg:64"_s, u"/v"_s, u"Path"_s, u"/d"_s, u"C:\\Plain"_s},
                      value32(u"REG_SZ"_s, u"C:\\From32"_s)},
                     u"C:\\From32"_s},
        RegistryCase{"outside_every_ansi_code_page",
                     {value32(u"REG_SZ"_s, u"D:\\Игры\\列車 Simulator"_s)},
                     u"D:\\Игры\\列車 Simulator"_s},
        RegistryCase{"without_terminating_zero_keeps_its_last_character",
                     {value32(u"REG_BINARY"_s, u"433a5c4d535453"_s)},
                     u"C:\\MSTS"_s},
        RegistryCase{"expandable_string_taken_as_stored",
                     {value32(u"REG_EXPAND_SZ"_s, u"C:\\%GAMES%\\MSTS"_s)},
                     u"C:\\%GAMES%\\MSTS"_s},
        RegistryCase{
            "wrong_type_its_bytes_as_text", {value32(u"REG_DWORD"_s, u"0x005c3a43"_s)}, u"C:\\"_s},
        RegistryCase{"empty_string", {value32(u"REG_SZ"_s, QString())}, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Paths -----------------------------------------------------------------------------------

class Paths : public testing::Test {
protected:
    // Reads `place`, so a derived fixture must set it before calling this.
    void SetUp() override { install.copyTree(QStringLiteral(VELMAR_DEMO_DIR), place); }
    QString root() const { return place.isEmpty() ? install.root() : install.path(place); }

    test::FixtureInstall install;
    QString place;
};

// The ASSERT macros return from this function only, so a caller goes on after a failure here.
void checkAndUpdate(const QString& root) {
    Form f(root);
    ASSERT_FALSE(f.form.failed()) << f.form.log().toStdString();
    ASSERT_TRUE(f.form.pickRoute(demoRoute));
    f.form.cmdCheck_Click();
    EXPECT_TRUE(f.form.log().endsWith(u"You may look them over before updating\r\n"_s))
        << f.form.log().toStdString();
    f.host.questionAnswer = true;
    f.form.cmdUpdate_Click();
    // Nothing clears the messages between the two clicks, so this covers the Check as well as the
    // Update.
    EXPECT_EQ(f.host.messages, QStringList());
    EXPECT_TRUE(f.form.log().endsWith(test::finishedUpdating(u"HCREEK"_s)))
        << f.form.log().toStdString();
}

TEST_F(Paths, DriveLetterAndBackslashesAsTheRegistryGivesThem) {
    const QString windowsRoot = QDir::toNativeSeparators(root());
    ASSERT_EQ(windowsRoot.mid(1, 2), u":\\"_s);
    checkAndUpdate(windowsRoot);
}

class LongPaths : public Paths {
protected:
    void SetUp() override {
        // Each folder name within the 255 a name may have, the whole past MAX_PATH (260).
        place = QString(120, u'a') + u'/' + QString(120, u'b');
        Paths::SetUp();
    }
};

TEST_F(LongPaths, ARootPastMaxPathWorksAsAnyOther) {
    // `place` has 120 + 1 + 120 = 241 characters, so the path in front of it must add at least 20
    // to pass 260. That depends on the machine, hence the check.
    ASSERT_GT(root().size(), MAX_PATH);
    checkAndUpdate(QDir::toNativeSeparators(root()));
}

TEST(MissingDrive, FailsAtTheRouteListAsAMissingFolderDoes) {
    const DWORD drives = GetLogicalDrives();
    char letter = 'Z';
    // Bit 0 of the mask stands for A and bit 25 for Z. The search goes down from Z to the first
    // free letter: with Z and Y in use it stops at X. It ends at D even if that is taken, which
    // the assertion below catches.
    while (letter > 'D' && (drives & (1u << (letter - 'A'))))
        --letter;
    ASSERT_FALSE(drives & (1u << (letter - 'A'))) << "every drive letter is in use";
    // For the letter X this gives 65 + 23 = 88, again X, and so the root X:\MSTS.
    Form f(QChar(u'A' + (letter - 'A')) + u":\\MSTS"_s);
    EXPECT_TRUE(f.form.failed());
    // Compares the whole log, so any further line would fail the test too.
    EXPECT_EQ(f.form.log(), u"Could not read installed routes!"_s + failureTail);
}

// --- Files that other programs hold open -----------------------------------------------------

TEST_F(Paths, ARouteFileHeldOpenStopsTheUpdateBeforeAnythingMoves) {
    Form f(root());
    ASSERT_TRUE(f.form.pickRoute(demoRoute));
    f.form.cmdCheck_Click();
    // Both snapshots are taken after the Check and before the Update, so any difference later
    // comes from the Update.
    const std::map<QString, QByteArray> route = snapshot(install.path(u"routes"_s));
    const std::map<QString, QByteArray> work = snapshot(install.path(u"Kelvane/tmp"_s));
    // Several files must wait, or a half-done move could not show. It also makes sure that there
    // is a last entry for std::prev() below.
    ASSERT_GT(work.size(), 2u);

    // Held as an editor holds a file it shows: others may read and write, not delete.
    const QString held = install.path(u"routes/HCREEK/world/"_s + std::prev(work.end())->first);
    const HANDLE handle =
        CreateFileW(QDir::toNativeSeparators(held).toStdWString().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << held.toStdString();
    f.host.questionAnswer = true;
    f.form.cmdUpdate_Click();
    // No assertion that could return early stands between the opening and this line, so the handle
    // is closed on every path.
    CloseHandle(handle);

    EXPECT_EQ(f.host.messages, QStringList{u"Had problems updating this route!"_s});
    // Neither side may differ: nothing replaced in the route, and the converted files still
    // waiting in the work folder.
    EXPECT_EQ(snapshot(install.path(u"routes"_s)), route);
    EXPECT_EQ(snapshot(install.path(u"Kelvane/tmp"_s)), work);

    // Once the other program lets go, the same Update goes through.
    f.host.messages.clear();
    // No second Check is made: the files left waiting by the first one are what this Update moves,
    // and the question is still answered with yes.
    f.form.cmdUpdate_Click();
    EXPECT_EQ(f.host.messages, QStringList());
    EXPECT_TRUE(snapshot(install.path(u"Kelvane/tmp"_s)).empty());
}

TEST_F(Paths, AReadOnlyRouteFileIsReplacedAndStaysReadOnly) {
    Form f(root());
    ASSERT_TRUE(f.form.pickRoute(demoRoute));
    f.form.cmdCheck_Click();
    const QString name = snapshot(install.path(u"Kelvane/tmp"_s)).rbegin()->first;
    // Read before the Update, which takes the file out of the work folder.
    const QByteArray converted = install.readBytes(u"Kelvane/tmp/"_s + name);
    const std::wstring target =
        QDir::toNativeSeparators(install.path(u"routes/HCREEK/world/"_s + name)).toStdWString();
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));

    f.host.questionAnswer = true;
    f.form.cmdUpdate_Click();
    EXPECT_EQ(f.host.messages, QStringList());
    EXPECT_EQ(install.readBytes(u"routes/HCREEK/world/"_s + name), converted);
    // Windows refuses to delete a read-only file, so the attribute is taken off at the end.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// --- The saved log ---------------------------------------------------------------------------

TEST(SavedLog, IsTextInTheAnsiCodePage) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    // Mixes accented Latin letters with Chinese characters, which many ANSI code pages cannot
    // hold.
    const QString text = u"Caf\u00e9 Z\u00fcrich \u5217\u8eca\r\n"_s;
    ASSERT_TRUE(fs.writeLog(install.path(u"log.txt"_s), text));

    const std::wstring wide = text.toStdWString();
    // Four bytes for each UTF-16 unit is room enough for any ANSI code page, UTF-8 included, which
    // needs at most three.
    std::string expected(wide.size() * 4, '\0');
    // The expected bytes come from the system's own conversion, so the test holds whatever the
    // code page, replacement characters included. Since the length is passed, no terminating zero
    // is counted, and the string shrinks to the bytes written.
    expected.resize(WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), expected.data(),
                                        int(expected.size()), nullptr, nullptr));
    EXPECT_EQ(install.readBytes(u"log.txt"_s).toStdString(), expected) << "code page " << GetACP();
}

} // namespace
} // namespace velmar

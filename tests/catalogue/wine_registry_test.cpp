/*
 * Checks the way from a Wine prefix to the simulator's folder: reading a value from the text of
 * system.reg, turning a Windows path into a Unix one, and the lookup that joins both. The registry
 * cases work on text in memory, while the path and lookup cases build a real prefix in a temporary
 * folder. The default prefix comes from HOME and WINEPREFIX, which belong to the whole process, so
 * that fixture saves them before a test and puts them back afterwards. On Windows only the
 * registry text cases run, and a skipped test stands in for the rest.
 */
#include "catalogue/wine_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;

// What Wine writes before the first key of a 64-bit prefix's system.reg.
QString systemReg(QStringView keys) {
    return uR"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

)"_s.append(keys);
}

// In this ordinary literal a double backslash is one character, but in the raw strings below it
// stays two, as in the file itself. The two only match once the escapes in the key line are
// undone.
constexpr QStringView simulatorKey = u"Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";

struct ValueCase {
    const char* name;
    QStringView keys;
    QStringView valueName;
    // Nothing means that the value is not found. The expected data is written with the sv suffix
    // where it holds null bytes, because a view made from a plain literal would stop at the first
    // one.
    std::optional<std::string_view> data;
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class WineRegistryValue : public testing::TestWithParam<ValueCase> {};

TEST_P(WineRegistryValue, GivesTheDataAsTheAnsiFunctionsWould) {
    const ValueCase& c = GetParam();
    const std::optional<QByteArray> found =
        wineRegistryValue(systemReg(c.keys), simulatorKey, c.valueName);
    // Both sides become optional strings of the same type, and their comparison counts embedded
    // and trailing null bytes.
    const std::optional<std::string> actual =
        found ? std::optional<std::string>(found->toStdString()) : std::nullopt;
    const std::optional<std::string> expected =
        c.data ? std::optional<std::string>(*c.data) : std::nullopt;
    EXPECT_EQ(actual, expected);
}

// A quoted string comes back with a null byte at its end. Types hex(1) and hex(2) hold UTF-16 and
// are converted, but get no null byte that the data lacks: 43,00,3a,00,5c gives just "C:", with
// the odd last byte dropped. Plain hex is returned byte for byte, and dword:00010203 becomes 03 02
// 01 00. Key and value names match in any letter case, but a value in a subkey, in a sibling key
// or under the default name @ does not count.
const ValueCase valueCases[] = {
    ValueCase{"plain_string",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
#time=1da1c2e3f4a5b60
"Path"="C:\\Program Files\\Microsoft Games\\Train Simulator"
"Version"="1.0"
)",
              u"Path", "C:\\Program Files\\Microsoft Games\\Train Simulator\0"sv},
    ValueCase{"escaped_backslash_and_quote",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"="D:\\Games\\\"MSTS\"\\"
)",
              u"Path", "D:\\Games\\\"MSTS\"\\\0"sv},
#ifndef Q_OS_WIN
    // Four hex digits when a hex digit follows, as few as needed otherwise; the system's
    // code page is UTF-8 here.
    ValueCase{"hex_escapes_outside_ascii",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"="C:\\D\x00e9cor\\Caf\xe9"
)",
              u"Path",
              "C:\\D\xc3\xa9"
              "cor\\Caf\xc3\xa9\0"sv},
#endif
    ValueCase{"expandable_string",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=str(2):"%ProgramFiles%\\Microsoft Games\\Train Simulator"
)",
              u"Path", "%ProgramFiles%\\Microsoft Games\\Train Simulator\0"sv},
    ValueCase{"binary_over_continued_lines",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=hex:43,3a,5c,4d,\
  53,54,53
"Version"="1.0"
)",
              u"Path", "C:\\MSTS"sv},
    ValueCase{"utf16_string_in_hex",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=hex(2):43,00,3a,00,5c,00,4d,00,\
  53,00,54,00,53,00,00,00
)",
              u"Path", "C:\\MSTS\0"sv},
    ValueCase{"utf16_string_with_a_stray_odd_byte",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=hex(1):43,00,3a,00,5c
)",
              u"Path", "C:"sv},
#ifndef Q_OS_WIN
    ValueCase{"utf16_string_keeps_a_leading_byte_order_mark",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=hex(1):ff,fe,43,00,3a,00,00,00
)",
              u"Path",
              "\xef\xbb\xbf"
              "C:\0"sv},
#endif
    ValueCase{"dword_little_endian",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"=dword:00010203
)",
              u"Path", "\x03\x02\x01\x00"sv},
    ValueCase{"names_in_other_letter_case",
              uR"([SOFTWARE\\microsoft\\Microsoft Games\\TRAIN SIMULATOR\\1.0] 1700000000
"PATH"="C:\\MSTS"
)",
              u"Path", "C:\\MSTS\0"sv},
    ValueCase{"default_value_is_not_path",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
@="C:\\MSTS"
"Version"="1.0"
)",
              u"Path", std::nullopt},
    ValueCase{"value_only_in_a_subkey",
              uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Version"="1.0"

[Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0\\Updates] 1700000000
"Path"="C:\\MSTS\\Updates"
)",
              u"Path", std::nullopt},
    ValueCase{"key_missing", uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator] 1700000000
"Path"="C:\\MSTS"

[Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.1] 1700000000
"Path"="C:\\MSTS"
)",
              u"Path", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Snippets, WineRegistryValue, testing::ValuesIn(valueCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef Q_OS_WIN

// A prefix laid out as Wine lays it out: the C: drive is a link to drive_c.
class WinePrefix {
public:
    WinePrefix() {
        QDir root(dir_.path());
        root.mkpath(u"drive_c/Program Files/Microsoft Games/Train Simulator"_s);
        root.mkpath(u"dosdevices"_s);
        // A relative target is resolved from the folder of the link, here dosdevices, so it
        // reaches drive_c wherever the temporary folder lies. The folder dosdevices must exist
        // before the link can be made in it.
        std::filesystem::create_directory_symlink(
            "../drive_c", QFile::encodeName(root.filePath(u"dosdevices/c:"_s)).toStdString());
    }
    QString path() const { return dir_.path(); }
    // `pattern` with "<prefix>" standing for the prefix folder.
    QString expand(const QString& pattern) const {
        return QString(pattern).replace(u"<prefix>"_s, path());
    }
    // The return type has to be void because ASSERT_TRUE returns without a value. A failure
    // therefore leaves only this function, and the calling test goes on. The file is closed on
    // return, so its text is complete before a lookup reads it.
    void writeSystemReg(const QString& text) const {
        QFile file(path() + u"/system.reg"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

private:
    // Deletes the folder when the WinePrefix goes out of scope, so paths from it are good only
    // while the object lives.
    QTemporaryDir dir_;
};

struct PathCase {
    const char* name;
    QString windowsPath;
    QString unixPath; // "<prefix>" stands for the prefix folder
    bool exists;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class WineToUnixPath : public testing::TestWithParam<PathCase> {};

TEST_P(WineToUnixPath, GoesThroughTheDriveLink) {
    const PathCase& c = GetParam();
    const WinePrefix prefix;
    const QString result = wineToUnixPath(prefix.path(), c.windowsPath);
    EXPECT_EQ(result, prefix.expand(c.unixPath));
    // isDir follows links, so the drive link c: itself counts as a folder.
    EXPECT_EQ(QFileInfo(result).isDir(), c.exists);
}

// The drive letter is lowered to match the link's name, and each further part takes the spelling
// found on disk. From the first part that is missing, the given spelling stays: "program files"
// becomes "Program Files", but "MSTS Neu" and "Routes" are kept. A drive without a link still gets
// a path under dosdevices, whereas network and empty paths come back as they are.
INSTANTIATE_TEST_SUITE_P(
    Paths, WineToUnixPath,
    testing::Values(
        PathCase{"letter_case_differs", u"C:\\PROGRAM FILES\\microsoft games\\Train Simulator"_s,
                 u"<prefix>/dosdevices/c:/Program Files/Microsoft Games/Train Simulator"_s, true},
        PathCase{"lower_case_drive_and_trailing_backslash", u"c:\\Program Files\\"_s,
                 u"<prefix>/dosdevices/c:/Program Files"_s, true},
        PathCase{"drive_root", u"C:\\"_s, u"<prefix>/dosdevices/c:"_s, true},
        PathCase{"missing_part_keeps_its_spelling", u"C:\\program files\\MSTS Neu\\Routes"_s,
                 u"<prefix>/dosdevices/c:/Program Files/MSTS Neu/Routes"_s, false},
        PathCase{"drive_without_link", u"E:\\MSTS"_s, u"<prefix>/dosdevices/e:/MSTS"_s, false},
        PathCase{"network_path_unchanged", u"\\\\server\\share\\MSTS"_s,
                 u"\\\\server\\share\\MSTS"_s, false},
        PathCase{"empty_path_unchanged", QString(), QString(), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookupCase {
    const char* name;
    std::optional<QStringView> keys; // nothing: the prefix has no system.reg
    InstallLookupResult::Outcome outcome;
    QString root; // "<prefix>" stands for the prefix folder
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

// The suffix Test keeps the fixture apart from WinePrefixLookup, the class that the test body
// constructs.
class WinePrefixLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(WinePrefixLookupTest, FindsTheSimulatorRoot) {
    const LookupCase& c = GetParam();
    const WinePrefix prefix;
    if (c.keys)
        prefix.writeSystemReg(systemReg(*c.keys));
    // Built only after system.reg is written, so the test holds whether the file is read here or
    // in lookup().
    WinePrefixLookup lookup(prefix.path());
    const InstallLookupResult result = lookup.lookup();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.root, prefix.expand(c.root));
}

// In the first case the plain key stands earlier in the file and names another folder, so taking
// the first match would give the wrong root. A prefix without system.reg is an ordinary NotFound
// with an empty root, the same as one without the simulator's key.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, WinePrefixLookupTest,
    testing::Values(
        LookupCase{"wow6432node_preferred",
                   uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"="C:\\Old MSTS"

[Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
#time=1da1c2e3f4a5b60
"Path"="C:\\PROGRAM FILES\\Microsoft Games\\train simulator"
)",
                   InstallLookupResult::Outcome::Found,
                   u"<prefix>/dosdevices/c:/Program Files/Microsoft Games/Train Simulator"_s},
        LookupCase{"plain_key_of_a_32_bit_prefix",
                   uR"([Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0] 1700000000
"Path"="c:\\program files\\microsoft games\\Train Simulator"
)",
                   InstallLookupResult::Outcome::Found,
                   u"<prefix>/dosdevices/c:/Program Files/Microsoft Games/Train Simulator"_s},
        LookupCase{"no_simulator_key", uR"([Software\\Wine] 1700000000
"Version"="win10"
)",
                   InstallLookupResult::Outcome::NotFound, QString()},
        LookupCase{"no_system_reg", std::nullopt, InstallLookupResult::Outcome::NotFound,
                   QString()}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrefixCase {
    const char* name;
    std::optional<QByteArray> winePrefix; // nothing: not set
    QString prefix;
    friend void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }
};

class DefaultWinePrefix : public testing::TestWithParam<PrefixCase> {
protected:
    // The set flag is stored separately because qgetenv returns an empty array both for an unset
    // variable and for an empty one.
    void SetUp() override {
        saved_ = {{"HOME", qgetenv("HOME"), qEnvironmentVariableIsSet("HOME")},
                  {"WINEPREFIX", qgetenv("WINEPREFIX"), qEnvironmentVariableIsSet("WINEPREFIX")}};
    }
    // GoogleTest runs this after a failed assertion too, so later tests in the same process see
    // the real environment again.
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

TEST_P(DefaultWinePrefix, FollowsTheEnvironment) {
    const PrefixCase& c = GetParam();
    // A fixed HOME makes the expected fallback independent of the user who runs the test.
    qputenv("HOME", "/home/railfan");
    if (c.winePrefix)
        qputenv("WINEPREFIX", *c.winePrefix);
    else
        qunsetenv("WINEPREFIX");
    EXPECT_EQ(defaultWinePrefix(), c.prefix);
}

// An empty WINEPREFIX counts as not set: both cases fall back to .wine under HOME.
INSTANTIATE_TEST_SUITE_P(
    Environments, DefaultWinePrefix,
    testing::Values(PrefixCase{"set", QByteArray("/srv/wine/msts"), u"/srv/wine/msts"_s},
                    PrefixCase{"set_but_empty", QByteArray(), u"/home/railfan/.wine"_s},
                    PrefixCase{"not_set", std::nullopt, u"/home/railfan/.wine"_s}),
    [](const auto& info) { return std::string(info.param.name); });

#else
// Keeps the lookup visible in the results on Windows, reported as skipped instead of being absent.
TEST(WinePrefixLookup, FindsTheSimulatorRoot) {
    GTEST_SKIP() << "Linux only: on Windows the registry is asked, not a Wine prefix's files";
}
#endif

} // namespace
} // namespace velmar

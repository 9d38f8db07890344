/*
 * Checks how the installation's root folder is obtained from three sources: registry data, a
 * folder given on the command line, and the last pick kept in a settings file. The registry and
 * command line cases pass plain values to functions, so they need neither a registry nor an
 * existing folder. Only the last test touches the disk, where it writes through one object and
 * reads back through new ones.
 */
#include "catalogue/installation.h"
#include "catalogue/remembered_root.h"
#include "catalogue/windows_registry.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;

// The data are string views made with the sv suffix, so a zero byte at the end counts towards the
// length. A plain C string would lose it.
struct RegistryDataCase {
    const char* name;
    std::string_view data;        // as RegQueryValueExA hands it over
    std::string_view stringBytes; // the text's bytes
    QString root;
    friend void PrintTo(const RegistryDataCase& c, std::ostream* os) { *os << c.name; }
};

class RegistryData : public testing::TestWithParam<RegistryDataCase> {};

TEST_P(RegistryData, KeepsEveryCharacterBeforeTheTerminator) {
    const RegistryDataCase& c = GetParam();
    EXPECT_EQ(registryStringBytes(c.data), c.stringBytes);
    // The length is passed on explicitly, because a QByteArray made from the pointer alone would
    // stop at the first zero.
    EXPECT_EQ(rootFromRegistryData(QByteArray(c.data.data(), qsizetype(c.data.size()))), c.root);
}

// The last byte is dropped only if it is a zero: "D:\MSTS" without a terminator keeps its final S.
// Data of a lone zero and no data at all both give an empty root.
const RegistryDataCase registryDataCases[] = {
    {"zero_terminated", "C:\\Program Files\\Microsoft Games\\Train Simulator\0"sv,
     "C:\\Program Files\\Microsoft Games\\Train Simulator"sv,
     u"C:\\Program Files\\Microsoft Games\\Train Simulator"_s},
    {"no_terminator_keeps_last_character", "D:\\MSTS"sv, "D:\\MSTS"sv, u"D:\\MSTS"_s},
    {"single_character", "D\0"sv, "D"sv, u"D"_s},
    {"only_the_terminator", "\0"sv, ""sv, QString()},
    {"no_bytes_at_all", ""sv, ""sv, QString()},
#ifndef Q_OS_WIN
    // The system's code page is UTF-8 here.
    {"utf8_outside_ascii",
     "E:\\Spiele\\Z\xc3\xbc"
     "ge\\Caf\xc3\xa9\0"sv,
     "E:\\Spiele\\Z\xc3\xbc"
     "ge\\Caf\xc3\xa9"sv,
     u"E:\\Spiele\\Züge\\Café"_s},
#endif
};

INSTANTIATE_TEST_SUITE_P(Data, RegistryData, testing::ValuesIn(registryDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The type decides how the bytes are read: the three string types are UTF-16, the other types
// tested here are text in the system's code page.
struct RegistryValueCase {
    const char* name;
    quint32 type;
    QByteArray data; // as RegQueryValueExW hands it over
    QString root;
    friend void PrintTo(const RegistryValueCase& c, std::ostream* os) { *os << c.name; }
};

class RegistryValue : public testing::TestWithParam<RegistryValueCase> {};

TEST_P(RegistryValue, KeepsEveryCharacterBeforeTheTerminator) {
    EXPECT_EQ(rootFromRegistryValue(GetParam().type, GetParam().data), GetParam().root);
}

// A view's size counts 16-bit units, hence the factor of two. A zero written in the literal is
// part of the view and reaches the data.
QByteArray utf16(std::u16string_view text) {
    return QByteArray(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()) * 2);
}

// These are the numbers Windows itself uses for the registry types, spelled out so that the cases
// build without its headers.
constexpr quint32 regSz = 1, regExpandSz = 2, regBinary = 3, regDword = 4, regMultiSz = 7;

// One terminating zero is removed at most, so a multi-string ending in two keeps one. In
// stray_odd_byte four characters make eight bytes, and the ninth is dropped as half a character.
// %GAMES% stays as stored, without being replaced by a variable's value.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryValue,
    testing::Values(
        RegistryValueCase{"string_with_terminator", regSz, utf16(u"C:\\MSTS\0"sv), u"C:\\MSTS"_s},
        RegistryValueCase{"string_without_terminator", regSz, utf16(u"C:\\MSTS"sv), u"C:\\MSTS"_s},
        RegistryValueCase{"outside_every_ansi_code_page", regSz, utf16(u"D:\\Игры\\列車\0"sv),
                          u"D:\\Игры\\列車"_s},
        RegistryValueCase{"expandable_taken_as_stored", regExpandSz, utf16(u"C:\\%GAMES%\0"sv),
                          u"C:\\%GAMES%"_s},
        RegistryValueCase{"multi_string_loses_only_the_last_zero", regMultiSz,
                          utf16(u"C:\\A\0\0"sv), u"C:\\A\0"_s},
        RegistryValueCase{"only_the_terminator", regSz, utf16(u"\0"sv), QString()},
        RegistryValueCase{"stray_odd_byte", regSz, utf16(u"C:\\M"sv) + 'x', u"C:\\M"_s},
        RegistryValueCase{"leading_byte_order_mark_kept", regSz, utf16(u"\ufeffC:\0"sv),
                          u"\ufeffC:"_s},
        // Other types are not looked at: their bytes are text in the system's code page.
        RegistryValueCase{"binary_bytes_are_ansi_text", regBinary, QByteArray("C:\\MSTS"),
                          u"C:\\MSTS"_s},
        RegistryValueCase{"dword_bytes", regDword, QByteArray("C:\\\0", 4), u"C:\\"_s}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandLineCase {
    const char* name;
    QString dir;
    QString root;
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineRoot : public testing::TestWithParam<CommandLineCase> {};

// Slashes and backslashes at the end are dropped in any mixture: the four after /srv/msts in the
// second case all go.
TEST_P(CommandLineRoot, DropsTrailingSeparators) {
    EXPECT_EQ(rootFromCommandLine(GetParam().dir), GetParam().root);
}

// A path made of nothing but a separator ends up empty, so "/" yields no root.
INSTANTIATE_TEST_SUITE_P(
    Dirs, CommandLineRoot,
    testing::Values(
        CommandLineCase{"unix_path", u"/srv/msts"_s, u"/srv/msts"_s},
        CommandLineCase{"mixed_trailing_separators", u"/srv/msts/\\//"_s, u"/srv/msts"_s},
        CommandLineCase{"windows_path", u"C:\\Games\\Train Simulator\\"_s,
                        u"C:\\Games\\Train Simulator"_s},
        CommandLineCase{"separator_inside_is_kept", u"msts\\routes"_s, u"msts\\routes"_s},
        CommandLineCase{"file_system_root", u"/"_s, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// The pick is on the disk as soon as it is kept, for a Velmar started while this one runs, and
// it is all that is kept.
TEST(RememberedRoot, KeepsTheLastPickAloneForTheNextStart) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"settings.ini"_s);
    // The file does not exist yet, and recalling from it gives an empty root instead of an error.
    EXPECT_EQ(SettingsRememberedRoot(file).recall(), QString());

    // This object stays alive through both reads below, so what they find cannot depend on its
    // being destroyed first. The first path has blanks, an umlaut and square brackets, which must
    // come back from the ini file unchanged.
    SettingsRememberedRoot first(file);
    first.keep(u"D:/Spiele/Zug-Simulator \u00e4 [1]"_s);
    EXPECT_EQ(SettingsRememberedRoot(file).recall(), u"D:/Spiele/Zug-Simulator \u00e4 [1]"_s);
    first.keep(u"/home/u/.wine/drive_c/MSTS"_s);
    EXPECT_EQ(SettingsRememberedRoot(file).recall(), u"/home/u/.wine/drive_c/MSTS"_s);
    // Read with a plain QSettings to see all the keys in the file: the second pick replaced the
    // first under the same key.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).allKeys(), QStringList{u"MstsRoot"_s});
}

} // namespace
} // namespace velmar

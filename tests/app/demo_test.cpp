/*
 * Checks how the packaged demo is found and how a copy of it is made for the user, on folders
 * built inside a fixture. A copy is made whole or not at all, and one that exists is left alone.
 * makeDemoCopy returns no value on success and an error text on failure, so each test looks at
 * that result and then at what is on disk.
 */
#include "app/demo.h"

#include "support/fixture.h"
#include "support/tree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

// A packaged demo in "demo": folders within folders, and one without files.
void writeDemo(const test::FixtureInstall& place) {
    place.writeBytes(u"demo/global/tsection.dat"_s, "global");
    place.writeBytes(u"demo/routes/HC/HC.trk"_s, "route");
    place.writeBytes(u"demo/routes/HC/world/w-1+1.w"_s, "world");
    // The same file name as one folder up but with other bytes, so a copy that mixed up the two
    // would be noticed.
    place.writeBytes(u"demo/routes/HC/world/Openrails/w-1+1.w"_s, "override");
    place.makeFolder(u"demo/routes/EMPTY"_s);
}

// What a copy must give back: the kind and bytes of each entry, whenever it was written.
std::map<QString, std::pair<char, QByteArray>> content(const QString& root) {
    std::map<QString, std::pair<char, QByteArray>> out;
    // Paths are relative to the root, which lets trees under two different roots be compared.
    for (const auto& [path, entry] : test::snapshot(root))
        out[path] = {entry.kind, entry.bytes};
    return out;
}

QStringList entriesIn(const QString& folder) {
    // Hidden and System bring in dot files and broken links, so a leftover under a temporary name
    // is seen too. A folder that does not exist gives an empty list, which the failure cases rely
    // on.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

TEST(DemoCopy, AMissingCopyIsMadeWholeAndWritable) {
    test::FixtureInstall place;
    writeDemo(place);
    // An installation's files may be read-only; the copy's must not be, or Update fails there.
    QFile::setPermissions(place.path(u"demo/routes/HC/HC.trk"_s),
                          QFile::ReadOwner | QFile::ReadUser);
    const QString copy = place.path(u"home/Documents/Velmar demo"_s);

    EXPECT_EQ(makeDemoCopy(place.path(u"demo"_s), copy), std::nullopt);
    EXPECT_EQ(content(copy), content(place.path(u"demo"_s)));
    EXPECT_TRUE(QFile::permissions(copy + u"/routes/HC/HC.trk"_s) & QFile::WriteOwner);
    // Nothing is left beside it of the folder it was made under another name.
    EXPECT_EQ(entriesIn(place.path(u"home/Documents"_s)), QStringList{u"Velmar demo"_s});
}

TEST(DemoCopy, AnExistingCopyIsTheUsersAndStaysAsItIs) {
    test::FixtureInstall place;
    writeDemo(place);
    // This copy differs from the package and lacks most of its files. It must be neither refreshed
    // nor filled up, and that still counts as success.
    place.writeBytes(u"copy/routes/HC/HC.trk"_s, "updated");
    const auto before = content(place.path(u"copy"_s));
    EXPECT_EQ(makeDemoCopy(place.path(u"demo"_s), place.path(u"copy"_s)), std::nullopt);
    EXPECT_EQ(content(place.path(u"copy"_s)), before);
}

TEST(DemoCopy, AFailedCopyLeavesNothingThatPassesForOne) {
    using Place = const test::FixtureInstall&;
    struct Case {
        const char* name;
        std::function<void(Place)> arrange;
        std::function<QString(Place)> error; // none: any text
    };
    const auto native = [](Place p, const QString& relative) {
        return QDir::toNativeSeparators(p.path(relative));
    };
    std::vector<Case> cases{
        {"no packaged demo", [](Place p) { QDir(p.path(u"demo"_s)).removeRecursively(); },
         [&](Place p) { return native(p, u"demo"_s) + u" is missing"_s; }},
        {"the folder above the copy a file",
         [](Place p) { p.writeBytes(u"home/Documents"_s, "a file"); },
         [&](Place p) { return u"could not create "_s + native(p, u"home/Documents"_s); }},
    };
#ifndef Q_OS_WIN
    // Half-way through the copy, a packaged file that cannot be read, whoever runs the test.
    cases.push_back(
        {"a packaged file that cannot be read",
         [](Place p) { QFile::link(p.path(u"nothing"_s), p.path(u"demo/routes/HC/z.w"_s)); },
         {}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureInstall place;
        writeDemo(place);
        place.makeFolder(u"home"_s);
        c.arrange(place);
        const std::optional<QString> error =
            makeDemoCopy(place.path(u"demo"_s), place.path(u"home/Documents/Velmar demo"_s));
        // Has to be an ASSERT, since the error is dereferenced below. It ends the whole test, so
        // the cases after a failing one do not run.
        ASSERT_NE(error, std::nullopt);
        if (c.error) {
            EXPECT_EQ(*error, c.error(place));
        }
        // Looks at the folder above the copy, so both a partial "Velmar demo" and a folder under a
        // temporary name would show.
        const QStringList left = entriesIn(place.path(u"home/Documents"_s));
        EXPECT_EQ(left, QStringList());
    }
}

TEST(FindPackagedDemo, LooksBesideTheProgramThenInItsSharedData) {
    test::FixtureInstall place;
    place.makeFolder(u"bin"_s);
    EXPECT_EQ(findPackagedDemo(place.path(u"bin"_s)), QString());
    // The shared folder is reached from the parent of bin. It is made before bin/demo so that the
    // last step, with both present, proves that the one beside the program wins.
    place.makeFolder(u"share/velmar/demo"_s);
    EXPECT_EQ(findPackagedDemo(place.path(u"bin"_s)), place.path(u"share/velmar/demo"_s));
    place.makeFolder(u"bin/demo"_s);
    EXPECT_EQ(findPackagedDemo(place.path(u"bin"_s)), place.path(u"bin/demo"_s));
}

} // namespace
} // namespace velmar

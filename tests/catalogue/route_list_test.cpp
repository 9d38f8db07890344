/*
 * Checks how a route's display name is cut from its route file's text, and how an installation's
 * routes are listed. The name cases pass plain strings to routeDisplayName; the listing tests
 * first fill a FixtureInstall, then run listRoutes through a LocalFileSystem, so folder order and
 * text decoding take part as well.
 */
#include "catalogue/route_list.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

struct NameCase {
    // Becomes the end of the test's name, so it must be unique here and free of blanks and
    // punctuation.
    const char* name;
    QString text;
    std::optional<QString> displayName;
};

class RouteDisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(RouteDisplayName, IsTheQuotedNameAfterTheFirstName) {
    EXPECT_EQ(routeDisplayName(GetParam().text), GetParam().displayName);
}

// The first "Name" counts even inside a longer word, so "FileName ( glen )" gives "glen". The text
// ends at the first closing bracket, quoted or not: "Pike (East)" gives "Pike (East". Spaces at
// the ends go, but a tab stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteDisplayName,
    testing::Values(
        NameCase{"Quoted", u"Tr_RouteFile ( Name ( \"Hollow Creek\" ) )"_s, u"Hollow Creek"_s},
        NameCase{"BlanksInsideBracketsAndQuotes", u"Name (  \" Ridge Line \"  )"_s,
                 u" Ridge Line "_s.trimmed()},
        NameCase{"BracketInsideNameCuts", u"Name ( \"Pike (East)\" )"_s, u"Pike (East"_s},
        NameCase{"InsideLongerWord", u"FileName ( glen ) Name ( \"Glen\" )"_s, u"glen"_s},
        NameCase{"LowerCase", u"name ( x )"_s, u"x"_s},
        NameCase{"TabKept", u"Name (\t\"T\" )"_s, u"\tT"_s},
        NameCase{"NoName", u"RouteID ( x )"_s, std::nullopt},
        NameCase{"NoOpeningBracket", u"Name \"x\""_s, std::nullopt},
        NameCase{"NoClosingBracket", u"Name ( \"x\""_s, std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(ListRoutes, ListsFoldersInNtfsOrderByTheirFirstRouteFile) {
    test::FixtureInstall install;
    install.addRoute(u"beta"_s, u"Beta Line"_s, u"beta.Trk"_s);
    install.addRoute(u"Alpha"_s, u"Zulu Line"_s, u"B.TRK"_s);
    // Wins over B.TRK only when letter case is ignored; by plain code units "B" (0x42) would
    // precede "a" (0x61).
    install.writeText(u"routes/Alpha/a.trk"_s, test::routeHeader + u"Name ( \"First\" )"_s);
    // Sorts before both, so it would give the name "No" if a longer extension were accepted.
    install.writeText(u"routes/Alpha/0.trks"_s, test::routeHeader + u"Name ( \"No\" )"_s);
    install.makeFolder(u"routes/empty"_s);
    install.addRoute(u"GAMMA"_s, u"beta line"_s);

    LocalFileSystem fs;
    const RouteListing listing = listRoutes(fs, InstallLayout(install.root()));
    EXPECT_TRUE(listing.complete);
    const QList<RouteFolder> expected{
        {u"First"_s, u"Alpha"_s}, {u"Beta Line"_s, u"beta"_s}, {u"beta line"_s, u"GAMMA"_s}};
    EXPECT_EQ(listing.routes, expected);
}

TEST(ListRoutes, LeavesOutARouteWhoseFileCannotBeReadAndListsTheOthers) {
    test::FixtureInstall install;
    install.addRoute(u"a"_s, u"A"_s);
    // Readable text without a Name, reported just like the empty file of route c.
    install.writeText(u"routes/b/b.trk"_s, test::routeHeader + u"RouteID ( b )"_s);
    install.writeBytes(u"routes/c/c.trk"_s, QByteArray());
    install.addRoute(u"d"_s, u"D"_s);

    LocalFileSystem fs;
    const RouteListing listing = listRoutes(fs, InstallLayout(install.root()));
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(listing.routes, (QList<RouteFolder>{{u"A"_s, u"a"_s}, {u"D"_s, u"d"_s}}));
    EXPECT_EQ(listing.unreadable, (QStringList{u"routes\\b\\b.trk"_s, u"routes\\c\\c.trk"_s}));
}

TEST(ListRoutes, EmptyRoutesFolderIsNoFailureButAMissingOneIs) {
    test::FixtureInstall install;
    LocalFileSystem fs;
    EXPECT_FALSE(listRoutes(fs, InstallLayout(install.root())).complete);
    // Made only after the first listing, which needs the folder missing; the same fs must then
    // notice it.
    install.makeFolder(u"Routes"_s);
    const RouteListing listing = listRoutes(fs, InstallLayout(install.root()));
    EXPECT_TRUE(listing.complete);
    EXPECT_TRUE(listing.routes.isEmpty());
}

} // namespace
} // namespace velmar

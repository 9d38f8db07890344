/*
 * Checks how rows of source and target shape names become a keyed table, and how names are then
 * looked up in such collections. Each case compares the table's entries in order, along with the
 * flag that tells whether all rows were taken in. The lookup test fills its collections by hand,
 * so it does not depend on the table being built correctly.
 */
#include "convert/transform_table.h"

#include "convert/world_file.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

using Entries = QList<std::pair<QString, QString>>;

struct TableCase {
    const char* name;
    TransformRows rows;
    Entries entries;
    // Stays true unless a case sets it; only the case with a repeated key expects false.
    bool complete = true;
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class BuildTransformTable : public testing::TestWithParam<TableCase> {};

TEST_P(BuildTransformTable, KeysTheRowsInOrder) {
    const TransformTable table = buildTransformTable(GetParam().rows);
    EXPECT_EQ(table.entries.entries(), GetParam().entries);
    EXPECT_EQ(table.complete, GetParam().complete);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BuildTransformTable,
    testing::Values(
        TableCase{"AllRowsEmpty", {}, {}},
        TableCase{
            "SourceTrimmedAndGivenItsSuffix", {{{u" abc "_s, u"x.s"_s}}}, {{u"abc.s"_s, u"x.s"_s}}},
        TableCase{"SuffixInAnyLetterCaseAnywhereStays",
                  {{{u"abc.s"_s, u"a.s"_s},
                    {u"ABC2.S"_s, u"a.s"_s},
                    {u"x.shape"_s, u"a.s"_s},
                    {u"abc.dat"_s, u"a.s"_s}}},
                  {{u"abc.s"_s, u"a.s"_s},
                   {u"ABC2.S"_s, u"a.s"_s},
                   {u"x.shape"_s, u"a.s"_s},
                   {u"abc.dat.s"_s, u"a.s"_s}}},
        TableCase{"RowWithOneSideEmptyIsPassedOver",
                  {{{u"a"_s, QString()}, {QString(), u"b.s"_s}, {u"c"_s, u"d.s"_s}}},
                  {{u"c.s"_s, u"d.s"_s}}},
        TableCase{"BlanksAloneAreASource", {{{u"   "_s, u"a.s"_s}}}, {{u".s"_s, u"a.s"_s}}},
        TableCase{"TargetKeepsItsBlanks",
                  {{{u"a"_s, deleteMarker.toString()}, {u"b"_s, u" c.s "_s}}},
                  {{u"a.s"_s, u" -delete-"_s}, {u"b.s"_s, u" c.s "_s}}},
        TableCase{"RepeatedKeyStopsKeepingTheRowsBefore",
                  {{{u"x"_s, u"y.s"_s},
                    {u"abc"_s, u"a.s"_s},
                    {u"ABC.s"_s, u"b.s"_s},
                    {u"z"_s, u"y.s"_s}}},
                  {{u"x.s"_s, u"y.s"_s}, {u"abc.s"_s, u"a.s"_s}},
                  false}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(ShapeLookups, IgnoreLetterCaseAndTellWhatIsMissing) {
    KeyedCollection<qint32> shapes;
    shapes.add(u"B.s"_s, 20);
    // A missing shape gives -1, whereas a missing transform gives an empty optional, so callers
    // have to test for each in its own way.
    EXPECT_EQ(shapeIdOf(shapes, u"b.S"_s), 20);
    EXPECT_EQ(shapeIdOf(shapes, u"missing.s"_s), -1);

    KeyedCollection<QString> transforms;
    transforms.add(u"track1.s"_s, deleteMarker.toString());
    EXPECT_EQ(transformTargetOf(transforms, u"A.s"_s), std::nullopt);
    EXPECT_EQ(transformTargetOf(transforms, u"TRACK1.S"_s), u" -delete-"_s);
}

} // namespace
} // namespace velmar

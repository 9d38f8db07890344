/*
 * Checks that converting the text of a route's world file gives exactly the expected outcome, log
 * lines, output text and list of track objects. Hand-written cases run through convertWorldFile
 * and through the walk that copies the text, with the same settings. Generated worlds carry their
 * own expected text, while scrambled ones are compared with convertLiterally, a plain model of the
 * two passes: the dynamic pass moves Dyntrack numbers first, and the static pass reads the text
 * that it leaves. Large texts are converted in one walk and again on several threads, and the
 * results must be equal. The last test holds editWorldFile to the same model.
 */
#include "convert/world_file.h"

#include "catalogue/keyed_collection.h"
#include "catalogue/text_rules.h"
#include "convert/section_index.h"
#include "support/copying_walk.h"
#include "support/fixture.h"
#include "support/world_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using Outcome = WorldConversion::Outcome;

using test::convertWorldFileByCopies;
using test::dyntrackFields;
using test::dyntrackWithUid;
using test::trackObjFields;
using test::trackObjWithUid;
using test::uidLine;
using test::world;
// The text of an empty section slot, equal to " 4294967295 0 0": UnusedSlotsAsTodayAndNoLine
// expects it where the input holds "4294967295 0 0". It already has the one blank that a rewritten
// index gets, so a slot given this way comes out of the dynamic pass as it went in.
const QString& unused = test::unusedSection;

// An object that no pass touches, with a file name and an odd float of its own.
const QString house =
    u"\tStatic (\n\t\tUiD ( 10 )\n\t\tFileName ( house1.s )\n\t\tPosition ( 20 80 "
    u"-310 )\n\t\tQDirection ( 0 5.19882e-43 0 1 )\n\t)\n"_s;

using Shapes = QList<std::pair<QString, qint32>>;
using Transforms = QList<std::pair<QString, QString>>;

// Two shapes share the id 50, so a transform from a.s to b.s changes the name and leaves the id,
// which shows that a new name alone counts as a change. X.s under 120 serves for ids that must be
// replaced, as 100 by 120, and A1tPnt10dLft.s under 72 for an object that already has the right
// id.
const Shapes catalogue = {
    {u"X.s"_s, 120}, {u"A1tPnt10dLft.s"_s, 72}, {u"a.s"_s, 50}, {u"b.s"_s, 50}};

// The input, the settings and the full expectation of one conversion. A case names just the fields
// that differ from these defaults, in the order declared here, as C++ demands of designated
// initializers, so moving a field can break cases that name it. Left at the defaults, a case
// expects a converted outcome, an empty log, no listed object and no output.
struct WorldCase {
    const char* name = "";
    QString text = {};
    qint32 sectionOffset = 0;
    qint32 shapeOffset = 0;
    bool allSections = false;
    Transforms transforms = {};
    bool withoutTables = false; // no catalogue and no transform table at all
    std::optional<NumberRange> localSections = std::nullopt;
    std::optional<NumberRange> localPaths = std::nullopt;
    qint32 reservedShapes = 0;
    bool listObjects = false;
    Outcome outcome = Outcome::Converted;
    QStringList log = {};
    // No value means that the conversion must report nothing to write, which is not the same as an
    // empty text or one equal to the input.
    std::optional<QString> output = std::nullopt;
    std::vector<WorldTrackObject> objects = {};
    // GoogleTest finds this function by argument-dependent lookup when it prints a parameter.
    // Without it a failure would show the raw bytes of the struct instead of the case's name.
    friend void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }
};

// The listed objects as text, for failure messages.
std::string described(const std::vector<WorldTrackObject>& objects) {
    QString text;
    for (const WorldTrackObject& object : objects) {
        text += u"\n  UiD "_s + QString::number(object.uid);
        // An object with no shift and no new shape prints as its UiD alone, so a renumbering that
        // is missing shows up as a missing part of its line.
        if (const std::optional<IndexShift>& shift = object.renumbering.sections) {
            text += u" sections"_s + numberText(shift->range.first) + u".."_s +
                    numberText(shift->range.last) + u" by"_s + numberText(shift->offset);
        }
        if (const auto& shape = object.renumbering.shape)
            text += u" shape"_s + numberText(shape->first) + u" ->"_s + numberText(shape->second);
    }
    return text.toStdString();
}

// Adds the rows of the fixed catalogue, whose names the conversion finds in any letter case. The
// caller has to keep the collection alive while it converts, because the settings hold just its
// address.
KeyedCollection<qint32> catalogueShapes() {
    KeyedCollection<qint32> shapes;
    for (const auto& [name, id] : catalogue)
        shapes.add(name, id);
    return shapes;
}

// Each row maps a shape name found in the file to its replacement. The value " -delete-", with its
// leading blank, is no name: it makes the static pass remove the whole object.
KeyedCollection<QString> transformTable(const Transforms& rows) {
    KeyedCollection<QString> transforms;
    for (const auto& [from, to] : rows)
        transforms.add(from, to);
    return transforms;
}

// Takes the conversion as a parameter so that both walks get identical settings from one place.
// The tables are locals and live until the call has returned. With withoutTables set the
// conversion gets null pointers, even if the case lists transforms, as
// WithoutTablesEveryShapeIsUnknown does to show that they then have no effect.
template <typename Conversion> WorldConversion convert(const WorldCase& c, Conversion conversion) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    const KeyedCollection<QString> transforms = transformTable(c.transforms);
    return conversion(c.text, {.sectionOffset = c.sectionOffset,
                               .shapeOffset = c.shapeOffset,
                               .allSections = c.allSections,
                               .shapes = c.withoutTables ? nullptr : &shapes,
                               .transforms = c.withoutTables ? nullptr : &transforms,
                               .localSections = c.localSections,
                               .localPaths = c.localPaths,
                               .reservedShapes = c.reservedShapes,
                               .listObjects = c.listObjects});
}

// Each of the four instantiations below feeds both tests of this fixture, so a new case is checked
// against the two walks without further code.
class ConvertWorldFile : public testing::TestWithParam<WorldCase> {};

// Compares for equality down to each blank, since the spacing of rewritten fields is part of what
// is tested. The log is compared for failed and binary outcomes too, as lines written before a
// failure must survive it.
TEST_P(ConvertWorldFile, LogsAndWritesExactly) {
    const WorldConversion result = convert(GetParam(), convertWorldFile);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.logLines, GetParam().log);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.objects, GetParam().objects) << described(result.objects);
}

// The walk that copies the text gives the same in every case.
TEST_P(ConvertWorldFile, ByCopiesLogsAndWritesTheSame) {
    const WorldConversion result = convert(GetParam(), convertWorldFileByCopies);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.logLines, GetParam().log);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.objects, GetParam().objects) << described(result.objects);
}

// GoogleTest needs names that are unique within one instantiation and consist of letters, digits
// and underscores. OffsetsZeroDynamicOnly can stand in both DynamicTrack and ListedObjects because
// the instantiation's own prefix tells them apart.
const auto caseName = [](const testing::TestParamInfo<WorldCase>& info) {
    return std::string(info.param.name);
};

// Two used sections, 300 and 301, three empty ones and the path index 5. With a section offset of
// 20 and no shape offset it must turn into 320 and 321 with the path still 5.
const QString sections300 =
    dyntrackFields({u" 300 10 0"_s, u" 301 -0.25 100"_s, unused, unused, unused}, u" 5 "_s);

// The route's own numbers, as its local tsection.dat held them: the paths reach below the
// shapes reserved for the global database, as they do in a route whose paths collide with it.
const NumberRange ownSections{40000, 40999};
// Overlaps the reserved shapes by ten numbers: 39995 lies on a path but below 40000, so it could
// mean either, while 40010 lies on a path and above the reserved numbers, so it can move, by 500
// to 40510.
const NumberRange ownPaths{39990, 40499};
// Ids below this number may belong to the global database. On one of the route's paths, a shape
// that the catalogue lacks is left alone below it and moved from it upwards, so 40000 itself
// moves.
constexpr qint32 reservedShapes = 40000;
// Follows "Dyntrack UiD 21", or plain "Dyntrack" when the object has no UiD of its own. The same
// words are logged when the number left alone was the path index, as OnlyThePathsAreKnown shows,
// and an object gets the line once however many of its numbers stay.
const QString leftLine = u" left as it is: outside the route's own sections"_s;
// Follows a count that has its own leading blank. The line is expected just when at least one
// object moved, unlike the two other counts, which are logged at zero as well.
const QString movedLine = u" static track objects moved with the route's own paths"_s;
const QString ambiguousEnd = u" may be a path of the route or a shape of the global database"_s;

// Apart from BinaryFile these cases leave allSections off. A walked Dyntrack is enough for an
// output, even if no number changes, as its path "5" is rewritten as " 5 ". With both offsets zero
// the pass does not run and logs no count, whereas OffsetWithoutDyntrack expects " 0 dynamic
// tracks". In FourSectionsBorrowTheNextObjects the fifth search finds 400 and makes it 410, and
// the path search goes on from there, so 50 becomes 51 while 40 stays, and the count is one.
INSTANTIATE_TEST_SUITE_P(
    DynamicTrack, ConvertWorldFile,
    testing::Values(
        WorldCase{.name = "OffsetsZeroDynamicOnly",
                  .text = world(sections300 + trackObjFields(u" 100 "_s, u" X.s "_s))},
        WorldCase{.name = "OffsetWithoutDyntrack",
                  .text = world(trackObjFields(u" 100 "_s, u" X.s "_s) + house),
                  .sectionOffset = 20,
                  .log = {u" 0 dynamic tracks"_s}},
        WorldCase{.name = "SectionsMoveUnusedStay",
                  .text = world(house + sections300),
                  .sectionOffset = 20,
                  .log = {u" 1 dynamic tracks"_s},
                  .output = world(house + dyntrackFields({u" 320 10 0"_s, u" 321 -0.25 100"_s,
                                                          unused, unused, unused},
                                                         u" 5 "_s))},
        WorldCase{
            .name = "ShapeOffsetMovesPathAlsoFromUnused",
            .text = world(dyntrackFields({u" 40000 10 0"_s, unused, unused, unused, unused},
                                         u"4294967295"_s) +
                          dyntrackFields({unused, unused, unused, unused, unused}, u"40000"_s)),
            .shapeOffset = 7,
            .log = {u" 2 dynamic tracks"_s},
            .output = world(dyntrackFields({u" 40000 10 0"_s, unused, unused, unused, unused},
                                           u" 4294967302 "_s) +
                            dyntrackFields({unused, unused, unused, unused, unused},
                                           u" 40007 "_s))},
        WorldCase{
            .name = "WrittenWhenNoNumberChanges",
            .text = world(dyntrackFields({unused, unused, unused, unused, unused}, u"5"_s)),
            .sectionOffset = 20,
            .log = {u" 1 dynamic tracks"_s},
            .output = world(dyntrackFields({unused, unused, unused, unused, unused}, u" 5 "_s))},
        WorldCase{.name = "IndexAfterOtherGapsAndOneDigit",
                  .text = world(dyntrackFields({u"40001 10 0"_s, u"   40002 -0.25 100"_s,
                                                u"\t40003 10 0"_s, u" 7 -0.5 80"_s, unused},
                                               u"\t12\t"_s)),
                  .sectionOffset = 20,
                  .shapeOffset = -2,
                  .log = {u" 1 dynamic tracks"_s},
                  .output = world(dyntrackFields({u" 40021 10 0"_s, u" 40022 -0.25 100"_s,
                                                  u" 40023 10 0"_s, u" 27 -0.5 80"_s, unused},
                                                 u" 10 "_s))},
        WorldCase{
            .name = "KeywordsInAnyLetterCase",
            .text = world(u"\tDYNTRACK (\n\t\tsectioncurve ( 0 ) 300 1 0\n\t\tSECTIONCURVE ( 1 ) "
                          u"301 1 0\n\t\tSectionCURVE ( 0 ) 302 1 0\n\t\tsectionCurve ( 1 ) 303 1 "
                          u"0\n\t\tsEcTiOnCuRvE ( 0 ) 304 1 0\n\t\tsectionidx ( 3 )\n\t)\n"_s),
            .sectionOffset = 1,
            .shapeOffset = 1,
            .log = {u" 1 dynamic tracks"_s},
            .output = world(
                u"\tDYNTRACK (\n\t\tsectioncurve ( 0 ) 301 1 0\n\t\tSECTIONCURVE ( 1 ) "
                u"302 1 0\n\t\tSectionCURVE ( 0 ) 303 1 0\n\t\tsectionCurve ( 1 ) 304 1 "
                u"0\n\t\tsEcTiOnCuRvE ( 0 ) 305 1 0\n\t\tsectionidx ( 4 )\n\t)\n"_s)},
        // The fifth section is searched in the rest of the text, so it is the next object's
        // first; its other four sections are not moved, its path index is.
        WorldCase{
            .name = "FourSectionsBorrowTheNextObjects",
            .text = world(
                dyntrackFields({u" 300 1 0"_s, u" 301 1 0"_s, u" 302 1 0"_s, u" 303 1 0"_s},
                               u" 40 "_s) +
                dyntrackFields({u" 400 1 0"_s, u" 401 1 0"_s, unused, unused, unused}, u" 50 "_s)),
            .sectionOffset = 10,
            .shapeOffset = 1,
            .log = {u" 1 dynamic tracks"_s},
            .output = world(
                dyntrackFields({u" 310 1 0"_s, u" 311 1 0"_s, u" 312 1 0"_s, u" 313 1 0"_s},
                               u" 40 "_s) +
                dyntrackFields({u" 410 1 0"_s, u" 401 1 0"_s, unused, unused, unused}, u" 51 "_s))},
        WorldCase{.name = "SectionsSearchedFromTheKeyword",
                  .text = world(u"\tSectionCurve ( 0 ) 12 1 0\n"_s + sections300),
                  .sectionOffset = 20,
                  .log = {u" 1 dynamic tracks"_s},
                  .output = world(u"\tSectionCurve ( 0 ) 12 1 0\n"_s +
                                  dyntrackFields({u" 320 10 0"_s, u" 321 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" 5 "_s))},
        WorldCase{.name = "DynamicOnlyIgnoresTrackObjects",
                  .text = world(trackObjFields(u"100"_s, u"X.s"_s) + sections300),
                  .sectionOffset = 20,
                  .transforms = {{u"X.s"_s, u" -delete-"_s}},
                  .log = {u" 1 dynamic tracks"_s},
                  .output = world(trackObjFields(u"100"_s, u"X.s"_s) +
                                  dyntrackFields({u" 320 10 0"_s, u" 321 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" 5 "_s))},
        WorldCase{
            .name = "PlaceholdersStayBesideMovedValues",
            .text = world(
                dyntrackWithUid(uidLine(21),
                                {u" 40001 10 0"_s, u"  0 -0.25 100"_s, unused, unused, unused},
                                u"-2147483648"_s) +
                dyntrackWithUid(uidLine(22),
                                {u"\t-2147483648 10 0"_s, u" 40002 -0.25 100"_s, unused, unused,
                                 unused},
                                u"\t0  "_s) +
                dyntrackWithUid(uidLine(23),
                                {u" 40003 10 0"_s, u" 40004 -0.25 100"_s, unused, unused, unused},
                                u"40000"_s)),
            .sectionOffset = 10000,
            .shapeOffset = 500,
            .localSections = ownSections,
            .localPaths = ownPaths,
            .log = {u"Dyntrack UiD 21"_s + leftLine, u"Dyntrack UiD 22"_s + leftLine,
                    u" 3 dynamic tracks"_s},
            .output = world(
                dyntrackWithUid(uidLine(21),
                                {u" 50001 10 0"_s, u"  0 -0.25 100"_s, unused, unused, unused},
                                u"-2147483648"_s) +
                dyntrackWithUid(uidLine(22),
                                {u"\t-2147483648 10 0"_s, u" 50002 -0.25 100"_s, unused, unused,
                                 unused},
                                u"\t0  "_s) +
                dyntrackWithUid(uidLine(23),
                                {u" 50003 10 0"_s, u" 50004 -0.25 100"_s, unused, unused, unused},
                                u" 40500 "_s))},
        // A route with an Open Rails file numbers its own track from 50001 on, and the pass
        // moves it down: a placeholder moved along would become "-10001".
        WorldCase{.name = "PlaceholdersStayUnderANegativeOffset",
                  .text = world(dyntrackFields(
                      {u" 50002 10 0"_s, u" 0 -0.25 100"_s, unused, unused, unused}, u" 0 "_s)),
                  .sectionOffset = -10001,
                  .shapeOffset = -10001,
                  .localSections = NumberRange{50002, 50100},
                  .localPaths = NumberRange{50001, 50050},
                  .log = {u"Dyntrack UiD 9"_s + leftLine, u" 1 dynamic tracks"_s},
                  .output = world(dyntrackFields(
                      {u" 40001 10 0"_s, u" 0 -0.25 100"_s, unused, unused, unused}, u" 0 "_s))},
        // Past every double the number reads as infinity, which must never be written: it lies
        // outside the route's own numbers and stays as it is written.
        WorldCase{.name = "ValuesBeyondEveryDoubleStay",
                  .text = world(dyntrackFields({u" 1e400 10 0"_s, u" 40001 -0.25 100"_s, unused,
                                                unused, unused},
                                               u" "_s + QString(400, u'9') + u" "_s)),
                  .sectionOffset = 10000,
                  .shapeOffset = 500,
                  .localSections = ownSections,
                  .localPaths = ownPaths,
                  .log = {u"Dyntrack UiD 9"_s + leftLine, u" 1 dynamic tracks"_s},
                  .output = world(dyntrackFields({u" 1e400 10 0"_s, u" 50001 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" "_s + QString(400, u'9') + u" "_s))},
        // A path of an unused slot's number is left as it is, but it is no placeholder that
        // gets a line.
        WorldCase{.name = "UnusedSlotsAsTodayAndNoLine",
                  .text = world(dyntrackFields({u"4294967295 0 0"_s, u" 40001 -0.25 100"_s,
                                                u"  4294967295 0 0"_s, unused, unused},
                                               u" 40000 "_s) +
                                dyntrackFields({unused, unused, unused, unused, unused},
                                               u"4294967295"_s)),
                  .sectionOffset = 10000,
                  .shapeOffset = 500,
                  .localSections = ownSections,
                  .localPaths = ownPaths,
                  .log = {u" 2 dynamic tracks"_s},
                  .output = world(
                      dyntrackFields({unused, u" 50001 -0.25 100"_s, unused, unused, unused},
                                     u" 40500 "_s) +
                      dyntrackFields({unused, unused, unused, unused, unused}, u"4294967295"_s))},
        // The UiD of the object after it stands behind its first section and is not its own.
        WorldCase{
            .name = "LineWithoutUiD",
            .text = world(dyntrackWithUid(u""_s, {u" 40001 10 0"_s, unused, unused, unused, unused},
                                          u" 0 "_s) +
                          house),
            .sectionOffset = 10000,
            .shapeOffset = 500,
            .localSections = ownSections,
            .localPaths = ownPaths,
            .log = {u"Dyntrack"_s + leftLine, u" 1 dynamic tracks"_s},
            .output = world(dyntrackWithUid(u""_s,
                                            {u" 50001 10 0"_s, unused, unused, unused, unused},
                                            u" 0 "_s) +
                            house)},
        // Without the route's sections every section moves as before, placeholders too.
        WorldCase{.name = "OnlyThePathsAreKnown",
                  .text = world(dyntrackFields(
                      {u" 40001 10 0"_s, u" 0 -0.25 100"_s, unused, unused, unused}, u" 0 "_s)),
                  .sectionOffset = 10000,
                  .shapeOffset = 500,
                  .localPaths = ownPaths,
                  .log = {u"Dyntrack UiD 9"_s + leftLine, u" 1 dynamic tracks"_s},
                  .output = world(dyntrackFields({u" 50001 10 0"_s, u" 10000 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" 0 "_s))},
        WorldCase{.name = "BinaryFile",
                  .text = u"SIMISA@F\u00e8\u0003\u9c78 Dyntrack TrackObj"_s,
                  .sectionOffset = 20,
                  .allSections = true,
                  .outcome = Outcome::Binary,
                  .log = {u"file is binary, please convert to text with ffedit"_s}}),
    caseName);

// The nested brackets of JNodePosn force a deletion to count depth: taking the first closing
// bracket after the name for the end would leave the rest of the object in the text.
const QString deletable = u"\tTrackObj (\n\t\tUiD ( 11 )\n\t\tSectionIdx ( 5 )\n\t\tFileName ( x.s "
                          u")\n\t\tJNodePosn ( ( 1 ( 2 ) ) 3 )\n\t\tPosition ( 1 2 3 )\n\t)\n"_s;

// An output is expected when something was counted, not when spacing alone would differ:
// IdAsInCatalogue has "72" without blanks and expects none, and a transform to a name outside the
// catalogue is logged but not counted. Once one object counts, the other handled objects are
// written evenly spaced too, so "72" becomes " 72 " beside the changed X.s. In the dynamic-only
// cases just the moved id is rewritten, and the name keeps its spacing. A known shape gets its
// catalogue id even on one of the route's paths.
INSTANTIATE_TEST_SUITE_P(
    StaticTrack, ConvertWorldFile,
    testing::Values(
        WorldCase{.name = "IdAsInCatalogue",
                  .text = world(trackObjFields(u"72"_s, u"  A1tPnt10dLft.s"_s)),
                  .allSections = true,
                  .log = {u" 0 track sections has been changed"_s}},
        WorldCase{.name = "IdFromCatalogueOneBlankEachSide",
                  .text = world(trackObjFields(u" 100 "_s, u" X.s "_s) +
                                trackObjFields(u"72"_s, u"  A1tPnt10dLft.s"_s) + house),
                  .allSections = true,
                  .log = {u"X.s id:  100 ->  120"_s, u" 1 track sections has been changed"_s},
                  .output = world(trackObjFields(u" 120 "_s, u" X.s "_s) +
                                  trackObjFields(u" 72 "_s, u" A1tPnt10dLft.s "_s) + house)},
        WorldCase{.name = "UnknownShapeKeepsItsId",
                  .text = world(trackObjFields(u" 7 "_s, u" Y.s "_s)),
                  .allSections = true,
                  .log = {u"Unknown shape Y.s, id  7"_s, u" 0 track sections has been changed"_s}},
        WorldCase{.name = "NameKeepsTabsAndLineBreaks",
                  .text = world(trackObjFields(u" 100 "_s, u"\tX.s "_s) +
                                trackObjFields(u" 72 "_s, u" X.s\n"_s)),
                  .allSections = true,
                  .log = {u"Unknown shape \tX.s, id  100"_s, u"Unknown shape X.s\r\n, id  72"_s,
                          u" 0 track sections has been changed"_s}},
        WorldCase{
            .name = "WithoutTablesEveryShapeIsUnknown",
            .text = world(trackObjFields(u" 100 "_s, u" X.s "_s)),
            .allSections = true,
            .transforms = {{u"X.s"_s, u" -delete-"_s}},
            .withoutTables = true,
            .log = {u"Unknown shape X.s, id  100"_s, u" 0 track sections has been changed"_s}},
        WorldCase{.name = "TransformToShapeWithSameId",
                  .text = world(trackObjFields(u" 50 "_s, u" a.s "_s)),
                  .allSections = true,
                  .transforms = {{u"A.S"_s, u"b.s"_s}},
                  .log = {u"Transforming a.s >> b.s"_s, u" 1 track sections has been changed"_s},
                  .output = world(trackObjFields(u" 50 "_s, u" b.s "_s))},
        WorldCase{.name = "TransformChangingOnlyLetterCase",
                  .text = world(trackObjFields(u" 50 "_s, u" a.s "_s)),
                  .allSections = true,
                  .transforms = {{u"a.s"_s, u"A.s"_s}},
                  .log = {u"Transforming a.s >> A.s"_s, u" 1 track sections has been changed"_s},
                  .output = world(trackObjFields(u" 50 "_s, u" A.s "_s))},
        WorldCase{.name = "TransformToShapeNotInCatalogue",
                  .text = world(trackObjFields(u" 50 "_s, u" a.s "_s)),
                  .allSections = true,
                  .transforms = {{u"a.s"_s, u"c.s"_s}},
                  .log = {u"Transforming a.s >> c.s"_s, u"Unknown shape c.s, id  50"_s,
                          u" 0 track sections has been changed"_s}},
        WorldCase{
            .name = "DeletionKeepsBlanksBeforeAndLineBreakAfter",
            .text = world(house + deletable + trackObjFields(u" 72 "_s, u" A1tPnt10dLft.s "_s)),
            .allSections = true,
            .transforms = {{u"x.s"_s, u" -delete-"_s}},
            .log = {u"Transforming x.s >>  -delete-"_s, u" 1 track sections has been changed"_s},
            .output = world(house + u"\t\n"_s + trackObjFields(u" 72 "_s, u" A1tPnt10dLft.s "_s))},
        WorldCase{
            .name = "DeletionSkipsBracketsInsideIdAndName",
            .text = world(trackObjFields(u" (5 "_s, u" (x.s "_s) + house),
            .allSections = true,
            .transforms = {{u"(x.s"_s, u" -delete-"_s}},
            .log = {u"Transforming (x.s >>  -delete-"_s, u" 1 track sections has been changed"_s},
            .output = world(u"\t\n"_s + house)},
        // The object closes before its FileName, which belongs to the next block; that block
        // loses the name, and the text after it is still converted.
        WorldCase{.name = "DeletionClosingBeforeTheName",
                  .text = world(u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t)\n\tStray (\n\t\tFileName "
                                u"( y.s )\n\t)\n"_s +
                                trackObjFields(u" 100 "_s, u" X.s "_s)),
                  .allSections = true,
                  .transforms = {{u"y.s"_s, u" -delete-"_s}},
                  .log = {u"Transforming y.s >>  -delete-"_s, u"X.s id:  100 ->  120"_s,
                          u" 2 track sections has been changed"_s},
                  .output = world(u"\t\n\tStray (\n\t\tFileName (  )\n\t)\n"_s +
                                  trackObjFields(u" 120 "_s, u" X.s "_s))},
        // The object closes before its id; the next object's keyword, left in what remains, is
        // handled with the id and name cut out.
        WorldCase{.name = "DeletionClosingBeforeTheId",
                  .text = world(u"\tTrackObj ( )\n\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t\tFileName "
                                u"( x.s )\n\t)\n"_s),
                  .allSections = true,
                  .transforms = {{u"x.s"_s, u" -delete-"_s}},
                  .log = {u"Transforming x.s >>  -delete-"_s, u"Unknown shape , id  0"_s,
                          u" 1 track sections has been changed"_s},
                  .output = world(u"\t\n\tTrackObj (\n\t\tSectionIdx ( 0 )\n\t\tFileName (  "
                                  u")\n\t)\n"_s)},
        // The static pass walks the text that the dynamic pass leaves: a moved run that held
        // more than a number takes its keywords and brackets along.
        WorldCase{
            .name = "MovedRunTakesAnObjectAlong",
            .text = world(dyntrackFields({u"TrackObj(UiD(41)SectionIdx(7)FileName(q.s))7 1 0"_s,
                                          unused, unused, unused, unused},
                                         u" 5 "_s) +
                          trackObjFields(u" 100 "_s, u" X.s "_s)),
            .sectionOffset = 20,
            .allSections = true,
            .listObjects = true,
            .log = {u" 1 dynamic tracks"_s, u"X.s id:  100 ->  120"_s,
                    u" 1 track sections has been changed"_s},
            .output = world(dyntrackFields({u" 20 1 0"_s, unused, unused, unused, unused},
                                           u" 5 "_s) +
                            trackObjFields(u" 120 "_s, u" X.s "_s)),
            .objects = {{9,
                         {IndexShift{{-std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::infinity()},
                                     20},
                          std::nullopt}},
                        {8, {std::nullopt, std::pair(100.0, 120.0)}}}},
        WorldCase{.name = "DeletionCountsNoBracketOfAMovedRun",
                  .text = world(u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t\tFileName ( x.s )\n"_s +
                                dyntrackFields({u") 300 1 0"_s, unused, unused, unused, unused},
                                               u" 5 "_s) +
                                u"\t)\n"_s + house),
                  .sectionOffset = 20,
                  .allSections = true,
                  .transforms = {{u"x.s"_s, u" -delete-"_s}},
                  .log = {u" 1 dynamic tracks"_s, u"Transforming x.s >>  -delete-"_s,
                          u" 1 track sections has been changed"_s},
                  .output = world(u"\t\n"_s + house)},
        WorldCase{.name = "KeywordsAndNameInAnyLetterCase",
                  .text = world(u"\ttrackobj (\n\t\tSECTIONIDX ( 100 )\n\t\tfilename ( x.S )\n\t)\n"
                                u"\tTRACKOBJ (\n\t\tsectionidx ( 72 )\n\t\tFILENAME ( "
                                u"a1tpnt10dlft.S )\n\t)\n"_s),
                  .allSections = true,
                  .log = {u"x.S id:  100 ->  120"_s, u" 1 track sections has been changed"_s},
                  .output = world(u"\ttrackobj (\n\t\tSECTIONIDX ( 120 )\n\t\tfilename ( x.S "
                                  u")\n\t)\n\tTRACKOBJ (\n\t\tsectionidx ( 72 )\n\t\tFILENAME ( "
                                  u"a1tpnt10dlft.S )\n\t)\n"_s)},
        // Without its own SectionIdx an object takes the next object's: its own FileName is
        // passed over and the next object's keyword is not seen.
        WorldCase{.name = "MissingIdTakesTheNextObjects",
                  .text = world(u"\tTrackObj (\n\t\tFileName ( Y.s )\n\t)\n"_s +
                                trackObjFields(u" 100 "_s, u" X.s "_s)),
                  .allSections = true,
                  .log = {u"X.s id:  100 ->  120"_s, u" 1 track sections has been changed"_s},
                  .output = world(u"\tTrackObj (\n\t\tFileName ( Y.s )\n\t)\n"_s +
                                  trackObjFields(u" 120 "_s, u" X.s "_s))},
        WorldCase{.name = "BothPasses",
                  .text = world(sections300 + trackObjFields(u" 100 "_s, u" X.s "_s)),
                  .sectionOffset = 20,
                  .allSections = true,
                  .log = {u" 1 dynamic tracks"_s, u"X.s id:  100 ->  120"_s,
                          u" 1 track sections has been changed"_s},
                  .output = world(dyntrackFields({u" 320 10 0"_s, u" 321 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" 5 "_s) +
                                  trackObjFields(u" 120 "_s, u" X.s "_s))},
        // A shape of the route's own on one of its paths moves with it; a shape the catalogue
        // knows gets its id as ever, also on a path, and one outside the paths stays unknown.
        WorldCase{.name = "OwnShapeMovesWithItsPath",
                  .text = world(trackObjFields(u"40010"_s, u"own.s"_s) +
                                trackObjFields(u"40010"_s, u"X.s"_s) +
                                trackObjFields(u" 39000 "_s, u" Y.s "_s)),
                  .shapeOffset = 500,
                  .allSections = true,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u" 0 dynamic tracks"_s, u"X.s id:  40010 ->  120"_s,
                          u"Unknown shape Y.s, id  39000"_s,
                          u" 1 track sections has been changed"_s, u" 1"_s + movedLine},
                  .output = world(trackObjFields(u" 40510 "_s, u" own.s "_s) +
                                  trackObjFields(u" 120 "_s, u" X.s "_s) +
                                  trackObjFields(u" 39000 "_s, u" Y.s "_s))},
        // Checking dynamic track only, the shape moves all the same and nothing else changes.
        WorldCase{.name = "OwnShapeMovesWithItsPathDynamicOnly",
                  .text = world(trackObjFields(u"40010"_s, u"own.s"_s) +
                                trackObjFields(u"40010"_s, u"X.s"_s) +
                                trackObjFields(u" 39000 "_s, u" Y.s "_s)),
                  .shapeOffset = 500,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u" 0 dynamic tracks"_s, u" 1"_s + movedLine},
                  .output = world(trackObjFields(u" 40510 "_s, u"own.s"_s) +
                                  trackObjFields(u"40010"_s, u"X.s"_s) +
                                  trackObjFields(u" 39000 "_s, u" Y.s "_s))},
        WorldCase{
            .name = "AmbiguousShapeStays",
            .text = world(test::dyntrack(40001, 40000) + trackObjFields(u"39995"_s, u"own.s"_s)),
            .shapeOffset = 500,
            .allSections = true,
            .localPaths = ownPaths,
            .reservedShapes = reservedShapes,
            .log = {u" 1 dynamic tracks"_s,
                    u"own.s left as it is: SectionIdx 39995"_s + ambiguousEnd,
                    u" 0 track sections has been changed"_s},
            .output = world(test::dyntrack(40001, 40500) +
                            trackObjFields(u" 39995 "_s, u" own.s "_s))},
        WorldCase{
            .name = "AmbiguousShapeStaysDynamicOnly",
            .text = world(test::dyntrack(40001, 40000) + trackObjFields(u"39995"_s, u"own.s"_s)),
            .shapeOffset = 500,
            .localPaths = ownPaths,
            .reservedShapes = reservedShapes,
            .log = {u" 1 dynamic tracks"_s,
                    u"own.s left as it is: SectionIdx 39995"_s + ambiguousEnd},
            .output = world(test::dyntrack(40001, 40500) + trackObjFields(u"39995"_s, u"own.s"_s))},
        WorldCase{.name = "TransformToUnknownShapeOnOwnPath",
                  .text = world(trackObjFields(u" 40010 "_s, u" a.s "_s)),
                  .shapeOffset = 500,
                  .allSections = true,
                  .transforms = {{u"a.s"_s, u"c.s"_s}},
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u" 0 dynamic tracks"_s, u"Transforming a.s >> c.s"_s,
                          u" 0 track sections has been changed"_s, u" 1"_s + movedLine},
                  .output = world(trackObjFields(u" 40510 "_s, u" c.s "_s))},
        WorldCase{.name = "DeletionOnOwnPath",
                  .text = world(trackObjFields(u" 40010 "_s, u" x.s "_s) + house),
                  .shapeOffset = 500,
                  .allSections = true,
                  .transforms = {{u"x.s"_s, u" -delete-"_s}},
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u" 0 dynamic tracks"_s, u"Transforming x.s >>  -delete-"_s,
                          u" 1 track sections has been changed"_s},
                  .output = world(u"\t\n"_s + house)},
        // Paths that do not move take no shape along.
        WorldCase{.name = "OwnShapeStaysWithoutShapeOffset",
                  .text = world(trackObjFields(u" 40010 "_s, u" own.s "_s)),
                  .sectionOffset = 20,
                  .allSections = true,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u" 0 dynamic tracks"_s, u"Unknown shape own.s, id  40010"_s,
                          u" 0 track sections has been changed"_s}},
        WorldCase{.name = "BothPassesWithOwnNumbers",
                  .text = world(dyntrackFields({u" 40001 10 0"_s, u" 0 -0.25 100"_s, unused, unused,
                                                unused},
                                               u" 40000 "_s) +
                                trackObjFields(u" 100 "_s, u" X.s "_s) +
                                trackObjFields(u" 40000 "_s, u" own.s "_s)),
                  .sectionOffset = 10000,
                  .shapeOffset = 500,
                  .allSections = true,
                  .localSections = ownSections,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .log = {u"Dyntrack UiD 9"_s + leftLine, u" 1 dynamic tracks"_s,
                          u"X.s id:  100 ->  120"_s, u" 1 track sections has been changed"_s,
                          u" 1"_s + movedLine},
                  .output = world(dyntrackFields({u" 50001 10 0"_s, u" 0 -0.25 100"_s, unused,
                                                  unused, unused},
                                                 u" 40500 "_s) +
                                  trackObjFields(u" 120 "_s, u" X.s "_s) +
                                  trackObjFields(u" 40500 "_s, u" own.s "_s))}),
    caseName);

// A file cut off after `tail`, with an object before it that logs a line.
QString cutOff(const QString& tail) {
    // The bracket of Tr_Worldfile stays open, so nothing that follows the tail can supply a field
    // or a bracket that the tail lacks. The object in front is complete, with the id 7 and a name
    // outside the catalogue.
    return test::worldHeader +
           test::crlf(u"Tr_Worldfile (\n"_s + trackObjFields(u" 7 "_s, u" Y.s "_s) + tail);
}

// Left open, so that a case can add what it needs before the text breaks off. Four curves are one
// short of the five read for each Dyntrack, and there is no later object here from which the fifth
// could be taken.
const QString fourSections =
    u"\tDyntrack (\n\t\tSectionCurve ( 0 ) 1 1 0\n\t\tSectionCurve ( 1 ) 2 "
    u"1 0\n\t\tSectionCurve ( 0 ) 3 1 0\n\t\tSectionCurve ( 1 ) 4 1 0\n"_s;
// With the fifth curve the walk gets past the sections, so whatever the tail lacks is met while
// SectionIdx is being read.
const QString fiveSections = fourSections + u"\t\tSectionCurve ( 0 ) 5 1 0\n"_s;
// What the log holds when an object after the first one fails in the static pass: the dynamic pass
// has finished and counted no Dyntrack, and the object with Y.s has had its line.
const QStringList staticLogBefore = {u" 0 dynamic tracks"_s, u"Unknown shape Y.s, id  7"_s};

// Expects an empty log. The pass writes its count after its last object, so a failure comes before
// it, and the object with Y.s is not reached by a static pass at all.
WorldCase dynamicFailure(const char* name, const QString& tail) {
    return {.name = name, .text = cutOff(tail), .sectionOffset = 1, .outcome = Outcome::Failed};
}

// The offset of 1 makes the dynamic pass run first and succeed, as the tails hold no Dyntrack. The
// parameter alsoLogged takes lines that the failing object itself writes: in DeletionNeverCloses
// the transform is logged before the search for the closing bracket runs out of text.
WorldCase staticFailure(const char* name, const QString& tail, const QStringList& alsoLogged = {}) {
    return {.name = name,
            .text = cutOff(tail),
            .sectionOffset = 1,
            .allSections = true,
            .transforms = {{u"x.s"_s, u" -delete-"_s}},
            .outcome = Outcome::Failed,
            .log = staticLogBefore + alsoLogged};
}

// A failure gives neither output nor listed objects but keeps the log as far as it got. The tails
// stop one step later each time, at the keyword, the opening bracket and the closing bracket, so
// that each search comes up empty in some case. PlaceholderLinesBeforeTheFailure has a first
// Dyntrack whose section 0 lies outside the route's own numbers and is logged, and a second one
// that lacks its fifth section.
INSTANTIATE_TEST_SUITE_P(
    Failure, ConvertWorldFile,
    testing::Values(
        dynamicFailure("FewerThanFiveSectionCurves", fourSections + u"\t\tSectionIdx ( 1 )\n"_s),
        dynamicFailure("NoBracketAfterSectionCurve", u"\tDyntrack (\n\t\tSectionCurve ( 0"_s),
        dynamicFailure("NoDigitAfterSectionCurve", u"\tDyntrack (\n\t\tSectionCurve ( 0 ) x"_s),
        dynamicFailure("NoBlankAfterSectionIndex",
                       u"\tDyntrack(\n\t\tSectionCurve(0)1\n\t\tSectionCurve(1)2\n\t)\n)\n"_s),
        dynamicFailure("DyntrackWithoutSectionIdx", fiveSections + u"\t)\n)\n"_s),
        dynamicFailure("DyntrackSectionIdxWithoutOpen", fiveSections + u"\t\tSectionIdx 1"_s),
        dynamicFailure("DyntrackSectionIdxWithoutClose", fiveSections + u"\t\tSectionIdx ( 1"_s),
        // The lines of the objects before the one that fails stay, as the lines of the static
        // pass do; nothing is listed.
        WorldCase{.name = "PlaceholderLinesBeforeTheFailure",
                  .text = cutOff(dyntrackFields({u" 0 1 0"_s, unused, unused, unused, unused},
                                                u" 40000 "_s) +
                                 fourSections + u"\t\tSectionIdx ( 1 )\n"_s),
                  .sectionOffset = 1,
                  .localSections = ownSections,
                  .listObjects = true,
                  .outcome = Outcome::Failed,
                  .log = {u"Dyntrack UiD 9"_s + leftLine}},
        staticFailure("TrackObjWithoutSectionIdx", u"\tTrackObj (\n\t\tFileName ( a.s )\n"_s),
        staticFailure("TrackObjSectionIdxWithoutOpen", u"\tTrackObj (\n\t\tSectionIdx 5"_s),
        staticFailure("TrackObjSectionIdxWithoutClose", u"\tTrackObj (\n\t\tSectionIdx ( 5"_s),
        staticFailure("TrackObjWithoutFileName", u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t)\n"_s),
        staticFailure("TrackObjFileNameWithoutOpen",
                      u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t\tFileName a.s"_s),
        staticFailure("TrackObjFileNameWithoutClose",
                      u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t\tFileName ( a.s"_s),
        staticFailure("DeletionNeverCloses",
                      u"\tTrackObj (\n\t\tSectionIdx ( 5 )\n\t\tFileName ( x.s )\n\t\tPosition ( "
                      u"1 2 3 )\n"_s,
                      {u"Transforming x.s >>  -delete-"_s})),
    caseName);

// Carries the whole range of the route's sections with the offset, not the numbers found in one
// object. It is expected for a moved Dyntrack and likewise for a static shape that moved with its
// path.
const std::optional<IndexShift> ownSectionsMove = IndexShift{ownSections, 10000};

// With the defaults the object is listed but keeps its numbers, as an unknown shape, an ambiguous
// one or an object that no pass touches does.
WorldTrackObject listed(qint64 uid, std::optional<IndexShift> sections = std::nullopt,
                        std::optional<std::pair<double, double>> shape = std::nullopt) {
    return {uid, {sections, shape}};
}

// Each object of the file, of whichever kind, with its own renumbering; deleted objects and
// objects without a UiD of their own are not there.
const QString everyKind = world(
    trackObjWithUid(uidLine(1), u" 100 "_s, u" X.s "_s) +
    dyntrackWithUid(uidLine(2), {u" 40001 10 0"_s, u" 0 -0.25 100"_s, unused, unused, unused},
                    u" 40000 "_s) +
    trackObjWithUid(uidLine(3), u" 40010 "_s, u" own.s "_s) +
    trackObjWithUid(uidLine(4), u" 7 "_s, u" Y.s "_s) +
    trackObjWithUid(uidLine(5), u" 40020 "_s, u" gone.s "_s) +
    dyntrackWithUid(uidLine(6), {u" 40003 10 0"_s, unused, unused, unused, unused}, u" 0 "_s) +
    trackObjWithUid(u""_s, u" 72 "_s, u" A1tPnt10dLft.s "_s) +
    trackObjWithUid(uidLine(7), u" 39995 "_s, u" own.s "_s) + house);

// An own shape on path 40010, a catalogue shape with the wrong id 100, and a Dyntrack whose UiD is
// 9. Several cases convert this one text, so their lists differ through the settings alone.
const QString ownAndOthers =
    world(trackObjWithUid(uidLine(1), u" 40010 "_s, u" own.s "_s) +
          trackObjWithUid(uidLine(3), u" 100 "_s, u" X.s "_s) + test::dyntrack(40001, 40000));

// The list follows the file, though the log puts the lines of the dynamic pass first. Deleted
// objects are missing from it, but when no pass runs the object with gone.s is listed as well.
// UiDs 8.5 and 1e30 are dropped, being no whole number and too large for 64 bits, while 4294967296
// fits. In ListingStopsQuietlyAtABrokenObject the Dyntrack with UiD 3 lacks sections, which ends
// the listing of Dyntracks, yet the later track object 4 is still listed; object 5 has no FileName
// and is not.
INSTANTIATE_TEST_SUITE_P(
    ListedObjects, ConvertWorldFile,
    testing::Values(
        WorldCase{
            .name = "EveryKindInFileOrder",
            .text = everyKind,
            .sectionOffset = 10000,
            .shapeOffset = 500,
            .allSections = true,
            .transforms = {{u"gone.s"_s, u" -delete-"_s}},
            .localSections = ownSections,
            .localPaths = ownPaths,
            .reservedShapes = reservedShapes,
            .listObjects = true,
            .log = {u"Dyntrack UiD 2"_s + leftLine, u"Dyntrack UiD 6"_s + leftLine,
                    u" 2 dynamic tracks"_s, u"X.s id:  100 ->  120"_s,
                    u"Unknown shape Y.s, id  7"_s, u"Transforming gone.s >>  -delete-"_s,
                    u"own.s left as it is: SectionIdx 39995"_s + ambiguousEnd,
                    u" 2 track sections has been changed"_s, u" 1"_s + movedLine},
            .output = world(
                trackObjWithUid(uidLine(1), u" 120 "_s, u" X.s "_s) +
                dyntrackWithUid(uidLine(2),
                                {u" 50001 10 0"_s, u" 0 -0.25 100"_s, unused, unused, unused},
                                u" 40500 "_s) +
                trackObjWithUid(uidLine(3), u" 40510 "_s, u" own.s "_s) +
                trackObjWithUid(uidLine(4), u" 7 "_s, u" Y.s "_s) + u"\t\n"_s +
                dyntrackWithUid(uidLine(6), {u" 50003 10 0"_s, unused, unused, unused, unused},
                                u" 0 "_s) +
                trackObjWithUid(u""_s, u" 72 "_s, u" A1tPnt10dLft.s "_s) +
                trackObjWithUid(uidLine(7), u" 39995 "_s, u" own.s "_s) + house),
            .objects = {listed(1, std::nullopt, std::pair(100.0, 120.0)),
                        listed(2, ownSectionsMove, std::pair(40000.0, 40500.0)),
                        listed(3, ownSectionsMove, std::pair(40010.0, 40510.0)), listed(4),
                        listed(6, ownSectionsMove), listed(7)}},
        // What a deletion closing before its fields leaves of the next object holds a dynamic
        // track object before that object's fields: the object is listed where the text that
        // the deletion left ends.
        WorldCase{.name = "ObjectInWhatADeletionLeftComesAfterWhatItHolds",
                  .text = world(u"\tTrackObj ( )\n\tTrackObj (\n"_s + uidLine(12) +
                                dyntrackWithUid(uidLine(13),
                                                {u" 300 1 0"_s, unused, unused, unused, unused},
                                                u" 7 "_s) +
                                u"\t\tFileName ( x.s )\n\t)\n"_s),
                  .sectionOffset = 20,
                  .allSections = true,
                  .transforms = {{u"x.s"_s, u" -delete-"_s}},
                  .listObjects = true,
                  .log = {u" 1 dynamic tracks"_s, u"Transforming x.s >>  -delete-"_s,
                          u"Unknown shape , id  0"_s, u" 1 track sections has been changed"_s},
                  .output = world(u"\t\n\tTrackObj (\n"_s + uidLine(12) +
                                  dyntrackWithUid(uidLine(13),
                                                  {u" 320 1 0"_s, unused, unused, unused, unused},
                                                  u" 0 "_s) +
                                  u"\t\tFileName (  )\n\t)\n"_s),
                  .objects = {listed(13, IndexShift{{-std::numeric_limits<double>::infinity(),
                                                     std::numeric_limits<double>::infinity()},
                                                    20}),
                              listed(12)}},
        // No pass runs, and listing changes nothing.
        WorldCase{.name = "OffsetsZeroDynamicOnly",
                  .text = everyKind,
                  .transforms = {{u"gone.s"_s, u" -delete-"_s}},
                  .localSections = ownSections,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .listObjects = true,
                  .objects = {listed(1), listed(2), listed(3), listed(4), listed(5), listed(6),
                              listed(7)}},
        WorldCase{
            .name = "OffsetsZero",
            .text = ownAndOthers,
            .allSections = true,
            .localSections = ownSections,
            .localPaths = ownPaths,
            .reservedShapes = reservedShapes,
            .listObjects = true,
            .log = {u"Unknown shape own.s, id  40010"_s, u"X.s id:  100 ->  120"_s,
                    u" 1 track sections has been changed"_s},
            .output = world(trackObjWithUid(uidLine(1), u" 40010 "_s, u" own.s "_s) +
                            trackObjWithUid(uidLine(3), u" 120 "_s, u" X.s "_s) +
                            test::dyntrack(40001, 40000)),
            .objects = {listed(1), listed(3, std::nullopt, std::pair(100.0, 120.0)), listed(9)}},
        // Without the route's sections a dynamic track's entries all move, whatever their
        // number.
        WorldCase{.name = "DynamicOnlyWithoutOwnNumbers",
                  .text = ownAndOthers,
                  .sectionOffset = 20,
                  .listObjects = true,
                  .log = {u" 1 dynamic tracks"_s},
                  .output = world(trackObjWithUid(uidLine(1), u" 40010 "_s, u" own.s "_s) +
                                  trackObjWithUid(uidLine(3), u" 100 "_s, u" X.s "_s) +
                                  test::dyntrack(40021, 40000)),
                  .objects = {listed(1), listed(3),
                              listed(9, IndexShift{{-std::numeric_limits<double>::infinity(),
                                                    std::numeric_limits<double>::infinity()},
                                                   20})}},
        WorldCase{.name = "DynamicOnlyWithOwnNumbers",
                  .text = ownAndOthers,
                  .sectionOffset = 10000,
                  .shapeOffset = 500,
                  .localSections = ownSections,
                  .localPaths = ownPaths,
                  .reservedShapes = reservedShapes,
                  .listObjects = true,
                  .log = {u" 1 dynamic tracks"_s, u" 1"_s + movedLine},
                  .output = world(trackObjWithUid(uidLine(1), u" 40510 "_s, u" own.s "_s) +
                                  trackObjWithUid(uidLine(3), u" 100 "_s, u" X.s "_s) +
                                  test::dyntrack(50001, 40500)),
                  .objects = {listed(1, ownSectionsMove, std::pair(40010.0, 40510.0)), listed(3),
                              listed(9, ownSectionsMove, std::pair(40000.0, 40500.0))}},
        // The track database names objects by whole numbers; the keyword's letter case does not
        // matter.
        WorldCase{
            .name = "UidsAsTheDatabaseNamesThem",
            .text = world(trackObjWithUid(u"\t\tUiD ( 8.5 )\n"_s, u" 1 "_s, u" a.s "_s) +
                          trackObjWithUid(u"\t\tUiD ( 1e30 )\n"_s, u" 2 "_s, u" a.s "_s) +
                          trackObjWithUid(u"\t\tuid ( -12 )\n"_s, u" 3 "_s, u" a.s "_s) +
                          dyntrackWithUid(u"\t\tUID (4294967296)\n"_s,
                                          {unused, unused, unused, unused, unused}, u" 4 "_s)),
            .listObjects = true,
            .objects = {listed(-12), listed(4294967296)}},
        // Listing alone makes no object fail: it stops where the walk stops.
        WorldCase{
            .name = "ListingStopsQuietlyAtABrokenObject",
            .text = world(trackObjWithUid(uidLine(1), u" 1 "_s, u" a.s "_s) +
                          dyntrackFields({unused, unused, unused, unused, unused}, u" 4 "_s) +
                          u"\tDyntrack (\n\t\tUiD ( 3 )\n\t\tSectionCurve ( 0 ) 5 1 0\n\t)\n"_s +
                          trackObjWithUid(uidLine(4), u" 2 "_s, u" a.s "_s) +
                          u"\tTrackObj (\n\t\tUiD ( 5 )\n\t\tSectionIdx ( 3 )\n\t)\n"_s),
            .listObjects = true,
            .objects = {listed(1), listed(9), listed(4)}}),
    caseName);

// A world file of tens of thousands of objects, built object by object together with the text
// and the log lines that each object must turn into.
struct GeneratedWorld {
    QString input;
    QString expected;
    QStringList log;
};

GeneratedWorld generateWorld(int objects, qint32 sectionOffset, qint32 shapeOffset) {
    std::mt19937 random(1776);
    // Gives 0 to n - 1. The standard fixes the sequence of std::mt19937 but not the results of its
    // distributions, so a plain remainder keeps the generated world the same on every platform.
    // One call more or less changes everything generated after it.
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const auto number = [](qint64 value) { return QString::number(value); };
    GeneratedWorld world;
    QString& in = world.input;
    QString& out = world.expected;
    in = out = test::worldHeader + u"Tr_Worldfile (\r\n"_s;
    qint64 dynamicTracks = 0;
    qint64 changes = 0;
    // Collected apart because the number of dynamic tracks, known after the last object, has to
    // stand in front of these lines.
    QStringList objectLog;

    for (int n = 0; n < objects; ++n) {
        // One object in ten is a Dyntrack, kinds 1 to 5 make about half of them track objects,
        // kind 6 is a Forest and 7 to 9 are Static.
        const int kind = pick(10);
        if (kind == 0) {
            ++dynamicTracks;
            const QString head =
                u"\tDyntrack (\r\n\t\tUiD ( "_s + number(n) + u" )\r\n\t\tTrackSections (\r\n"_s;
            in += head;
            out += head;
            for (int section = 0; section < 5; ++section) {
                const QString curve = u"\t\t\tTrackSection (\r\n\t\t\t\tSectionCurve ( "_s +
                                      number(section % 2) + u" )"_s;
                // About two slots in three are unused and keep 4294967295 whatever the offset is.
                // The others hold 40000 to 48999 and move, so with an offset of 12 the index 40000
                // must come out as 40012.
                const bool unusedSlot = pick(3) != 0;
                const qint64 index = unusedSlot ? 4294967295 : 40000 + pick(9000);
                // The input varies the gap before the index, down to none at all, while the
                // expected text has exactly one blank there. This makes the conversion find the
                // index without relying on its distance from the bracket.
                const QString gap = QStringList{u" "_s, u""_s, u"  "_s, u"\t"_s}[pick(4)];
                const QString after = u" -0.25 100\r\n\t\t\t)\r\n"_s;
                in += curve + gap + number(index) + after;
                out += curve + u" "_s + number(unusedSlot ? index : index + sectionOffset) + after;
            }
            // The path lies in 40000 to 42999 and moves by shapeOffset. It stands between single
            // blanks already, so here the digits alone differ between input and expected text.
            const qint64 path = 40000 + pick(3000);
            const QString tail = u" )\r\n\t\tElevation ( 0 )\r\n\t\tQDirection ( 0 5.19882e-43 0 "
                                 u"0.7 )\r\n\t\tVDbId ( 4294967294 )\r\n\t)\r\n"_s;
            in += u"\t\t)\r\n\t\tSectionIdx ( "_s + number(path) + tail;
            out += u"\t\t)\r\n\t\tSectionIdx ( "_s + number(path + shapeOffset) + tail;
        } else if (kind <= 5) {
            const int shape = pick(30);
            const qint32 catalogueId = 2000 + shape;
            // Half of the objects start with the id that belongs to their shape. The others get
            // 3000 to 3999, which no shape of the catalogue has, so a right id never comes about
            // by accident.
            qint64 id = pick(2) == 0 ? catalogueId : 3000 + pick(1000);
            QString name = u"t"_s + number(shape) + u".s"_s;
            // Where no case below replaces it, the upper-case name must still be found in the
            // catalogue, and it must be written back in capitals and not as the catalogue spells
            // it.
            if (pick(4) == 0)
                name = name.toUpper();
            QString newName = name;
            qint64 newId = id;
            bool removed = false;
            switch (pick(6)) {
            case 0: // the catalogue's shape, under its id or another
                // An object that already has the catalogue's id logs nothing and is not counted,
                // though its fields may still be spaced anew.
                if (id != catalogueId) {
                    objectLog.append(name + u" id:  "_s + number(id) + u" ->  "_s +
                                     number(catalogueId));
                    newId = catalogueId;
                    ++changes;
                }
                break;
            case 1:
                // No name of the catalogue begins with this letter, so the lookup finds nothing.
                // The id stays as it is, and the logged line is not a counted change.
                name = newName = u"u"_s + number(shape) + u".s"_s;
                objectLog.append(u"Unknown shape "_s + name + u", id  "_s + number(id));
                break;
            case 2: // replaced by t3.s
                name = pick(2) == 0 ? u"old.s"_s : u"OLD.S"_s;
                newName = u"t3.s"_s;
                objectLog.append(u"Transforming "_s + name + u" >> t3.s"_s);
                // The id can be 2003 already, when shape 3 was picked together with its catalogue
                // id. The line about the id is then missing, but the new name still makes a
                // change, and the object counts once either way.
                if (id != 2003)
                    objectLog.append(u"t3.s id:  "_s + number(id) + u" ->  2003"_s);
                newId = 2003;
                ++changes;
                break;
            case 3:
                name = u"del.s"_s;
                objectLog.append(u"Transforming del.s >>  -delete-"_s);
                removed = true;
                ++changes;
                break;
            case 4: // replaced by a shape the catalogue lacks
                name = u"lost.s"_s;
                newName = u"nowhere.s"_s;
                objectLog.append(u"Transforming lost.s >> nowhere.s"_s);
                // The new name is written although the catalogue lacks it, and the old id is kept
                // beside it. That alone is not counted as a change, but it shows in the output
                // because other objects cause the text to be written.
                objectLog.append(u"Unknown shape nowhere.s, id  "_s + number(id));
                break;
            default: // the same shape under its own id
                id = newId = catalogueId;
                break;
            }
            const QString keyword = pick(8) == 0 ? u"TRACKOBJ"_s : u"TrackObj"_s;
            const QString head = u" (\r\n\t\tUiD ( "_s + number(n) + u" )\r\n\t\tSectionIdx ("_s;
            const QString middle = u")\r\n\t\tCollideFlags ( 39 )\r\n\t\tFileName ("_s;
            const QString tail = u")\r\n\t\tMatrix3x3 ( ( 1 0 0 ) ( 0 1 0 ) ( 0 0 1 ) "
                                 u")\r\n\t\tStaticFlags ( 00200180 )\r\n\t)"_s;
            // One decision for both fields: either id and name touch their brackets or both have a
            // blank on each side. The expected text has the blanks in both forms.
            const bool tight = pick(3) == 0;
            const auto value = [tight](const QString& text) {
                return tight ? text : u" "_s + text + u" "_s;
            };
            in += u"\t"_s + keyword + head + value(number(id)) + middle + value(name) + tail +
                  u"\r\n"_s;
            // What remains of a deleted object is the tab before its keyword and the line break
            // after its last bracket, as both lie outside the object.
            if (removed)
                out += u"\t\r\n"_s;
            else
                out += u"\t"_s + keyword + head + u" "_s + number(newId) + u" "_s + middle +
                       u" "_s + newName + u" "_s + tail + u"\r\n"_s;
        } else {
            // These must come through character by character. The float 5.19882e-43 would show if
            // numbers outside the handled fields were read and written again, and the FileName of
            // a Static must not be taken for that of a track object.
            const QString other =
                kind == 6
                    ? u"\tForest (\r\n\t\tUiD ( "_s + number(n) +
                          u" )\r\n\t\tTreeTexture ( tree.ace )\r\n\t\tScaleRange ( 5.19882e-43 "
                          u"1 )\r\n\t)\r\n"_s
                    : u"\tStatic (\r\n\t\tUiD ( "_s + number(n) +
                          u" )\r\n\t\tFileName ( house1.s )\r\n\t\tPosition ( 20 80 -310 "
                          u")\r\n\t)\r\n"_s;
            in += other;
            out += other;
        }
    }
    in += u")\r\n"_s;
    out += u")\r\n"_s;
    // The order is that of the passes: the count of dynamic tracks, the lines of the static
    // objects in file order, then the count of changes. The counts are passed as double and come
    // back from numberText with a leading blank, as in " 12 dynamic tracks".
    world.log = QStringList{numberText(double(dynamicTracks)) + u" dynamic tracks"_s} + objectLog;
    world.log.append(numberText(double(changes)) + u" track sections has been changed"_s);
    return world;
}

// Where two texts too long to print part, with a little of each from there; nothing when they
// are equal.
QString divergence(const QString& actual, const QString& expected) {
    if (actual == expected)
        return {};
    qsizetype at = 0;
    // Testing both lengths lets one text be the beginning of the other. The loop then ends at the
    // shorter length, and the shorter text shows as an empty quotation: for "ab" and "abc" the
    // result is at 2, "" instead of "c".
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return u"at "_s + QString::number(at) + u": \""_s + actual.mid(at, 60) + u"\" instead of \""_s +
           expected.mid(at, 60) + u"\""_s;
}

// The offsets 12 and 3 must be the ones the world was generated with, for the expected numbers are
// already moved by them. No own ranges are set, so apart from unused slots every section and path
// of a Dyntrack moves.
TEST(ConvertLargeWorldFile, GivesTheTextBuiltWithIt) {
    const GeneratedWorld world = generateWorld(40000, 12, 3);
    KeyedCollection<qint32> shapes;
    for (int i = 0; i < 30; ++i)
        shapes.add(u"t"_s + QString::number(i) + u".s"_s, 2000 + i);
    KeyedCollection<QString> transforms;
    transforms.add(u"old.s"_s, u"t3.s"_s);
    transforms.add(u"del.s"_s, u" -delete-"_s);
    transforms.add(u"lost.s"_s, u"nowhere.s"_s);

    const WorldConversion result = convertWorldFile(world.input, {.sectionOffset = 12,
                                                                  .shapeOffset = 3,
                                                                  .allSections = true,
                                                                  .shapes = &shapes,
                                                                  .transforms = &transforms});
    EXPECT_EQ(result.outcome, Outcome::Converted);
    EXPECT_EQ(result.logLines, world.log);
    // Stops the test when there is no output, since the next line reads the value.
    ASSERT_TRUE(result.output.has_value());
    EXPECT_EQ(divergence(*result.output, world.expected), QString());
}

// A second conversion that keeps no position from one step to the next: at every step the
// remaining text is cut off and joined anew. Slow, but plain enough to check by reading, so that
// the conversion that walks positions can be compared with it.
struct Literal {
    Outcome outcome = Outcome::Converted;
    QStringList log = {};
    std::optional<QString> output = std::nullopt;
};

// The UiD of the object at `p` in `r`, read in the text before `bound`.
std::optional<qint64> literalUid(const QString& r, qsizetype p, qsizetype bound) {
    // The search starts at the object's keyword and ends at bound, its first SectionCurve. A UiD
    // after that point belongs to a later object and must not be reported as this one's; in
    // LineWithoutUiD the house behind the Dyntrack has UiD 10, and the line still names none.
    const qsizetype k = indexOfText(r.first(bound), u"UiD", p);
    const qsizetype open = k < 0 ? -1 : r.indexOf(u'(', k);
    const qsizetype close = open < 0 ? -1 : r.indexOf(u')', open);
    if (close < 0)
        return std::nullopt;
    // The slice takes in the closing bracket, so it has at least one character even when the field
    // is empty.
    const double uid = readNumber(r.sliced(open + 1, close - open));
    // Accepts whole numbers that fit into qint64. The upper limit is 2 to the 63rd and is itself
    // excluded, as converting a double from there on would be undefined behaviour, while the lower
    // limit can be represented. Infinity passes the test for wholeness and is caught by the range,
    // and NaN fails the first comparison because it is unequal to itself.
    if (uid != std::floor(uid) || uid < -9223372036854775808.0 || uid >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(uid);
}

// Holds the text as two strings in both passes: o is finished output and r is what is still to be
// read. Each step moves a front piece of r to o, changed or not, so o + r is the whole text
// whenever an object is done. The text is taken by value because the first pass replaces it before
// the second one starts.
Literal convertLiterally(QString t, const WorldSettings& settings,
                         const KeyedCollection<qint32>& shapes,
                         const KeyedCollection<QString>& transforms) {
    const qint32 sectionOffset = settings.sectionOffset;
    const qint32 shapeOffset = settings.shapeOffset;
    const bool allSections = settings.allSections;
    // This name and ownPaths below hide the constants of the test cases, so inside this function
    // the ranges come from the settings and may be missing.
    const std::optional<NumberRange>& ownSections = settings.localSections;
    const std::optional<NumberRange>& ownPaths = settings.localPaths;
    Literal result;
    // Returns a copy with the log written so far. The output is set at the very end of the
    // function, so a failed result has none.
    const auto failed = [&result] {
        result.outcome = Outcome::Failed;
        return result;
    };
    qint64 dynamicTracks = 0;
    qint64 changes = 0;
    qint64 moved = 0;
    // One offset is enough to run the pass, and the other is then added as zero. The fields are
    // still rewritten with even spacing, and the count is logged even if no Dyntrack is found.
    if (sectionOffset != 0 || shapeOffset != 0) {
        QString r = t;
        QString o;
        // The keyword is searched anew in what remains after the last path index. An object whose
        // sections were used up as another's is therefore not visited itself.
        for (qsizetype p = indexOfText(r, u"Dyntrack"); p >= 0; p = indexOfText(r, u"Dyntrack")) {
            ++dynamicTracks;
            // Keeps the text as it was before this object is cut up, since p and firstCurve are
            // positions in it and no longer fit r after the first section.
            const QString object = r;
            qsizetype firstCurve = -1;
            bool left = false;
            // The first search begins at the keyword, so a SectionCurve standing in front of the
            // object is passed by. After the first cut r begins right behind the last index, and
            // the search starts at 0.
            qsizetype s = p;
            for (int section = 0; section < 5; ++section) {
                const qsizetype k = indexOfText(r, u"SectionCurve", s);
                const qsizetype c = k < 0 ? -1 : r.indexOf(u')', k);
                // A missing keyword, bracket or index ends as -1, and the checks carry it along so
                // that no search starts from a negative position.
                const qsizetype e = c < 0 ? -1 : sectionIndexEnd(r, c);
                if (e < 0)
                    return failed();
                if (section == 0)
                    firstCurve = k;
                const double old = readNumber(r.sliced(c + 1, e - c));
                // An unused slot is tested before the own range, although 4294967295 lies outside
                // it. It is written anew as the same number and does not mark the object as left,
                // so empty slots alone produce no line. Any other number outside the range, such
                // as the placeholder 0, stays as it is written.
                if (old != 4294967295.0 && ownSections && !ownSections->contains(old)) {
                    // Copies up to the end of the index, so the gap and the spelling of the number
                    // survive, as with "  0" or "1e400".
                    o += r.first(e);
                    left = true;
                } else {
                    // Copies up to the bracket and drops the old gap, because numberText brings
                    // the one blank itself: ")   40002" with an offset of 20 becomes ") 40022".
                    o += r.first(c + 1);
                    o += numberText(old == 4294967295.0 ? old : old + sectionOffset);
                }
                r = r.sliced(e);
                s = 0;
            }
            // Searched behind the fifth section, wherever that was found. An object that borrowed
            // a section from the next one thus takes the next one's path index too.
            const qsizetype k = indexOfText(r, u"SectionIdx");
            const qsizetype open = k < 0 ? -1 : r.indexOf(u'(', k);
            const qsizetype c = open < 0 ? -1 : r.indexOf(u')', open);
            if (c < 0)
                return failed();
            const double path = readNumber(r.sliced(open + 1, c - open));
            // Here the number of an unused slot gets no exemption of its own. Without own paths it
            // moves like any other, 4294967295 with an offset of 7 giving 4294967302; outside the
            // own paths it is kept.
            if (ownPaths && !ownPaths->contains(path)) {
                o += r.first(c);
                r = r.sliced(c);
                // A kept path index marks the object as left, except for the number of an unused
                // slot, which gets no line.
                left = left || path != 4294967295.0;
            } else {
                o += r.first(open + 1);
                o += numberText(path + shapeOffset);
                // The blank before the closing bracket is put at the front of the rest, so it
                // reaches o with the next piece, and "(40000)" comes out as "( 40007 )".
                r = u" "_s + r.sliced(c);
            }
            if (left) {
                // Uses the saved text with the positions that belong to it. The line is written
                // here, after the path index, so an object that fails before this point logs
                // nothing.
                const std::optional<qint64> uid = literalUid(object, p, firstCurve);
                result.log.append(
                    (uid ? u"Dyntrack UiD"_s + numberText(double(*uid)) : u"Dyntrack"_s) +
                    u" left as it is: outside the route's own sections"_s);
            }
        }
        result.log.append(numberText(double(dynamicTracks)) + u" dynamic tracks"_s);
        // Joins the text again, so the static pass meets the moved numbers. Keywords or brackets
        // that stood inside a replaced index are gone by then, as MovedRunTakesAnObjectAlong
        // expects.
        t = o + r;
    }
    // Shapes move with the route's paths just when the paths are known and do move. This also
    // makes the pass run with allSections off, when nothing but those shapes may change.
    const bool pathShapes = ownPaths && shapeOffset != 0;
    if (allSections || pathShapes) {
        QString r = t;
        QString o;
        // Searches r as it stands at the moment of the call, from its start, and hands the bracket
        // positions back through its arguments. They are valid until r is cut again, which is why
        // the pieces are taken out right after each call.
        const auto field = [&r](QStringView keyword, qsizetype& open, qsizetype& close) {
            const qsizetype k = indexOfText(r, keyword);
            open = k < 0 ? -1 : r.indexOf(u'(', k);
            close = open < 0 ? -1 : r.indexOf(u')', open);
            return close >= 0;
        };
        for (qsizetype p = indexOfText(r, u"TrackObj"); p >= 0; p = indexOfText(r, u"TrackObj")) {
            // Everything before the keyword is final. From here on r begins at the object, and a
            // deletion has nothing to take back from o.
            o += r.first(p);
            r = r.sliced(p);
            qsizetype open = 0;
            qsizetype close = 0;
            if (!field(u"SectionIdx", open, close))
                return failed();
            // Takes the text from the keyword up to and including the bracket of SectionIdx. The
            // id is kept apart in two forms, as raw text for writing it back untouched and as a
            // number for comparing it; an empty field reads as 0.
            const QString h = r.first(open + 1);
            const QString idText = r.sliced(open + 1, close - open - 1);
            const double oldId = readNumber(r.sliced(open + 1, close - open));
            // Puts a blank before the closing bracket in advance, as a rewritten field needs it.
            // When the id must stay as it was, write takes this blank off again.
            r = u" "_s + r.sliced(close);
            if (!field(u"FileName", open, close))
                return failed();
            // Begins with the blank put before the id's closing bracket and ends with one added
            // here. Both can be cut off in write, while a deletion joins the pieces with them
            // still in place, which gives the two blanks in "FileName (  )".
            const QString m = r.first(open + 1) + u" "_s;
            const QString nameText = r.sliced(open + 1, close - open - 1);
            const QString n = trimBlanks(nameText).toString();
            r = u" "_s + r.sliced(close);
            QString target = n;
            // The table is asked with the name stripped of blanks but not of tabs or line breaks.
            // Only a pass over all sections transforms, so with allSections off a name in the
            // table stays.
            if (allSections && transforms.contains(n)) {
                target = *transforms.item(n);
                result.log.append(u"Transforming "_s + n + u" >> "_s + target);
            }
            if (allSections && target == u" -delete-"_s) {
                // Joined without the id and the name, so brackets inside these two, as in " (5 "
                // and " (x.s ", do not upset the count below.
                const QString whole = h + m + r;
                // Finds a bracket in any event, because h ends with one. Counting starts behind it
                // at depth 1 and ends at the bracket that brings the depth to 0; running out of
                // text first is a failure.
                qsizetype i = whole.indexOf(u'(');
                for (int depth = 1; depth > 0;) {
                    if (++i >= whole.size())
                        return failed();
                    if (whole[i] == u'(')
                        ++depth;
                    else if (whole[i] == u')')
                        --depth;
                }
                // The object can close before its own fields were found, as in "TrackObj ( )"
                // followed by another object. The rest then still holds the emptied fields, and
                // the next round handles them with the id 0 and an empty name, which gives
                // "Unknown shape , id  0".
                r = whole.sliced(i + 1);
                ++changes;
                continue;
            }
            // Each field written anew, or as it stood without the blank put before its ")".
            const auto write = [&](std::optional<double> id, bool name) {
                o += h;
                if (id) {
                    // Gives one blank on each side: numberText brings the first and the start of m
                    // the second, while the end of m is cut because the name part adds what it
                    // needs.
                    o += numberText(*id) + m.chopped(1);
                } else {
                    // Restores the field as it stood: the raw text, then m without its added
                    // blanks at both ends.
                    o += idText + m.sliced(1).chopped(1);
                }
                if (name) {
                    o += u" "_s + target;
                } else {
                    o += nameText;
                    // Takes off the blank put before the name's closing bracket, so "(own.s)" does
                    // not turn into "(own.s )".
                    r = r.sliced(1);
                }
            };
            // Looks up the name after the transform, and -1 stands for a shape that the catalogue
            // lacks.
            const qint32 newId = shapes.item(target).value_or(-1);
            // A shape of the catalogue does not come in here, so it gets its catalogue id even if
            // its old id lies on one of the route's paths. A deleted object has left the loop
            // round before this.
            if (pathShapes && newId == -1 && ownPaths->contains(oldId)) {
                // With the reserved limit at 40000, the id 39995 is logged and kept, while 40010
                // goes on to be moved.
                if (oldId < settings.reservedShapes) {
                    result.log.append(target + u" left as it is: SectionIdx"_s + numberText(oldId) +
                                      u" may be a path of the route or a shape of the global "
                                      u"database"_s);
                    // The number stays the same either way, but a pass over all sections still
                    // writes both fields with even spacing, where a dynamic-only pass leaves them
                    // as they were.
                    write(allSections ? std::optional(oldId) : std::nullopt, allSections);
                } else {
                    // Counted apart from changes: a moved shape is enough to cause an output but
                    // does not raise the number of changed track sections, even if its name was
                    // transformed.
                    ++moved;
                    write(oldId + shapeOffset, allSections);
                }
                continue;
            }
            // Without allSections any other track object is put back character by character, so
            // its presence cannot be seen in the output.
            if (!allSections) {
                write(std::nullopt, false);
                continue;
            }
            double id = oldId;
            // An unknown shape keeps its id and is not counted. A differing id and a new name
            // count together as one change, and the name is compared with its letter case, so a
            // transform from a.s to A.s counts too.
            if (newId == -1) {
                result.log.append(u"Unknown shape "_s + target + u", id "_s + numberText(oldId));
            } else if (newId != oldId) {
                result.log.append(target + u" id: "_s + numberText(oldId) + u" -> "_s +
                                  numberText(newId));
                id = newId;
                ++changes;
            } else if (target != n) {
                ++changes;
            }
            // Written in all three events, so uneven spacing disappears here as well; whether this
            // text is given out is decided at the end.
            write(id, true);
        }
        // The count of changes is logged even at zero, and the line about moved shapes follows it
        // and appears only if there are some.
        if (allSections)
            result.log.append(numberText(double(changes)) + u" track sections has been changed"_s);
        if (moved != 0)
            result.log.append(numberText(double(moved)) +
                              u" static track objects moved with the route's own paths"_s);
        t = o + r;
    }
    // Decides by the counts and not by comparing texts. A walked Dyntrack causes an output even if
    // its numbers stayed, while spacing evened out in the static pass alone causes none.
    if (dynamicTracks != 0 || changes != 0 || moved != 0)
        result.output = t;
    return result;
}

// Objects whole and broken, stray brackets and keywords.
const QStringList& scrambledPieces() {
    // Built at the first call and shared afterwards. The pieces that break off in the middle make
    // objects find their fields and brackets in later pieces. Pieces are picked by a remainder of
    // the list's length, so adding one changes all the worlds that a seed gives.
    static const QStringList pieces = {
        trackObjFields(u" 100 "_s, u" X.s "_s),
        trackObjFields(u"5"_s, u"x.s"_s),
        trackObjFields(u" (5 "_s, u" (x.s "_s),
        trackObjFields(u" 50 "_s, u"  a.s"_s),
        trackObjFields(u" 7 "_s, u" Y.s "_s),
        deletable,
        sections300,
        dyntrackFields({u"40001 1 0"_s, u" 7 1 0"_s, unused, unused}, u"9"_s),
        house,
        u"\tTrackObj ( )\r\n"_s,
        u"\tTrackObj (\r\n\t\tSectionIdx ( 5 ) )\r\n"_s,
        u"\ttrackobj (\r\n"_s,
        u"\tStray (\r\n"_s,
        u"\t)\r\n"_s,
        u" ( "_s,
        u" ) "_s,
        u"SectionIdx ( 3 )"_s,
        u"sectionidx("_s,
        u"FILENAME ( x.s )"_s,
        u"FileName ( X.s )\r\n"_s,
        u"SectionCurve ( 0 ) 301 "_s,
        u"Dyntrack ( "_s,
        // Moved runs with brackets and letters in them, which the static pass would see
        // differently before and after the move.
        dyntrackFields({u" (40001 1 0"_s, u" a7 1 0"_s, unused, unused, unused}, u" F5 "_s),
        dyntrackFields({u" 300 1 0"_s, unused, unused, unused, unused}, u""_s),
    };
    return pieces;
}

// The same with the pieces that the route's own numbers in scrambledOwnNumbers tell apart:
// placeholders, shapes on the route's paths, UiDs where they belong and where they do not.
const QStringList& ownNumberPieces() {
    // Chosen for the ranges in ownNumberSettings: sections 300 and 301 lie inside, 0 and 40001
    // outside. Among the paths 4 to 8 with 6 as the limit of the reserved shapes, own.s with the
    // id 5 is ambiguous, while the ids 6 and 7 of shapes that the catalogue lacks move by 3 to 9
    // and 10.
    static const QStringList pieces =
        scrambledPieces() +
        QStringList{
            dyntrackWithUid(uidLine(31),
                            {u" 0 1 0"_s, u" -2147483648 1 0"_s, u" 300 1 0"_s, unused, unused},
                            u"-2147483648"_s),
            dyntrackWithUid(u""_s, {u" 301 1 0"_s, unused, unused, unused, unused}, u" 0 "_s),
            dyntrackWithUid(u"\t\tUiD ( 4.5 )\n"_s, {u"\t40001 1 0"_s, unused, unused, unused},
                            u" 5 "_s),
            trackObjWithUid(uidLine(32), u" 7 "_s, u" own.s "_s),
            trackObjWithUid(uidLine(33), u"5"_s, u"own.s"_s),
            trackObjWithUid(u""_s, u" 6 "_s, u" Y.s "_s),
            trackObjWithUid(uidLine(34), u" 7 "_s, u" a.s "_s),
            trackObjWithUid(uidLine(35), u" 4 "_s, u" x.s "_s),
            u"\tUiD ( 77 )\r\n"_s,
            u"uid("_s,
            u"UiD ( (8 )"_s,
            // A whole object inside a section index, which reads 0: moved, the object is gone
            // from the text the static pass walks; left as a placeholder, it is still there.
            dyntrackFields({u"TrackObj(UiD(41)SectionIdx(7)FileName(q.s))7 1 0"_s, unused, unused,
                            unused, unused},
                           u" 5 "_s),
        };
    return pieces;
}

// Pieces in any order.
QString scrambledWorld(std::mt19937& random, const QStringList& pieces = scrambledPieces()) {
    QString text = test::worldHeader + u"Tr_Worldfile (\r\n"_s;
    // One to twelve pieces, with repetition. The worlds stay short, so a failing one can be read
    // in the trace.
    const int count = 1 + int(random() % 12);
    for (int i = 0; i < count; ++i)
        text += pieces[random() % pieces.size()];
    return text + u")\r\n"_s;
}

// Three results are compared pairwise through the model, and failures count as well: a broken
// world must fail in each of them with the same lines before it.
TEST(ConvertScrambledWorldFile, AgreesWithCuttingTheTextAtEveryStep) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    const KeyedCollection<QString> transforms = transformTable(
        {{u"x.s"_s, u" -delete-"_s}, {u"(x.s"_s, u" -delete-"_s}, {u"a.s"_s, u"b.s"_s}});
    std::mt19937 random(31);
    for (int round = 0; round < 4000; ++round) {
        const QString text = scrambledWorld(random);
        // The periods 2, 3 and 4 mix the passes. When allSections is off the round is a multiple
        // of 4 and so even, which means a section offset of 20; at least one pass therefore runs
        // in every round.
        const qint32 sectionOffset = round % 2 == 0 ? 20 : 0;
        const qint32 shapeOffset = round % 3 == 0 ? 3 : 0;
        const bool allSections = round % 4 != 0;
        const WorldSettings settings{.sectionOffset = sectionOffset,
                                     .shapeOffset = shapeOffset,
                                     .allSections = allSections,
                                     .shapes = &shapes,
                                     .transforms = &transforms};
        const WorldConversion result = convertWorldFile(text, settings);
        const Literal literal = convertLiterally(text, settings, shapes, transforms);
        // The worlds come from one generator running through the rounds, so a round cannot be made
        // alone from its number. The trace prints the text itself.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(result.outcome, literal.outcome);
        EXPECT_EQ(result.logLines, literal.log);
        EXPECT_EQ(result.output, literal.output);

        const WorldConversion byCopies =
            convertWorldFileByCopies(text, {.sectionOffset = sectionOffset,
                                            .shapeOffset = shapeOffset,
                                            .allSections = allSections,
                                            .shapes = &shapes,
                                            .transforms = &transforms});
        EXPECT_EQ(byCopies.outcome, literal.outcome);
        EXPECT_EQ(byCopies.logLines, literal.log);
        EXPECT_EQ(byCopies.output, literal.output);
    }
}

// The settings of a pass over a route with numbers of its own, by round: the scrambled pieces'
// values lie inside and outside each range, and some of the shapes on the paths below the
// reserved ones.
WorldSettings ownNumberSettings(int round, const KeyedCollection<qint32>& shapes,
                                const KeyedCollection<QString>& transforms) {
    // The negative offset brings numbers below zero, as 300 becomes -9701, and the zero leaves
    // rounds in which the shape offset alone can start the dynamic pass.
    static const qint32 sectionOffsets[] = {20, 0, -10001};
    // The settings change with the periods 3, 4, 5, 7 and 11, which have no common factor. Their
    // combination would repeat after 4620 rounds, more than the 4000 that are run, so no two
    // rounds share the same set of remainders.
    return {.sectionOffset = sectionOffsets[round % 3],
            .shapeOffset = round % 4 < 2 ? 3 : 0,
            .allSections = round % 5 >= 2,
            .shapes = &shapes,
            .transforms = &transforms,
            .localSections = round % 7 != 0 ? std::optional(NumberRange{300, 40000}) : std::nullopt,
            .localPaths = round % 11 != 0 ? std::optional(NumberRange{4, 8}) : std::nullopt,
            .reservedShapes = 6,
            .listObjects = true};
}

// With the route's own numbers, both walks still agree with cutting the text, and with each
// other on the objects they list; listing changes neither the log nor the output.
TEST(ConvertScrambledWorldFile, OwnNumbersAgreeWithCuttingTheText) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    const KeyedCollection<QString> transforms = transformTable(
        {{u"x.s"_s, u" -delete-"_s}, {u"(x.s"_s, u" -delete-"_s}, {u"a.s"_s, u"b.s"_s}});
    std::mt19937 random(47);
    for (int round = 0; round < 4000; ++round) {
        const QString text = scrambledWorld(random, ownNumberPieces());
        const WorldSettings settings = ownNumberSettings(round, shapes, transforms);
        const Literal literal = convertLiterally(text, settings, shapes, transforms);
        const WorldConversion result = convertWorldFile(text, settings);
        SCOPED_TRACE(text.toStdString());
        SCOPED_TRACE(round);
        EXPECT_EQ(result.outcome, literal.outcome);
        EXPECT_EQ(result.logLines, literal.log);
        EXPECT_EQ(result.output, literal.output);
        // The model keeps no list of objects, so this is checked on its own: a failure must not
        // hand out the objects walked before it.
        if (result.outcome != Outcome::Converted) {
            EXPECT_TRUE(result.objects.empty());
        }

        const WorldConversion byCopies = convertWorldFileByCopies(text, settings);
        EXPECT_EQ(byCopies.outcome, literal.outcome);
        EXPECT_EQ(byCopies.logLines, literal.log);
        EXPECT_EQ(byCopies.output, literal.output);
        // The two walks are the only check on each other's lists here, as the model gives none to
        // compare with.
        EXPECT_EQ(byCopies.objects, result.objects)
            << described(byCopies.objects) << "\ninstead of" << described(result.objects);

        // Runs the same round again with nothing but the listing switched off, so a difference in
        // log or output could come from the listing alone.
        WorldSettings unlisted = settings;
        unlisted.listObjects = false;
        const WorldConversion plain = convertWorldFile(text, unlisted);
        EXPECT_EQ(plain.logLines, result.logLines);
        EXPECT_EQ(plain.output, result.output);
        EXPECT_TRUE(plain.objects.empty());
    }
}

struct PartsCase {
    const char* name;
    // Made when the test runs: each text is megabytes long, and every process of the suite,
    // one per test, would otherwise make all of them as it starts.
    QString (*text)();
};

// Both tests of this fixture take the same large texts, first without and then with own ranges and
// listed objects.
class ConvertInParts : public testing::TestWithParam<PartsCase> {};

// A large file is walked in parts on several threads, each from the first object after a cut;
// the parts must give what one walk gives, also when an object reaches over a cut.
TEST_P(ConvertInParts, GivesWhatOneWalkGives) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    const KeyedCollection<QString> transforms =
        transformTable({{u"x.s"_s, u" -delete-"_s}, {u"a.s"_s, u"b.s"_s}});
    const QString text = GetParam().text();
    // Counts characters and not bytes: 2 << 20 is 2097152. A smaller text could be walked in one
    // piece whatever the number of threads, and the comparison would then show nothing.
    ASSERT_GT(text.size(), 2 << 20) << "too small to be walked in parts";
    // Two numbers of threads, one even and one odd, put the cuts at different places in the same
    // text.
    for (const unsigned threads : {2u, 7u}) {
        for (const bool allSections : {false, true}) {
            WorldSettings settings{.sectionOffset = 20,
                                   .shapeOffset = 3,
                                   .allSections = allSections,
                                   .shapes = &shapes,
                                   .transforms = &transforms};
            const WorldConversion whole = convertWorldFile(text, settings);
            // Nothing but the number of threads changes after the first run, so both runs share
            // all other settings.
            settings.threads = threads;
            const WorldConversion parts = convertWorldFile(text, settings);
            SCOPED_TRACE(threads);
            EXPECT_EQ(parts.outcome, whole.outcome);
            EXPECT_EQ(parts.logLines, whole.logLines);
            // Presence is compared first and the texts then through divergence, since printing two
            // unequal texts of this size in full would bury the place where they part.
            EXPECT_EQ(parts.output.has_value(), whole.output.has_value());
            if (parts.output && whole.output) {
                EXPECT_EQ(divergence(*parts.output, *whole.output), QString());
            }
        }
    }
}

// The same with the route's own numbers, which the generated objects lie on both sides of,
// and the objects listed; the walk that copies the text gives what both give.
TEST_P(ConvertInParts, GivesWhatOneWalkGivesWithOwnNumbers) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    const KeyedCollection<QString> transforms =
        transformTable({{u"x.s"_s, u" -delete-"_s}, {u"a.s"_s, u"b.s"_s}});
    const QString text = GetParam().text();
    for (const bool allSections : {false, true}) {
        // Generated sections run from 40000 to 48999 and paths from 40000 to 42999, so the upper
        // ends 44999 and 41499 fall inside them. This catalogue has none of the generated names,
        // so ids from 3500 on move with the paths, and lower ones, such as 2000 to 2029, are
        // ambiguous.
        WorldSettings settings{.sectionOffset = 20,
                               .shapeOffset = 3,
                               .allSections = allSections,
                               .shapes = &shapes,
                               .transforms = &transforms,
                               .localSections = NumberRange{300, 44999},
                               .localPaths = NumberRange{5, 41499},
                               .reservedShapes = 3500,
                               .listObjects = true};
        const WorldConversion whole = convertWorldFile(text, settings);
        const WorldConversion byCopies = convertWorldFileByCopies(text, settings);
        SCOPED_TRACE(allSections);
        EXPECT_EQ(byCopies.outcome, whole.outcome);
        EXPECT_EQ(byCopies.logLines, whole.logLines);
        EXPECT_EQ(byCopies.output, whole.output);
        EXPECT_EQ(byCopies.objects, whole.objects);
        for (const unsigned threads : {2u, 7u}) {
            settings.threads = threads;
            const WorldConversion parts = convertWorldFile(text, settings);
            SCOPED_TRACE(threads);
            EXPECT_EQ(parts.outcome, whole.outcome);
            EXPECT_EQ(parts.logLines, whole.logLines);
            EXPECT_EQ(parts.output.has_value(), whole.output.has_value());
            if (parts.output && whole.output) {
                EXPECT_EQ(divergence(*parts.output, *whole.output), QString());
            }
            EXPECT_EQ(parts.objects, whole.objects);
        }
    }
}

QString scrambledWorlds(unsigned seed, qsizetype size) {
    std::mt19937 random(seed);
    QString text;
    // Adds whole worlds, each with its own header, until the size is reached, so the text ends up
    // a little longer than asked for.
    while (text.size() < size)
        text += scrambledWorld(random);
    return text;
}

// Objects whose first field stands far behind them, past a cut, over objects of their own.
QString reachingOverCuts(const QString& stray) {
    QString text = world(trackObjFields(u" 7 "_s, u" a.s "_s));
    for (int i = 0; i < 3; ++i) {
        // Neither keyword has a field of its own here. Both searches must run over all the strays
        // to the sections, path index and name that follow them, far beyond a cut.
        text += u"\tTrackObj (\r\n\tDyntrack (\r\n"_s;
        for (int k = 0; k < 60000; ++k)
            text += stray;
        text += sections300 + trackObjFields(u" 100 "_s, u" X.s "_s);
    }
    return text;
}

// An object deleted before its fields, which stand far on, past another object that has none:
// that object is walked with the fields as the deletion leaves them, also by the part that
// begins at it.
QString cutsReachingOverCuts() {
    // The first object closes at once and finds its fields behind the second, which is empty too.
    // Deleting the first removes just "TrackObj ( )", and the second is then read with the emptied
    // id and name. A part that begins at the second object cannot know this from its own text.
    QString text = test::worldHeader + u"Tr_Worldfile (\r\n\tTrackObj ( )\r\n"_s;
    // Each stray line has 16 characters, 1760000 in all. Half of the final 3400000 is 1700000, so
    // a cut in the middle falls among the strays, and the next object after it is the second empty
    // one.
    for (int k = 0; k < 110000; ++k)
        text += u"\t\tStatic ( x )\r\n"_s;
    text += u"\tTrackObj ( )\r\n\t\tSectionIdx ( 1 )\r\n\t\tFileName ( x.s )\r\n"_s;
    while (text.size() < 3400000)
        text += sections300 + trackObjFields(u" 100 "_s, u" X.s "_s);
    return text + u")\r\n"_s;
}

// The lambdas capture nothing and so convert to the plain function pointer of PartsCase. The texts
// lie above the asserted size: 3 << 20 is 3145728 characters, and the Static strays alone make 3
// times 60000 times 16, which is 2880000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertInParts,
    testing::Values(PartsCase{"ManyObjects", [] { return generateWorld(40000, 12, 3).input; }},
                    PartsCase{"ScrambledObjects", [] { return scrambledWorlds(11, 3 << 20); }},
                    PartsCase{"ObjectsReachOverCuts",
                              [] {
                                  return reachingOverCuts(
                                      u"\t\tTrackObj ( Dyntrack ( Position ( 1 ) ) )\r\n"_s);
                              }},
                    PartsCase{"DeletionReachesOverCuts",
                              [] {
                                  return u"\tTrackObj ( SectionIdx ( 1 ) FileName ( x.s ) ( "_s +
                                         reachingOverCuts(u"\t\tStatic ( x )\r\n"_s) + u")"_s;
                              }},
                    PartsCase{"DeletionLeavesFieldsPastCuts", cutsReachingOverCuts}),
    [](const testing::TestParamInfo<PartsCase>& info) { return info.param.name; });

// What the check pass takes: the log as one text with its line breaks, the output as edits,
// the catalogue through an index built once; all as cutting the text at every step gives them.
TEST(EditWorldFile, GivesTheLogAndTextOfTheConversion) {
    const KeyedCollection<qint32> shapes = catalogueShapes();
    // Built from the same collection as the plain lookup and kept beside it for all rounds, since
    // the settings take its address too.
    const NameIndex shapeIndex = NameIndex::of(shapes);
    const KeyedCollection<QString> transforms =
        transformTable({{u"x.s"_s, u" -delete-"_s}, {u"a.s"_s, u"b.s"_s}});
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const QString text = scrambledWorld(random);
        // In some rounds no pass runs, for example in round 5, where both offsets are zero and
        // allSections is off. The edit must then report no change and an empty log.
        const WorldSettings settings{.sectionOffset = round % 2 == 0 ? 20 : 0,
                                     .shapeOffset = round % 3 == 0 ? -3 : 0,
                                     .allSections = round % 5 != 0,
                                     .shapes = &shapes,
                                     .transforms = &transforms,
                                     .shapeIndex = &shapeIndex};
        const Literal expected = convertLiterally(text, settings, shapes, transforms);
        const WorldEdit edit = editWorldFile(text, settings, u"\r\n");
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(edit.outcome, expected.outcome);
        QString log;
        std::vector<qsizetype> lineEnds;
        for (const QString& line : expected.log) {
            log += line;
            // The end of a line is its position before the line break, and the last line has a
            // break as well: two lines of 3 and 4 characters give the ends 3 and 9 in a log of 11.
            lineEnds.push_back(log.size());
            log += u"\r\n"_s;
        }
        EXPECT_EQ(edit.log, log);
        EXPECT_EQ(edit.lineEnds, lineEnds);
        EXPECT_EQ(edit.changed, expected.output.has_value());
        // Both sides are asked because the expectation before it does not stop the test, and a
        // missing expected text must not be read.
        if (edit.changed && expected.output) {
            QString pieces;
            edit.edits.forEachPiece(text, [&pieces](QStringView piece) {
                // The pieces must come in file order and none of them empty, so that writing them
                // one after another gives the converted text without joining it in memory first.
                EXPECT_FALSE(piece.isEmpty());
                pieces += piece;
            });
            EXPECT_EQ(pieces, *expected.output);
        }
    }
}

} // namespace
} // namespace velmar

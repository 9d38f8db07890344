// The global track database as the program reads it: blanks trimmed, then the build text, then
// the reserved counts and the shape entries.
//
// Input: byte 0 the form of the text (see fuzz_input.h), the rest the file's text.

#include "fuzz_input.h"

#include "catalogue/global_track_database.h"
#include "catalogue/text_rules.h"

using namespace velmar;
using namespace velmar::fuzz;

namespace {

bool sameBuild(const BuildText& a, const BuildText& b) {
    return a.failed == b.failed && a.text == b.text;
}

bool sameDatabase(const TrackDatabase& a, const TrackDatabase& b) {
    return a.reservedSections == b.reservedSections && a.reservedShapes == b.reservedShapes &&
           a.shapes == b.shapes && a.complete == b.complete;
}

void checkBuild(QStringView text, const BuildText& build) {
    if (!containsKeyword(text, u"Build"))
        FUZZ_CHECK(!build.failed && !build.text);
    if (build.failed)
        FUZZ_CHECK(!build.text);
    if (build.text)
        FUZZ_CHECK(build.text->isEmpty() || text.contains(*build.text));
}

void checkDatabase(const TrackDatabase& database) {
    // Each step needs the one before: no shapes without both counts, no completion without them.
    if (!database.reservedSections)
        FUZZ_CHECK(!database.reservedShapes);
    if (!database.reservedShapes)
        FUZZ_CHECK(database.shapes.isEmpty() && !database.complete);
    for (const ShapeEntry& shape : database.shapes) {
        FUZZ_CHECK(!shape.fileName.contains(u'"'));
        FUZZ_CHECK(!shape.fileName.startsWith(u' ') && !shape.fileName.endsWith(u' '));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    if (size == 0)
        return 0;
    const QString file = textOf(data[0], data + 1, size - 1);
    const QStringView text = trimBlanks(file);

    const BuildText build = readBuildText(text);
    checkBuild(text, build);
    const TrackDatabase database = readTrackDatabase(text);
    checkDatabase(database);

    FUZZ_CHECK(sameBuild(readBuildText(text), build));
    FUZZ_CHECK(sameDatabase(readTrackDatabase(text), database));

    // Keywords are found in any letter case and numbers read the same in either case
    // ("1E3", "&HFF"), so an upper-cased ASCII file gives the same counts and ids and the
    // same names upper-cased.
    if (isAscii(text)) {
        const QString upper = text.toString().toUpper();
        const BuildText upperBuild = readBuildText(upper);
        FUZZ_CHECK(upperBuild.failed == build.failed);
        FUZZ_CHECK(upperBuild.text.has_value() == build.text.has_value());
        if (build.text)
            FUZZ_CHECK(*upperBuild.text == build.text->toUpper());
        TrackDatabase expected = database;
        for (ShapeEntry& shape : expected.shapes)
            shape.fileName = shape.fileName.toUpper();
        FUZZ_CHECK(sameDatabase(readTrackDatabase(upper), expected));
    }
    return 0;
}

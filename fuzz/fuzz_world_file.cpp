// A world file converted: dynamic track moved by the offsets, static track given catalogue ids
// through the transform table.
//
// Input:
//   byte 0      bit 0 the form of the text (see fuzz_input.h), bit 1 "check all track
//               sections", bit 2 no catalogue and no transform table at all, bits 3 and 4 the
//               section and the shape offset forced to 0 (so that the case of both at 0, which
//               four random bytes hardly give, is common); bits 5 and 6 the route's own
//               sections and its own paths left out of the second conversion (below)
//   bytes 1-8   section and shape offset, signed 32-bit little endian
//   bytes 9-12  for each of the first four distinct names in FileName fields of the text:
//               bit 0 put it in the catalogue; bits 2-3 its transform: none, delete, the next
//               of these names, itself in lower case
//   bytes 13-16 the catalogue id of each of those names, the byte minus 1 (so -1 too)
//   the rest    the file's text
//
// Taking the names from the text lets the tables match objects from the first input on,
// instead of the fuzzer having to spell the same name twice.
//
// Each input is converted twice: as the fields say, and again with the route's own numbers and
// the objects listed. Those numbers come from bytes 13-16 as well, in steps of 200 so that
// they reach the numbers of real routes: the sections from 200 x byte 13 to 200 x (byte 13 +
// byte 14), the paths likewise from bytes 15 and 16, and the shapes reserved below the middle
// of the paths. Inputs made before these settings existed so convert with them too.

#include "fuzz_input.h"

#include "catalogue/keyed_collection.h"
#include "catalogue/text_rules.h"
#include "convert/world_file.h"
#include "support/copying_walk.h"

#include <algorithm>

using namespace velmar;
using namespace velmar::fuzz;
using namespace Qt::StringLiterals;
using Outcome = WorldConversion::Outcome;

namespace {

constexpr int tableNames = 4;

QStringList fileNamesIn(QStringView text) {
    QStringList names;
    qsizetype at = 0;
    while (names.size() < tableNames) {
        const qsizetype keyword = text.indexOf(u"FileName", at, Qt::CaseInsensitive);
        if (keyword < 0)
            break;
        const qsizetype open = text.indexOf(u'(', keyword);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u')', open);
        if (close < 0)
            break;
        const QString name = trimBlanks(text.sliced(open + 1, close - open - 1)).toString();
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
        at = close;
    }
    return names;
}

struct Tables {
    KeyedCollection<qint32> shapes;
    KeyedCollection<QString> transforms;
    bool changesCaseOnly = false;
};

void fillTables(Tables& tables, const QStringList& names, const std::uint8_t* how,
                const std::uint8_t* ids) {
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString& name = names[k];
        if ((how[k] & 1) != 0)
            tables.shapes.add(name, qint32(ids[k]) - 1);
        switch ((how[k] >> 2) & 3) {
        case 1:
            tables.transforms.add(name, u" -delete-"_s);
            break;
        case 2:
            tables.transforms.add(name, names[(k + 1) % names.size()]);
            break;
        case 3:
            tables.transforms.add(name, name.toLower());
            tables.changesCaseOnly = true;
            break;
        default:
            break;
        }
    }
}

bool same(const WorldConversion& a, const WorldConversion& b) {
    return a.outcome == b.outcome && a.logLines == b.logLines && a.output == b.output &&
           a.objects == b.objects;
}

// The route's own numbers, as the second conversion takes them.
void addOwnNumbers(WorldSettings& settings, std::uint8_t flags, const std::uint8_t* ids) {
    constexpr double step = 200;
    if ((flags & 32) == 0)
        settings.localSections = NumberRange{step * ids[0], step * (ids[0] + ids[1])};
    if ((flags & 64) == 0)
        settings.localPaths = NumberRange{step * ids[2], step * (ids[2] + ids[3])};
    settings.reservedShapes = qint32(step * ids[2] + step / 2 * ids[3]);
    settings.listObjects = true;
}

// The count at the start of a log line such as " 3 dynamic tracks".
double leadingCount(const QString& line) {
    return QStringView(line).trimmed().split(u' ').first().toDouble();
}

qsizetype occurrences(QStringView text, QStringView keyword) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(keyword, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(keyword, at + keyword.size(), Qt::CaseInsensitive))
        ++count;
    return count;
}

struct Run {
    WorldConversion result;
    bool changesCaseOnly = false;
};

Run convert(QStringView text, std::uint8_t flags, qint32 sectionOffset, qint32 shapeOffset,
            const std::uint8_t* how, const std::uint8_t* ids, bool ownNumbers) {
    Tables tables;
    fillTables(tables, fileNamesIn(text), how, ids);
    const bool withoutTables = (flags & 4) != 0;
    WorldSettings settings{.sectionOffset = sectionOffset,
                           .shapeOffset = shapeOffset,
                           .allSections = (flags & 2) != 0,
                           .shapes = withoutTables ? nullptr : &tables.shapes,
                           .transforms = withoutTables ? nullptr : &tables.transforms};
    if (ownNumbers)
        addOwnNumbers(settings, flags, ids);
    Run run{convertWorldFile(text, settings), tables.changesCaseOnly && !withoutTables};
    FUZZ_CHECK(same(convertWorldFile(text, settings), run.result));
    // The conversion from one text agrees with the two walks that copy it whole, also with the
    // catalogue's index built beforehand as the check pass builds it.
    FUZZ_CHECK(same(test::convertWorldFileByCopies(text, settings), run.result));
    if (!withoutTables) {
        const NameIndex index = NameIndex::of(tables.shapes);
        WorldSettings indexed = settings;
        indexed.shapeIndex = &index;
        FUZZ_CHECK(same(convertWorldFile(text, indexed), run.result));
    }
    if (ownNumbers) {
        // Listing the objects changes nothing else.
        WorldSettings unlisted = settings;
        unlisted.listObjects = false;
        const WorldConversion plain = convertWorldFile(text, unlisted);
        FUZZ_CHECK(plain.outcome == run.result.outcome && plain.logLines == run.result.logLines &&
                   plain.output == run.result.output && plain.objects.empty());
    }
    return run;
}

// Each object is listed once at most, only with a conversion that went through, and each
// placeholder line stands for a dynamic track object of its own.
void checkOwnNumbers(QStringView text, const WorldConversion& result) {
    if (result.outcome != Outcome::Converted) {
        FUZZ_CHECK(result.objects.empty());
        return;
    }
    const qsizetype dyntracks = occurrences(text, u"Dyntrack");
    FUZZ_CHECK(qsizetype(result.objects.size()) <= dyntracks + occurrences(text, u"TrackObj"));
    qsizetype placeholderLines = 0;
    for (const QString& line : result.logLines) {
        if (line.endsWith(u" left as it is: outside the route's own sections"))
            ++placeholderLines;
    }
    FUZZ_CHECK(placeholderLines <= dyntracks);
}

void checkOutcome(QStringView text, const WorldConversion& result, bool moves, bool allSections) {
    const bool isText = containsKeyword(text, u"Tr_Worldfile");
    FUZZ_CHECK((result.outcome == Outcome::Binary) == !isText);
    if (result.outcome == Outcome::Binary) {
        FUZZ_CHECK(result.logLines.size() == 1 && !result.output);
        return;
    }
    if (!moves && !allSections) {
        FUZZ_CHECK(result.outcome == Outcome::Converted);
        FUZZ_CHECK(result.logLines.isEmpty() && !result.output);
        return;
    }
    if (result.outcome == Outcome::Failed) {
        FUZZ_CHECK(!result.output);
        return;
    }

    // The log counts what changed, and there is an output exactly when it counts something.
    double dynamicTracks = 0;
    double changes = 0;
    if (moves) {
        FUZZ_CHECK(!result.logLines.isEmpty() &&
                   result.logLines.first().endsWith(u" dynamic tracks"));
        dynamicTracks = leadingCount(result.logLines.first());
    }
    if (allSections) {
        FUZZ_CHECK(!result.logLines.isEmpty() &&
                   result.logLines.last().endsWith(u" track sections has been changed"));
        changes = leadingCount(result.logLines.last());
    }
    FUZZ_CHECK(result.output.has_value() == (dynamicTracks > 0 || changes > 0));
    // Each object is handled once at most, and the first one is always found; neither pass
    // writes letters that could spell a keyword.
    const qsizetype dyntracks = occurrences(text, u"Dyntrack");
    FUZZ_CHECK(dynamicTracks <= dyntracks && (dynamicTracks == 0) == (!moves || dyntracks == 0));
    FUZZ_CHECK(changes <= occurrences(text, u"TrackObj"));
    if (!result.output)
        return;

    // The text before the first object a pass handles is copied as it stands, so the output is
    // never shorter than that. Nothing longer holds: a pass may replace any run of text between
    // a bracket and the digits after it by a short number.
    qsizetype untouched = text.size();
    const auto before = [&](QStringView keyword) {
        const qsizetype at = text.indexOf(keyword, 0, Qt::CaseInsensitive);
        if (at >= 0)
            untouched = std::min(untouched, at);
    };
    if (moves)
        before(u"Dyntrack");
    if (allSections)
        before(u"TrackObj");
    FUZZ_CHECK(result.output->size() >= untouched);
    FUZZ_CHECK(result.output->startsWith(text.first(untouched)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    Fields fields(data, size);
    const std::uint8_t flags = fields.byte();
    qint32 sectionOffset = fields.int32();
    qint32 shapeOffset = fields.int32();
    if ((flags & 8) != 0)
        sectionOffset = 0;
    if ((flags & 16) != 0)
        shapeOffset = 0;
    std::uint8_t how[tableNames];
    std::uint8_t ids[tableNames];
    for (std::uint8_t& b : how)
        b = fields.byte();
    for (std::uint8_t& b : ids)
        b = fields.byte();
    const QString text = textOf(flags, fields.rest(), fields.restSize());

    const bool moves = sectionOffset != 0 || shapeOffset != 0;
    const bool allSections = (flags & 2) != 0;
    for (const bool ownNumbers : {false, true}) {
        const Run run = convert(text, flags, sectionOffset, shapeOffset, how, ids, ownNumbers);
        if (ownNumbers)
            checkOwnNumbers(text, run.result);
        else
            checkOutcome(text, run.result, moves, allSections);

        // Keywords, names in the tables and numbers all ignore letter case, so an upper-cased
        // ASCII file converts the same way, up to letter case. A transform that only changes
        // letter case is no change once the name is upper case already, so it is left out
        // here.
        if (isAscii(text) && !run.changesCaseOnly) {
            const QString upperText = text.toUpper();
            const Run upper =
                convert(upperText, flags, sectionOffset, shapeOffset, how, ids, ownNumbers);
            FUZZ_CHECK(upper.result.outcome == run.result.outcome);
            FUZZ_CHECK(upper.result.logLines.size() == run.result.logLines.size());
            for (qsizetype i = 0; i < run.result.logLines.size(); ++i)
                FUZZ_CHECK(upper.result.logLines[i].toUpper() == run.result.logLines[i].toUpper());
            FUZZ_CHECK(upper.result.output.has_value() == run.result.output.has_value());
            if (run.result.output)
                FUZZ_CHECK(upper.result.output->toUpper() == run.result.output->toUpper());
            FUZZ_CHECK(upper.result.objects == run.result.objects);
        }
    }
    return 0;
}

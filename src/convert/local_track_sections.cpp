#include "convert/local_track_sections.h"

#include "catalogue/text_rules.h"
#include "convert/section_index.h"

#include <algorithm>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

bool isSeparator(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The values of a path, split at runs of separators: a path written with tabs or double blanks
// must not produce empty values that would read as 0.
QList<QStringView> pathValues(QStringView inside) {
    QList<QStringView> values;
    qsizetype i = 0;
    while (i < inside.size()) {
        while (i < inside.size() && isSeparator(inside[i]))
            ++i;
        const qsizetype start = i;
        while (i < inside.size() && !isSeparator(inside[i]))
            ++i;
        if (i > start)
            values.append(inside.sliced(start, i - start));
    }
    return values;
}

// Inside a path a section index stands after a blank that the joining already wrote.
QStringView withoutLeadingBlank(const QString& number) {
    QStringView view = number;
    return view.startsWith(u' ') ? view.sliced(1) : view;
}

// The amount that moves the first number onto the reserved count, logged when it is not 0;
// nothing when it does not fit 32 bits.
std::optional<qint32> firstOffset(QStringView name, double first, qint32 reserved,
                                  QStringList& log) {
    const std::optional<qint32> offset = toInt32(double(reserved) - first);
    if (offset && *offset != 0)
        log.append(name.toString() + u" changed: "_s + numberText(first) + u" -> "_s +
                   numberText(reserved));
    return offset;
}

LocalConversion failure(QStringList logLines) {
    LocalConversion result;
    result.failed = true;
    result.logLines = std::move(logLines);
    return result;
}

// The lowest and highest of the numbers met so far.
void widen(std::optional<NumberRange>& range, double value) {
    if (!range)
        range = NumberRange{value, value};
    range->first = std::min(range->first, value);
    range->last = std::max(range->last, value);
}

// An index is a whole number of 32 bits, before and after it moves: a value past that range (or
// past any double, which reads as infinity) would be written as "inf" or as a rounded number
// that names no section, so the file is taken as unreadable instead.
bool isIndex(double value) {
    return toInt32(value).has_value();
}

} // namespace

std::optional<qint32> firstFreeNumber(double first, NumberRange own, qint32 reserved,
                                      QList<qint32> taken) {
    std::sort(taken.begin(), taken.end());
    // Where the lowest of the own numbers goes; the others keep their distances to it.
    double lowest = reserved;
    const double span = own.last - own.first;
    for (const qint32 number : std::as_const(taken)) {
        if (number > lowest + span)
            break;
        if (number >= lowest)
            lowest = double(number) + 1;
    }
    return toInt32(lowest + (first - own.first));
}

LocalConversion convertLocalTrackSections(QStringView text, qint32 reservedSections,
                                          qint32 reservedShapes) {
    QStringList log;
    QString out;
    // The output differs from the input only by a few characters per index.
    out.reserve(text.size() + text.size() / 16 + 64);

    // The start of the text not yet copied; everything before it is in `out` already.
    qsizetype pos = 0;

    qint32 sectionOffset = 0;
    bool firstSection = true;
    std::optional<NumberRange> sections;
    double firstSectionIndex = 0;
    for (qsizetype p = indexOfText(text, u"SectionCurve", pos); p >= 0;
         p = indexOfText(text, u"SectionCurve", pos)) {
        const qsizetype close = text.indexOf(u')', p);
        if (close < 0)
            return failure(log);
        out += text.sliced(pos, close + 1 - pos);
        const qsizetype end = sectionIndexEnd(text, close);
        if (end < 0)
            return failure(log);
        const double oldIndex = readNumber(text.sliced(close + 1, end - close));
        if (!isIndex(oldIndex))
            return failure(log);
        widen(sections, oldIndex);
        if (firstSection) {
            firstSectionIndex = oldIndex;
            firstSection = false;
            const std::optional<qint32> offset =
                firstOffset(u"SectionIdx", oldIndex, reservedSections, log);
            if (!offset)
                return failure(log);
            sectionOffset = *offset;
        }
        if (!isIndex(oldIndex + sectionOffset))
            return failure(log);
        out += numberText(oldIndex + sectionOffset);
        // The blank that ended the old index stays, so the rest of the entry keeps its layout.
        pos = end;
    }

    const qsizetype header = indexOfText(text, u"SectionIdx", pos);
    if (header < 0)
        return failure(log);
    const qsizetype countOpen = text.indexOf(u'(', header);
    if (countOpen < 0)
        return failure(log);
    const double pathCount = readNumber(
        text.sliced(countOpen + 1).first(qMin<qsizetype>(20, text.size() - countOpen - 1)));

    qint32 shapeOffset = 0;
    bool firstPath = true;
    std::optional<NumberRange> paths;
    double firstPathIndex = 0;
    for (qsizetype p = indexOfText(text, u"TrackPath", countOpen); p >= 0;
         p = indexOfText(text, u"TrackPath", pos)) {
        const qsizetype open = text.indexOf(u'(', p);
        if (open < 0)
            return failure(log);
        out += text.sliced(pos, open + 1 - pos);
        const qsizetype close = text.indexOf(u')', open);
        if (close < 0)
            return failure(log);
        const QList<QStringView> values = pathValues(text.sliced(open + 1, close - open - 1));
        if (values.size() < 2)
            return failure(log);
        const double shape = readNumber(values[0]);
        if (!isIndex(shape))
            return failure(log);
        widen(paths, shape);
        if (firstPath) {
            firstPathIndex = shape;
            firstPath = false;
            const std::optional<qint32> offset =
                firstOffset(u"ShapeIdx", shape, reservedShapes, log);
            if (!offset)
                return failure(log);
            shapeOffset = *offset;
        }
        if (!isIndex(shape + shapeOffset))
            return failure(log);
        out += numberText(shape + shapeOffset);
        out += u' ';
        out += values[1];
        for (qsizetype i = 2; i < values.size(); ++i) {
            const double section = readNumber(values[i]);
            if (!isIndex(section) || !isIndex(section + sectionOffset))
                return failure(log);
            out += u' ';
            out += withoutLeadingBlank(numberText(section + sectionOffset));
        }
        // The next copy starts at the ")", so the blank before it is written here.
        out += u' ';
        pos = close;
    }

    out += text.sliced(pos);
    log.append(u"Total of "_s + numberText(pathCount) + u" dynamic tracks"_s);

    LocalConversion result;
    result.sectionOffset = sectionOffset;
    result.shapeOffset = shapeOffset;
    result.logLines = std::move(log);
    result.sections = sections;
    result.paths = paths;
    result.firstSection = firstSectionIndex;
    result.firstPath = firstPathIndex;
    if (sectionOffset != 0 || shapeOffset != 0)
        result.output = std::move(out);
    return result;
}

} // namespace velmar

/*
 * Builds the lookup from source shape to target row by row, normalising each source into its key
 * first.
 */
#include "convert/transform_table.h"

#include "catalogue/text_rules.h"

namespace velmar {

using namespace Qt::StringLiterals;

TransformTable buildTransformTable(const TransformRows& rows) {
    TransformTable table;
    for (const TransformRow& row : rows) {
        if (row.source.isEmpty() || row.target.isEmpty())
            continue;
        // Sources "abc" and " ABC.s " give "abc.s" and "ABC.s", so the second is refused.
        if (!table.entries.add(transformKey(row.source), row.target)) {
            table.complete = false;
            return table;
        }
    }
    return table;
}

QString transformKey(QStringView source) {
    // Trimmed before the suffix is added, or "abc " would become "abc .s".
    QString key = trimBlanks(source).toString();
    if (!key.contains(u".s", Qt::CaseInsensitive))
        key += u".s"_s;
    return key;
}

} // namespace velmar

#include "convert/transform_table.h"

#include "catalogue/text_rules.h"

namespace velmar {

using namespace Qt::StringLiterals;

TransformTable buildTransformTable(const TransformRows& rows) {
    TransformTable table;
    for (const TransformRow& row : rows) {
        if (row.source.isEmpty() || row.target.isEmpty())
            continue;
        QString key = trimBlanks(row.source).toString();
        if (!key.contains(u".s", Qt::CaseInsensitive))
            key += u".s"_s;
        if (!table.entries.add(key, row.target)) {
            table.complete = false;
            return table;
        }
    }
    return table;
}

} // namespace velmar

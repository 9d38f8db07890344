/*
 * Puts names in an order that does not depend on how the list was arranged before.
 */
#include "catalogue/name_order.h"

#include <algorithm>

namespace velmar {

bool ntfsNameLess(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t ua = QChar::toUpper(a[i].unicode());
        const char32_t ub = QChar::toUpper(b[i].unicode());
        if (ua != ub)
            return ua < ub;
    }
    // A name that begins the other comes first: "Lok" before "LOK1".
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void sortNtfs(QStringList& names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return ntfsNameLess(a, b); });
}

} // namespace velmar

/*
 * Finds the end of a section index in two forward scans.
 */
#include "convert/section_index.h"

namespace velmar {

qsizetype sectionIndexEnd(QStringView text, qsizetype close) {
    qsizetype digit = close + 1;
    while (digit < text.size() && (text[digit] < u'0' || text[digit] > u'9'))
        ++digit;
    if (digit >= text.size())
        return -1;
    // Only u' ' ends the index; a tab or line end is passed over.
    return text.indexOf(u' ', digit + 1);
}

} // namespace velmar

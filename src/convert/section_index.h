#pragma once

#include <QStringView>

namespace velmar {

// A track section entry reads "SectionCurve ( 1 ) 40000 -0.25 100": after the ")" that ends the
// curve flag come a blank and the section's index. The index runs from the first character
// after the ")" up to the first blank after its first digit, so that a one-digit index, or one
// written right after the ")", is read whole and alone.
//
// `close` is the index of that ")" in `text`. Returns the index of the blank that ends the
// section index, or -1 when no digit or no blank follows.
qsizetype sectionIndexEnd(QStringView text, qsizetype close);

} // namespace velmar

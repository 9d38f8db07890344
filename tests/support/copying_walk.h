#pragma once

#include "convert/world_file.h"

#include <QStringView>

namespace velmar::test {

// The world-file conversion as two walks that each copy the whole text into a new one, the
// second walking the first one's output, with the remaining text a position in its input after
// a few characters of its own: a checker for editWorldFile, which gives the same results from
// one text, written apart from it with rules and log texts of its own. Beside the literal
// checker, which cuts the text anew at every step, it is quick enough for large files and lists
// the track objects too.
WorldConversion convertWorldFileByCopies(QStringView text, const WorldSettings& settings);

} // namespace velmar::test

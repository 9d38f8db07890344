#pragma once

#include <QString>

namespace velmar::test {

// A route's local track sections numbered below the reserved ranges of a global database that
// reserves 40000 sections and 40000 shapes, and the same file renumbered. Its own sections run
// from 38000 to 38999, so that the dynamic track of the tests' world files lies among them.
inline const QString localBefore = QStringLiteral(R"(TrackSections ( 38002
	TrackSection ( SectionCurve ( 0 ) 38000 10 0 )
	TrackSection ( SectionCurve ( 1 ) 38001 -0.25 100 )
	TrackSection ( SectionCurve ( 0 ) 38999 5 0 )
)
SectionIdx ( 1
	TrackPath ( 38000 2 38000 38001 )
)
)");

inline const QString localAfter = QStringLiteral(R"(TrackSections ( 38002
	TrackSection ( SectionCurve ( 0 ) 40000 10 0 )
	TrackSection ( SectionCurve ( 1 ) 40001 -0.25 100 )
	TrackSection ( SectionCurve ( 0 ) 40999 5 0 )
)
SectionIdx ( 1
	TrackPath ( 40000 2 40000 40001 )
)
)");

} // namespace velmar::test

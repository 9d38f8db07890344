/*
 * Writes the Hollow Creek route through a FixtureInstall, global database and route file first,
 * then local sections and world files. The dynamic track uses 38000 and 38001, both numbered in
 * localBefore.
 */
#include "support/hollow_creek.h"

#include "support/fixture.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

namespace velmar::test {

using namespace Qt::StringLiterals;

QString tailName(int i) {
    // Padded to two digits: 7 gives w-407.w. From 100 on the name just grows, to w-4100.w, and
    // stays unique.
    return u"w-4"_s + QString::number(i).rightJustified(2, u'0') + u".w"_s;
}

void writeHollowCreek(const FixtureInstall& install, int tail) {
    install.writeGlobal(40000, 40000, u"\tTrackShape ( 10 FileName ( A.s ) )\n"_s);
    install.addRoute(u"HC"_s, u"Hollow Creek"_s);
    install.writeText(u"routes/HC/tsection.dat"_s, localHeader + crlf(localBefore));
    install.writeText(u"routes/HC/world/w-1.w"_s, world(trackObj(5, u"A.s"_s) + dyntrack(38000)));
    install.writeText(u"routes/HC/world/w-2.w"_s, world(dyntrack(38001)));
    install.writeText(u"routes/HC/world/w-3.w"_s, world(trackObj(10, u"A.s"_s)));
    for (int i = 0; i < tail; ++i)
        install.writeText(u"routes/HC/world/"_s + tailName(i), world(dyntrack(38000)));
}

} // namespace velmar::test

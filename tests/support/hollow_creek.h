#pragma once

#include <QString>

namespace velmar::test {

class FixtureInstall;

// Route "Hollow Creek" in folder HC, under a global database that reserves 40000 sections and
// 40000 shapes and numbers shape A.s 10: a local tsection.dat to renumber, w-1.w and w-2.w with
// dynamic track (converted), w-3.w without (left alone), then `tail` more converted files named
// by tailName, so that a stop leaves files in flight on other threads.
void writeHollowCreek(const FixtureInstall& install, int tail = 0);
QString tailName(int i);

} // namespace velmar::test

/*
 * Runs the check pass and the route update over one shared work area and gathers what they report
 * into a single string. A check, an update and a restore each settle the work area through begin()
 * before anything else. An update then goes on with files already waiting, or runs a pass and
 * moves its result only if that pass did not fail. convertedFiles() runs such a session over a
 * separate copy to learn the bytes a pass produces.
 */
#include "support/session.h"

#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/tree.h"

#include <gtest/gtest.h>

namespace velmar::test {

using namespace Qt::StringLiterals;

namespace {

KeyedCollection<QString> routeTable() {
    KeyedCollection<QString> routes;
    routes.add(hollowCreek, u"HC"_s);
    routes.add(u"Other Line"_s, u"OTHER"_s);
    for (const int bytes : {252, 255})
        routes.add(u"Long "_s + QString::number(bytes), longFolder(bytes));
    return routes;
}

KeyedCollection<qint32> shapeCatalogue() {
    KeyedCollection<qint32> shapes;
    shapes.add(u"A.s"_s, 10);
    return shapes;
}

} // namespace

QString longFolder(int bytes) {
    return QString(bytes, u'L');
}

// Members are built in the order the header declares them, so the tables and area_ exist before
// pass_ and update_ are given them; keep that order.
Session::Session(FileSystem& fs, const QString& root, unsigned threads)
    : routes_(routeTable()), shapes_(shapeCatalogue()), area_(fs, InstallLayout(root)),
      pass_(fs, {InstallLayout(root), routes_, shapes_, 40000, 40000}, area_, threads),
      update_(fs, {InstallLayout(root), routes_, shapes_, 40000, 40000}, area_) {}

void Session::begin() {
    for (const QString& line : area_.settle().setAside)
        logLine(line);
}

PassResult Session::runPass(const QString& route) {
    PassInputs inputs;
    inputs.route = route;
    lastPass_ = pass_.run(inputs, *this);
    return lastPass_;
}

PassResult Session::check(const QString& route) {
    begin();
    return runPass(route);
}

std::optional<RouteUpdate::Outcome> Session::update(const QString& route) {
    begin();
    // Cleared first because the early return below sets no reason: after a failed pass reason() is
    // empty and lastPass() holds the failure.
    reason_.clear();
    // When an earlier update is to be finished, the && stops here and no pass runs, so lastPass_
    // keeps its older result.
    if (!update_.finishesCutShortUpdate(route) &&
        runPass(route).failure != PassResult::Failure::None)
        return std::nullopt;
    RouteUpdate::Result moved = update_.moveIntoRoute(route);
    for (const QString& note : std::as_const(moved.notes))
        logLine(note);
    // As the command does: the next pass reads the route again rather than trust what waits.
    if (moved.outcome == RouteUpdate::Outcome::Untrusted)
        pass_.forget();
    reason_ = std::move(moved.reason);
    return moved.outcome;
}

bool Session::restore(const QString& folder) {
    begin();
    RouteUpdate::Restored restored = update_.restoreBackup(folder);
    reason_ = std::move(restored.reason);
    return restored.done;
}

void Session::logLine(QStringView text) {
    told_ += text;
    told_ += logLineBreak;
}

// Adds no line break, unlike logLine(), so a line can be told in pieces.
void Session::append(QStringView text) {
    told_ += text;
}

std::map<QString, QByteArray> convertedFiles(const FixtureInstall& install) {
    FixtureInstall clean;
    clean.copyTree(install.path(u"global"_s), u"global"_s);
    clean.copyTree(install.path(u"routes"_s), u"routes"_s);
    LocalFileSystem fs;
    Session session(fs, clean.root());
    EXPECT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    std::map<QString, QByteArray> converted;
    for (const QString& name : filesIn(clean.path(u"Kelvane/tmp"_s)))
        converted[name] = clean.readBytes(u"Kelvane/tmp/"_s + name);
    return converted;
}

} // namespace velmar::test

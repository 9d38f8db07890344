// velmar-cli killed outright at random moments of a Check and Update of a route that an earlier
// Update left a backup of, and of a restore after it, with the rotation of the sets that each
// ends with: whatever moment it dies, every route file and every file of the work folder is
// whole, old or new, never a mix of both, and none is missing; a backup set holds whole route
// files of one Update or restore, and once what was cut short is finished, a restore undoes the
// newest Update that moved a file and keeps what it replaced as the set. Only temporaries, named
// "*.part", may be left over, and none in the route once a restore has run to its end.

#include "support/fixture.h"
#include "support/route_texts.h"
#include "support/world_texts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

constexpr int worldFiles = 300;
constexpr int objectsPerFile = 12;
constexpr int runs = 30;

// A route whose every world file has dynamic track, so that Check converts and Update moves them
// all.
void writeRoute(const test::FixtureInstall& sandbox, const QString& root, const QString& folder,
                const QString& name, int shift) {
    sandbox.writeText(root + u"/routes/"_s + folder + u'/' + folder + u".trk"_s,
                      test::routeHeader +
                          test::crlf(u"Tr_RouteFile (\n\tName ( \""_s + name + u"\" )\n)\n"_s));
    sandbox.writeText(root + u"/routes/"_s + folder + u"/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    for (int f = 0; f < worldFiles; ++f) {
        QString objects;
        for (int o = 0; o < objectsPerFile; ++o)
            objects += test::dyntrack(38000 + (f * objectsPerFile + o + shift) % 1000);
        sandbox.writeText(root + u"/routes/"_s + folder +
                              u"/world/w-%1+%2.w"_s.arg(-10000 - f).arg(14000 + f % 7),
                          test::world(objects));
    }
}

void writeInstallation(const test::FixtureInstall& sandbox, const QString& root) {
    sandbox.writeText(root + u"/global/tsection.dat"_s,
                      test::globalHeader +
                          test::crlf(u"_INFO ( Build 60 )\nTrackSections ( 40000\n)\n"
                                     u"TrackShapes ( 40000\n"
                                     u"\tTrackShape ( 10 FileName ( A.s ) )\n)\n"_s));
    sandbox.writeText(root + u"/routes/HC/HC.trk"_s,
                      test::routeHeader +
                          test::crlf(u"Tr_RouteFile (\n\tName ( \"Hollow Creek\" )\n)\n"_s));
    sandbox.writeText(root + u"/routes/HC/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore));
    for (int f = 0; f < worldFiles; ++f) {
        QString objects;
        for (int o = 0; o < objectsPerFile; ++o)
            objects += test::dyntrack(38000 + (f * objectsPerFile + o) % 1000);
        sandbox.writeText(root + u"/routes/HC/world/w-%1+%2.w"_s.arg(-10000 - f).arg(14000 + f % 7),
                          test::world(objects));
    }
}

// Every file under `root`, by its path relative to `root`.
std::map<QString, QByteArray> filesUnder(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[QDir(root).relativeFilePath(file.fileName())] = file.readAll();
    }
    return files;
}

// The installation `from` anew in the sandbox's folder `relative`: what a run left there goes.
void freshCopy(const test::FixtureInstall& sandbox, const QString& from, const QString& relative) {
    QDir(sandbox.path(relative)).removeRecursively();
    sandbox.copyTree(from, relative);
}

struct CliRun {
    bool killed = false;
    int exitCode = 0;
    qint64 elapsedMs = 0;
};

// Starts velmar-cli on `root` and kills it with SIGKILL after `delay`, unless it ends first.
CliRun runCli(const QString& root, const QStringList& actions, std::chrono::microseconds delay,
              const QString& route = u"Hollow Creek"_s) {
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    cli.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(VELMAR_CLI_PATH),
              QStringList{u"--msts-root"_s, root, u"--yes"_s, u"route"_s, route} + actions);
    CliRun run;
    if (!cli.waitForStarted()) {
        ADD_FAILURE() << "velmar-cli did not start: " << cli.errorString().toStdString();
        return run;
    }
    if (delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        cli.kill();
    }
    cli.waitForFinished(-1);
    run.elapsedMs = timer.elapsed();
    run.killed = cli.exitStatus() == QProcess::CrashExit;
    run.exitCode = cli.exitCode();
    return run;
}

constexpr std::chrono::microseconds never{-1};

// The backup that an earlier Update of Hollow Creek left, by such an Update of what the route
// held before: a set as Velmar writes it, with its list, which restore checks it against.
void writeEarlierBackup(const test::FixtureInstall& sandbox, const QString& root) {
    sandbox.writeText(root + u"/routes/HC/tsection.dat"_s,
                      test::localHeader + test::crlf(test::localBefore + u"\n"_s));
    for (int f = 0; f < worldFiles; ++f) {
        sandbox.writeText(root + u"/routes/HC/world/w-%1+%2.w"_s.arg(-10000 - f).arg(14000 + f % 7),
                          test::world(test::dyntrack(38000 + f)));
    }
    ASSERT_EQ(runCli(sandbox.path(root), {u"check"_s, u"update"_s}, never).exitCode, 0);
}

// Where the backup of the route file at `path` (relative to the root) is kept in the set `set`.
QString backupOf(const QString& set, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return u"Kelvane/"_s + set + (name == u"tsection.dat" ? u"/"_s : u"/World/"_s) + name;
}

// The route files that Update replaces: all but the .trk file of Hollow Creek.
bool replacedByUpdate(const QString& path) {
    return path.startsWith(u"routes/HC/"_s) && !path.endsWith(u".trk"_s);
}

// The three contents a route file of Hollow Creek may have: as the earlier Update found it, as
// the killed one found it (old), and as it converts it.
enum class Generation { Earlier, Old, Converted };

struct Generations {
    std::map<QString, QByteArray> old;       // the route as the runs begin, by path
    std::map<QString, QByteArray> earlier;   // Kelvane as the runs begin, the earlier set in it
    std::map<QString, QByteArray> converted; // by file name, as the work folder holds them

    const QByteArray& of(Generation generation, const QString& routePath) const {
        switch (generation) {
        case Generation::Earlier:
            return earlier.at(backupOf(u"backup/HC"_s, routePath));
        case Generation::Old:
            return old.at(routePath);
        case Generation::Converted:
            break;
        }
        return converted.at(QFileInfo(routePath).fileName());
    }
    std::optional<Generation> generationOf(const QString& routePath,
                                           const QByteArray& bytes) const {
        for (const Generation g : {Generation::Earlier, Generation::Old, Generation::Converted}) {
            if (bytes == of(g, routePath))
                return g;
        }
        return std::nullopt;
    }
};

// Every route file that Update replaces is whole, of one of the generations.
void expectRouteWhole(const std::map<QString, QByteArray>& now, const Generations& gens) {
    for (const auto& [path, bytes] : gens.old) {
        const auto found = now.find(path);
        ASSERT_NE(found, now.end()) << "missing: " << path.toStdString();
        if (replacedByUpdate(path)) {
            EXPECT_TRUE(gens.generationOf(path, found->second).has_value())
                << "not whole: " << path.toStdString();
        } else {
            EXPECT_EQ(found->second, bytes) << "changed: " << path.toStdString();
        }
    }
}

// Every route file that Update replaces holds `generation`.
void expectRouteIs(const std::map<QString, QByteArray>& now, const Generations& gens,
                   Generation generation, const char* what) {
    for (const auto& [path, bytes] : gens.old) {
        if (!replacedByUpdate(path))
            continue;
        const auto found = now.find(path);
        ASSERT_NE(found, now.end()) << "missing: " << path.toStdString();
        EXPECT_EQ(found->second, gens.of(generation, path)) << what << ": " << path.toStdString();
    }
}

// Every file of a backup set, of one being written or of one given up is a whole route file of
// one generation; the set that has the name holds all of one, and with `expected`, of that one.
void expectBackupWhole(const std::map<QString, QByteArray>& now, const Generations& gens,
                       std::optional<Generation> expected = std::nullopt) {
    std::map<QString, QString> routeFileOf;
    for (const auto& [path, bytes] : gens.old) {
        if (!replacedByUpdate(path))
            continue;
        for (const QString& set : {u"backup/HC"_s, u"backup-new/HC"_s, u"backup-old/HC"_s})
            routeFileOf[backupOf(set, path)] = path;
    }
    std::map<Generation, int> inTheSet;
    for (const auto& [path, bytes] : now) {
        if (!path.startsWith(u"Kelvane/backup"_s) || path.endsWith(u".part"_s) ||
            path.endsWith(u"/backup.list"_s))
            continue;
        const auto of = routeFileOf.find(path);
        ASSERT_NE(of, routeFileOf.end()) << "unexpected in the backup: " << path.toStdString();
        const std::optional<Generation> generation = gens.generationOf(of->second, bytes);
        EXPECT_TRUE(generation.has_value()) << "backup not whole: " << path.toStdString();
        if (generation && path.startsWith(u"Kelvane/backup/HC/"_s))
            ++inTheSet[*generation];
    }
    ASSERT_EQ(inTheSet.size(), 1u) << "the set mixes the files of several generations";
    EXPECT_EQ(inTheSet.begin()->second, worldFiles + 1) << "the set is not whole";
    if (expected) {
        EXPECT_EQ(int(inTheSet.begin()->first), int(*expected))
            << "the set is not that of the last Update or restore that moved a file";
    }
}

TEST(Kill, EveryFileStaysWholeWheneverTheProgramDies) {
    test::FixtureInstall sandbox;
    writeInstallation(sandbox, u"template"_s);
    writeEarlierBackup(sandbox, u"template"_s);
    if (HasFatalFailure())
        return;
    writeInstallation(sandbox, u"template"_s);
    const QString templ = sandbox.path(u"template"_s);
    Generations gens;
    for (const auto& [path, bytes] : filesUnder(templ))
        (path.startsWith(u"Kelvane/"_s) ? gens.earlier : gens.old)[path] = bytes;
    const std::map<QString, QByteArray>& old = gens.old;

    // The new content of every file, from runs that are not interrupted.
    const QString reference = sandbox.path(u"reference"_s);
    freshCopy(sandbox, templ, u"reference"_s);
    const CliRun checked = runCli(reference, {u"check"_s}, never);
    ASSERT_EQ(checked.exitCode, 0);
    for (const auto& [path, bytes] : filesUnder(reference + u"/Kelvane/tmp"_s))
        gens.converted[path] = bytes;
    const std::map<QString, QByteArray>& converted = gens.converted;
    ASSERT_EQ(converted.size(), std::size_t(worldFiles + 1)) << "every route file must change";
    freshCopy(sandbox, templ, u"reference"_s);
    const CliRun updated = runCli(reference, {u"check"_s, u"update"_s}, never);
    ASSERT_EQ(updated.exitCode, 0);
    std::map<QString, QByteArray> fresh = filesUnder(reference);
    for (const auto& [path, bytes] : old) {
        if (replacedByUpdate(path)) {
            ASSERT_EQ(fresh[path], converted.at(QFileInfo(path).fileName())) << path.toStdString();
            ASSERT_NE(fresh[path], bytes) << path.toStdString();
            ASSERT_EQ(fresh[backupOf(u"backup/HC"_s, path)], bytes) << path.toStdString();
        }
    }
    const CliRun restoredWhole = runCli(reference, {u"restore"_s, u"HC"_s}, never);
    ASSERT_EQ(restoredWhole.exitCode, 0);
    std::cout << "uninterrupted: check " << checked.elapsedMs << " ms, check and update "
              << updated.elapsedMs << " ms, restore " << restoredWhole.elapsedMs << " ms\n";
    fresh = filesUnder(reference);
    expectRouteIs(fresh, gens, Generation::Old, "not put back");
    expectBackupWhole(fresh, gens, Generation::Converted);
    if (HasFatalFailure())
        return;

    // VELMAR_KILL_SEED repeats the moments of an earlier run; every failure names the seed.
    bool seedGiven = false;
    const unsigned givenSeed = qEnvironmentVariable("VELMAR_KILL_SEED").toUInt(&seedGiven);
    const unsigned seed = seedGiven ? givenSeed : std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("kill moments drawn with seed " + std::to_string(seed) +
                 " (VELMAR_KILL_SEED=" + std::to_string(seed) + " draws them again)");
    std::cout << "kill moments drawn with seed " << seed << '\n';
    // Half the moments anywhere in a whole run, half late in it, where Update moves the files.
    const double whole = double(updated.elapsedMs) * 1000.0;
    const double checkOnly = double(checked.elapsedMs) * 1000.0;
    std::uniform_real_distribution<double> anywhere(0.0, whole);
    std::uniform_real_distribution<double> late(0.8 * checkOnly, 1.1 * whole);
    std::uniform_real_distribution<double> restoring(0.0, 1.1 * double(restoredWhole.elapsedMs) *
                                                              1000.0);

    int untouched = 0;
    int halfUpdated = 0;
    int updatedAll = 0;
    int restoresCutShort = 0;
    const QString root = sandbox.path(u"run"_s);
    for (int i = 0; i < runs; ++i) {
        freshCopy(sandbox, templ, u"run"_s);
        const auto delay =
            std::chrono::microseconds(qint64(i % 2 == 0 ? anywhere(random) : late(random)));
        const CliRun run = runCli(root, {u"check"_s, u"update"_s}, delay);
        SCOPED_TRACE("run " + std::to_string(i) + ", killed after " +
                     std::to_string(delay.count()) + " us" + (run.killed ? "" : " (had ended)"));

        std::map<QString, QByteArray> now = filesUnder(root);
        int newInRoute = 0;
        for (const auto& [path, bytes] : old) {
            const auto found = now.find(path);
            ASSERT_NE(found, now.end()) << "missing: " << path.toStdString();
            const auto target = converted.find(QFileInfo(path).fileName());
            const bool isOld = found->second == bytes;
            const bool isNew = path.startsWith(u"routes/HC/"_s) && target != converted.end() &&
                               found->second == target->second;
            EXPECT_TRUE(isOld || isNew) << "neither old nor new: " << path.toStdString();
            newInRoute += isNew ? 1 : 0;
        }
        for (const auto& [path, bytes] : now) {
            // Temporary files, the note of an update that was cut short, the manifest of the
            // last pass and the lock that the killed process held.
            if (old.count(path) || path.endsWith(u".part"_s) || path == u"Kelvane/update.pending" ||
                path == u"Kelvane/pass.manifest" || path == u"Kelvane/velmar.lock" ||
                path.startsWith(u"Kelvane/backup"_s))
                continue;
            const QString name = QFileInfo(path).fileName();
            ASSERT_EQ(path, u"Kelvane/tmp/"_s + name) << "unexpected file";
            ASSERT_TRUE(converted.count(name)) << "unexpected file: " << path.toStdString();
            EXPECT_EQ(bytes, converted.at(name)) << "half written: " << path.toStdString();
        }
        expectBackupWhole(now, gens);
        if (newInRoute == 0)
            ++untouched;
        else if (newInRoute == worldFiles + 1)
            ++updatedAll;
        else
            ++halfUpdated;
        // Cut short with files still waiting: the next Update finishes it, and restore refuses
        // until then. Whether or not any moved, such an update is the newest once finished.
        bool cutShort = false;
        for (const auto& [path, bytes] : now)
            cutShort = cutShort || path.startsWith(u"Kelvane/tmp/"_s);
        cutShort = cutShort && now.count(u"Kelvane/update.pending"_s);
        const bool moved = newInRoute > 0 || cutShort;
        // What a restore puts back, and what it keeps in its place as the set.
        const Generation route = moved ? Generation::Converted : Generation::Old;
        const Generation set = moved ? Generation::Old : Generation::Earlier;

        // A restore killed too, and with it the rotation of the sets: every route file stays
        // whole, and the backup too.
        const auto restoreDelay = std::chrono::microseconds(qint64(restoring(random)));
        SCOPED_TRACE("restore killed after " + std::to_string(restoreDelay.count()) + " us");
        runCli(root, {u"restore"_s, u"HC"_s}, restoreDelay);
        now = filesUnder(root);
        expectRouteWhole(now, gens);
        expectBackupWhole(now, gens);
        // Once its note is written, the restore is finished by the next one; without it, it
        // either changed nothing or ran to its end.
        const bool restoreCutShort = now.count(u"Kelvane/restore.pending"_s) > 0;
        restoresCutShort += restoreCutShort ? 1 : 0;
        bool restoredAll = !restoreCutShort && !cutShort;
        for (const auto& [path, bytes] : old) {
            if (restoredAll && replacedByUpdate(path))
                restoredAll = now.at(path) == gens.of(set, path);
        }

        // Then the user finishes what was cut short, and a restore that runs to its end puts
        // back the route as the newest Update that moved a file found it, and keeps what it
        // replaced as the set.
        if (cutShort) {
            EXPECT_EQ(runCli(root, {u"update"_s}, never).exitCode, 0);
        }
        if (!restoredAll) {
            EXPECT_EQ(runCli(root, {u"restore"_s, u"HC"_s}, never).exitCode, 0);
        }
        now = filesUnder(root);
        expectRouteIs(now, gens, set,
                      moved ? "not put back as the killed Update found it"
                            : "not put back as the earlier Update found it");
        expectBackupWhole(now, gens, route);
        // Nor is anything left of the files that the killed restore staged, nor of its sets.
        for (const auto& [path, bytes] : now) {
            EXPECT_FALSE(path.startsWith(u"routes/"_s) && path.endsWith(u".part"_s))
                << "left over after restore: " << path.toStdString();
            EXPECT_FALSE(path.startsWith(u"Kelvane/backup-"_s) ||
                         path == u"Kelvane/restore.pending")
                << "left over after restore: " << path.toStdString();
        }
    }
    // How the moments fell, to show what the runs covered.
    std::cout << "routes left untouched " << untouched << ", partly updated " << halfUpdated
              << ", fully updated " << updatedAll << "; restores cut short " << restoresCutShort
              << '\n';
}

// Two velmar-cli at once on one installation: whichever way they meet, every route file ends
// whole and as one uninterrupted run leaves it, or untouched; never converted twice, never
// another route's file.
struct TwoAtOnce {
    const char* name;
    QString firstRoute;
    QStringList firstActions;
    QString secondRoute;
    QStringList secondActions;
};

void PrintTo(const TwoAtOnce& c, std::ostream* os) {
    *os << c.name;
}

const TwoAtOnce twoAtOnce[] = {
    {"SameRouteCheckedAndUpdatedTwice",
     u"Hollow Creek"_s,
     {u"check"_s, u"update"_s},
     u"Hollow Creek"_s,
     {u"check"_s, u"update"_s}},
    {"TwoRoutes",
     u"Hollow Creek"_s,
     {u"check"_s, u"update"_s},
     u"Other Line"_s,
     {u"check"_s, u"update"_s}},
    {"CheckRacingUpdate", u"Hollow Creek"_s, {u"update"_s}, u"Other Line"_s, {u"check"_s}},
};

class TwoProcesses : public testing::TestWithParam<TwoAtOnce> {};

TEST_P(TwoProcesses, EveryRouteFileWholeAndConvertedOnce) {
    const TwoAtOnce& c = GetParam();
    test::FixtureInstall sandbox;
    writeInstallation(sandbox, u"template"_s);
    writeRoute(sandbox, u"template"_s, u"OL"_s, u"Other Line"_s, 500);
    const QString templ = sandbox.path(u"template"_s);
    const std::map<QString, QByteArray> old = filesUnder(templ);

    // Each route as one uninterrupted run leaves it.
    std::map<QString, QByteArray> updated;
    freshCopy(sandbox, templ, u"reference"_s);
    const QString reference = sandbox.path(u"reference"_s);
    for (const QString& route : {u"Hollow Creek"_s, u"Other Line"_s}) {
        ASSERT_EQ(runCli(reference, {u"check"_s, u"update"_s}, never, route).exitCode, 0);
    }
    for (const auto& [path, bytes] : filesUnder(reference)) {
        if (path.startsWith(u"routes/"_s))
            updated[path] = bytes;
    }

    const QString root = sandbox.path(u"run"_s);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        freshCopy(sandbox, templ, u"run"_s);
        QProcess first;
        QProcess second;
        for (QProcess* cli : {&first, &second}) {
            cli->setStandardOutputFile(QProcess::nullDevice());
            cli->setStandardErrorFile(QProcess::nullDevice());
        }
        first.start(QStringLiteral(VELMAR_CLI_PATH),
                    QStringList{u"--msts-root"_s, root, u"--yes"_s, u"route"_s, c.firstRoute} +
                        c.firstActions);
        second.start(QStringLiteral(VELMAR_CLI_PATH),
                     QStringList{u"--msts-root"_s, root, u"--yes"_s, u"route"_s, c.secondRoute} +
                         c.secondActions);
        first.waitForFinished(-1);
        second.waitForFinished(-1);

        for (const auto& [path, bytes] : filesUnder(root)) {
            if (!path.startsWith(u"routes/"_s))
                continue;
            ASSERT_TRUE(old.count(path)) << "appeared: " << path.toStdString();
            EXPECT_TRUE(bytes == old.at(path) || bytes == updated.at(path))
                << "neither untouched nor converted once: " << path.toStdString();
        }
        for (const auto& [path, bytes] : old) {
            if (path.startsWith(u"routes/"_s)) {
                EXPECT_TRUE(QFileInfo::exists(root + u'/' + path))
                    << "lost: " << path.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TwoProcesses, testing::ValuesIn(twoAtOnce),
                         [](const testing::TestParamInfo<TwoAtOnce>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

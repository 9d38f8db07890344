// Update when what it is to move is not what the last check wrote or read, and when an Update
// was stopped between its moves: nothing of an older content takes a route file's place, and no
// converted file is lost.

#include "check/route_update.h"

#include "catalogue/local_file_system.h"
#include "support/faulty_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/route_texts.h"
#include "support/session.h"
#include "support/tree.h"
#include "support/world_texts.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;
using test::dyntrack;
using test::filesIn;
using test::trackObj;
using test::world;
using Op = test::FaultyFileSystem::Op;
using Fault = test::FaultyFileSystem::Fault;

const QStringList allConverted{u"tsection.dat"_s, u"w-1.w"_s, u"w-2.w"_s};

// Between a Check and the Update that follows, the route or the work folder changes under the
// program: a route editor saves a world file, someone edits a converted file, or the Check read
// a file while it was being saved. Update must then move nothing and say which file, rather than
// put a conversion of older content in its place.
struct EditCase {
    const char* name;
    std::function<void(const test::FixtureInstall&)> edit = {};
    std::vector<Fault> checkFaults = {}; // while the Check runs
    QString line;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const QString notAsWritten =
    u"Kelvane\\tmp does not hold what the last check wrote, nothing was updated"_s;

const EditCase editCases[] = {
    {.name = "WorldFileSavedByTheRouteEditor",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"routes/HC/world/w-2.w"_s,
                               world(dyntrack(38001) + trackObj(10, u"A.s"_s)));
         },
     .line = u"world\\w-2.w has changed since it was checked, nothing was updated"_s},
    {.name = "LocalTsectionEdited",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"routes/HC/tsection.dat"_s,
                               test::localHeader + test::crlf(test::localBefore) + u"\r\n"_s);
         },
     .line = u"tsection.dat has changed since it was checked, nothing was updated"_s},
    {.name = "WorldFileRewrittenWhileTheCheckReadIt",
     .checkFaults = {{Op::TornRead, u"*/routes/HC/world/w-2.w"_s}},
     .line = u"world\\w-2.w has changed since it was checked, nothing was updated"_s},
    {.name = "ConvertedFileEditedInTheWorkFolder",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/tmp/w-1.w"_s, world(dyntrack(12345)));
         },
     .line = notAsWritten},
    {.name = "FileAddedToTheWorkFolder",
     .edit =
         [](const test::FixtureInstall& install) {
             install.writeText(u"Kelvane/tmp/w-3.w"_s, world(dyntrack(12345)));
         },
     .line = notAsWritten},
    {.name = "ManifestRemoved",
     .edit =
         [](const test::FixtureInstall& install) {
             QFile::remove(install.path(u"Kelvane/pass.manifest"_s));
         },
     .line = notAsWritten},
    {.name = "ManifestOfAnotherRoute",
     .edit =
         [](const test::FixtureInstall& install) {
             QByteArray bytes = install.readBytes(u"Kelvane/pass.manifest"_s);
             bytes.replace(QByteArray("\"\0H\0C\0\"\0", 8), QByteArray("\"\0X\0Y\0\"\0", 8));
             install.writeBytes(u"Kelvane/pass.manifest"_s, bytes);
         },
     .line = notAsWritten},
    // As an older version wrote it, without the kind of its hashes.
    {.name = "ManifestOfAnOlderVersion",
     .edit =
         [](const test::FixtureInstall& install) {
             QByteArray bytes = install.readBytes(u"Kelvane/pass.manifest"_s);
             bytes.replace(QByteArray("\"\0h\0a\0s\0h\0\"\0", 12),
                           QByteArray("\"\0h\0a\0s\0x\0\"\0", 12));
             install.writeBytes(u"Kelvane/pass.manifest"_s, bytes);
         },
     .line = notAsWritten},
};

class EditsBeforeUpdate : public testing::TestWithParam<EditCase> {};

TEST_P(EditsBeforeUpdate, MoveNothingAndSayWhich) {
    const EditCase& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    test::FaultyFileSystem fs;
    test::Session session(fs, install.root(), 1);
    for (const Fault& fault : c.checkFaults)
        fs.inject(fault);
    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    fs.clear();
    ASSERT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), allConverted);
    if (c.edit)
        c.edit(install);
    const test::Tree before = test::snapshot(install.root());

    // The Update's pass is skipped, as the same route was just checked: it trusts the manifest.
    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Untrusted);
    EXPECT_EQ(session.lastPass().outcome, PassResult::Outcome::Skipped);
    EXPECT_EQ(session.routeUpdate().problem(), c.line);
    EXPECT_EQ(test::changes(before, test::snapshot(install.root())), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, EditsBeforeUpdate, testing::ValuesIn(editCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// An Update stopped between its moves (a file held open, a crash, the power gone) leaves the
// route's tsection.dat renumbered and some world files in the work folder. A pass in the next
// session would find nothing to renumber and empty the work folder, losing those converted world
// files and leaving the route half updated: the pass must leave them, and the next Update must
// finish the moves instead.
TEST(InterruptedUpdate, TheNextSessionLosesNoConvertedFile) {
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    const std::map<QString, QByteArray> converted = test::convertedFiles(install);
    {
        test::FaultyFileSystem fs{{Op::Replace, u"*/World/w-1.w"_s}};
        test::Session session(fs, install.root());
        ASSERT_EQ(session.update(), RouteUpdate::Outcome::Failed) << session.told().toStdString();
    }
    const QStringList waiting = filesIn(install.path(u"Kelvane/tmp"_s));
    ASSERT_EQ(waiting, (QStringList{u"w-1.w"_s, u"w-2.w"_s}));

    LocalFileSystem fs;
    test::Session session(fs, install.root());
    const PassResult pass = session.check();
    EXPECT_EQ(pass.failure, PassResult::Failure::CutShortUpdate);
    EXPECT_EQ(pass.cutShortRoute, u"HC"_s);
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), waiting);

    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Moved) << session.told().toStdString();
    for (const QString& file : {u"tsection.dat"_s, u"world/w-1.w"_s, u"world/w-2.w"_s}) {
        EXPECT_EQ(install.readBytes(u"routes/HC/"_s + file),
                  converted.at(file.sliced(file.lastIndexOf(u'/') + 1)))
            << file.toStdString();
    }
    EXPECT_EQ(filesIn(install.path(u"Kelvane/tmp"_s)), QStringList());
}

} // namespace
} // namespace velmar

// The manifest a check pass leaves beside the work folder, which a user can edit, and which Update
// trusts to tell what it may move: a broken one is read as none, and Update moves nothing by it.

#include "check/pass_manifest.h"

#include "catalogue/install_layout.h"
#include "catalogue/local_file_system.h"
#include "support/fixture.h"
#include "support/hollow_creek.h"
#include "support/session.h"
#include "support/tree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace velmar {
namespace {

using namespace Qt::StringLiterals;

TEST(PassManifest, ReadsBackWhatItWrites) {
    PassManifest written;
    // One backslash in the text, as in the second file name below: both must be escaped in the
    // JSON and come back unchanged.
    written.routeFolder = u"Hollow Creek\\HC"_s;
    written.dynamicOnly = false;
    written.pass = newPassIdentity();
    // The second entry holds the edges: a source of size 0, a negative time and the hash of an
    // empty text.
    written.files = {
        {u"tsection.dat"_s,
         contentHash(u"converted"_s),
         {1234, 1700000000123},
         contentHash(u"read"_s)},
        {u"Openrails\\w-1.w"_s, contentHash(u"the other"_s), {0, -5}, contentHash(QString())},
    };
    const std::optional<PassManifest> read = PassManifest::fromText(written.toText());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->routeFolder, written.routeFolder);
    EXPECT_EQ(read->dynamicOnly, written.dynamicOnly);
    EXPECT_EQ(read->pass, written.pass);
    // ASSERT, because the loop below indexes the files read by the count of those written.
    ASSERT_EQ(read->files.size(), written.files.size());
    for (qsizetype i = 0; i < written.files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->files[i].name, written.files[i].name);
        EXPECT_EQ(read->files[i].written, written.files[i].written);
        EXPECT_EQ(read->files[i].source, written.files[i].source);
        EXPECT_EQ(read->files[i].sourceHash, written.files[i].sourceHash);
    }
}

TEST(PassManifest, KnowsEachPassByAnIdentityOfItsOwn) {
    const QString identity = newPassIdentity();
    EXPECT_EQ(identity.size(), 32);
    // fromHex drops what is no hex digit and toHex writes small letters, so the text survives the
    // round trip just when it is made of small hex digits alone: an "A" would come back as "a".
    EXPECT_EQ(QByteArray::fromHex(identity.toLatin1()).toHex(), identity.toLatin1());
    EXPECT_NE(newPassIdentity(), identity);

    // As a version that wrote no identity left it: read, and no program's own pass.
    PassManifest older;
    older.routeFolder = u"HC"_s;
    QJsonObject root = QJsonDocument::fromJson(older.toText().toUtf8()).object();
    // Were the key written under another name, the remove below would do nothing, and the test
    // would pass without having tried a manifest that lacks it.
    ASSERT_TRUE(root.contains(u"pass"_s));
    root.remove(u"pass"_s);
    const std::optional<PassManifest> read =
        PassManifest::fromText(QString::fromUtf8(QJsonDocument(root).toJson()));
    ASSERT_TRUE(read.has_value());
    // A missing identity is read as an empty one; an identity of the wrong type, as in PassNotText
    // below, makes the manifest unreadable.
    EXPECT_EQ(read->pass, QString());
}

// A manifest as toText writes it, broken in one way.
using Break = std::function<QString(const QString& text)>;

// The edit made on the manifest's JSON, written back as toText would write it.
Break inJson(void (*edit)(QJsonObject& root)) {
    // edit is a plain function pointer, so lambdas without captures fit, and the copy held here
    // stays valid for as long as the table does.
    return [edit](const QString& text) {
        QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
        edit(root);
        return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
    };
}

// The same on the first file's entry.
Break inFirstFile(void (*edit)(QJsonObject& file)) {
    return [edit](const QString& text) {
        QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
        QJsonArray files = root.value(u"files"_s).toArray();
        // first() must not be called on an empty array, so the manifest to be broken needs at
        // least one file.
        QJsonObject first = files.first().toObject();
        edit(first);
        // Qt hands out JSON objects and arrays by value: the changed entry has to go back into the
        // array and the array into the root, or the text would stay as it was.
        files.replace(0, first);
        root.insert(u"files"_s, files);
        return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
    };
}

struct BrokenManifest {
    // Becomes the name of the test as well, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Break edit;
    // The reader cannot tell: the manifest is whole, but of another route than the caller's.
    bool readable = false;
};

void PrintTo(const BrokenManifest& c, std::ostream* os) {
    *os << c.name;
}

// The same rows break a manifest built by hand and one written by a real Check, so an edit may not
// count on particular names or hashes in it.
const BrokenManifest brokenManifests[] = {
    {"CutShort", [](const QString& text) { return text.left(text.size() / 2); }},
    {"NotAnObject", [](const QString&) { return u"[ \"files\" ]"_s; }},
    {"Empty", [](const QString&) { return QString(); }},
    {"OtherHashKind", inJson([](QJsonObject& root) { root.insert(u"hash"_s, u"sha-256"_s); })},
    // As an older version wrote it.
    {"NoHashKind", inJson([](QJsonObject& root) { root.remove(u"hash"_s); })},
    {"NoRoute", inJson([](QJsonObject& root) { root.remove(u"route"_s); })},
    {"PassNotText", inJson([](QJsonObject& root) { root.insert(u"pass"_s, 7); })},
    {"RouteNotText", inJson([](QJsonObject& root) { root.insert(u"route"_s, 7); })},
    {"NoFiles", inJson([](QJsonObject& root) { root.remove(u"files"_s); })},
    {"FilesNotAList", inJson([](QJsonObject& root) { root.insert(u"files"_s, QJsonObject()); })},
    {"FileNotAnObject", inJson([](QJsonObject& root) {
         QJsonArray files = root.value(u"files"_s).toArray();
         // A bare text among whole entries: one bad entry makes the whole manifest unreadable and
         // is not passed over.
         files.append(u"w-9.w"_s);
         root.insert(u"files"_s, files);
     })},
    {"NoName", inFirstFile([](QJsonObject& file) { file.remove(u"name"_s); })},
    {"EmptyName", inFirstFile([](QJsonObject& file) { file.insert(u"name"_s, QString()); })},
    {"NoWrittenHash", inFirstFile([](QJsonObject& file) { file.remove(u"written"_s); })},
    {"NoSourceSize", inFirstFile([](QJsonObject& file) { file.remove(u"sourceSize"_s); })},
    {"NoSourceTime", inFirstFile([](QJsonObject& file) { file.remove(u"sourceModified"_s); })},
    {"NoSourceHash", inFirstFile([](QJsonObject& file) { file.remove(u"sourceHash"_s); })},
    {"SourceSizeNotANumber",
     inFirstFile([](QJsonObject& file) { file.insert(u"sourceSize"_s, u"12 kB"_s); })},
    {"SourceSizeAsJsonNumber",
     inFirstFile([](QJsonObject& file) { file.insert(u"sourceSize"_s, 12); })},
    {"HashWithADigitThatIsNoHex", inFirstFile([](QJsonObject& file) {
         QString hash = file.value(u"written"_s).toString();
         // The length stays right, so the digits themselves must be checked; fromHex would
         // silently skip the g.
         hash[5] = u'g';
         file.insert(u"written"_s, hash);
     })},
    {"HashWithABlank", inFirstFile([](QJsonObject& file) {
         // Every digit is still there, and fromHex would skip the blank and give the right hash,
         // yet the text is not what toText writes.
         file.insert(u"sourceHash"_s, file.value(u"sourceHash"_s).toString().insert(8, u' '));
     })},
    {"HashCutShort", inFirstFile([](QJsonObject& file) {
         // 30 digits are 15 whole bytes, so nothing but the length gives this one away.
         file.insert(u"written"_s, file.value(u"written"_s).toString().left(30));
     })},
    {"HashTooLong", inFirstFile([](QJsonObject& file) {
         file.insert(u"sourceHash"_s, file.value(u"sourceHash"_s).toString() + u"00"_s);
     })},
    {"HashAsJsonNumber", inFirstFile([](QJsonObject& file) { file.insert(u"written"_s, 1); })},
    // Which of the two would Update trust? Neither.
    {"NameTwice", inJson([](QJsonObject& root) {
         QJsonArray files = root.value(u"files"_s).toArray();
         // A copy of a good entry with another well-formed hash: each entry could be read by
         // itself, and the repeated name is the one fault.
         QJsonObject again = files.last().toObject();
         again.insert(u"written"_s, QString::fromLatin1(contentHash(u"other"_s).toHex()));
         files.append(again);
         root.insert(u"files"_s, files);
     })},
    {"OtherRoute", inJson([](QJsonObject& root) { root.insert(u"route"_s, u"OTHER"_s); }), true},
};

class BrokenManifests : public testing::TestWithParam<BrokenManifest> {};

TEST_P(BrokenManifests, AreNoManifest) {
    const BrokenManifest& c = GetParam();
    PassManifest manifest;
    manifest.routeFolder = u"HC"_s;
    manifest.files = {
        {u"tsection.dat"_s,
         contentHash(u"converted"_s),
         {1234, 1700000000123},
         contentHash(u"read"_s)},
        {u"w-1.w"_s, contentHash(u"the other"_s), {99, 1700000000456}, contentHash(u"too"_s)},
    };
    const QString text = manifest.toText();
    // If the unbroken text could not be read, the rows would pass for the wrong reason.
    ASSERT_TRUE(PassManifest::fromText(text).has_value());
    const QString broken = c.edit(text);
    // An edit that found nothing to change would leave a good manifest and test nothing.
    ASSERT_NE(broken, text);
    const std::optional<PassManifest> read = PassManifest::fromText(broken);
    EXPECT_EQ(read.has_value(), c.readable);
    if (read) {
        // Reached by OtherRoute alone: the reader hands over the route as it stands, and the
        // comparison is left to the caller.
        EXPECT_NE(read->routeFolder, manifest.routeFolder);
    }
}

// Broken after a real Check, each manifest makes Update refuse to move anything: by the reader,
// or, for a whole manifest of another route, by Update itself.
TEST_P(BrokenManifests, LetUpdateMoveNothing) {
    const BrokenManifest& c = GetParam();
    test::FixtureInstall install;
    test::writeHollowCreek(install);
    LocalFileSystem fs;
    test::Session session(fs, install.root());
    ASSERT_EQ(session.check().outcome, PassResult::Outcome::Done) << session.told().toStdString();
    const QString path = InstallLayout(install.root()).passManifest();
    const std::optional<QString> text = fs.readText(path);
    ASSERT_TRUE(text.has_value());
    // Only the manifest is changed and the files in the work folder stay as Check wrote them, so a
    // refusal can come from nothing else.
    ASSERT_TRUE(fs.writeText(path, c.edit(*text)));
    // Taken after the manifest was broken, so that the broken text belongs to the state that
    // Update must leave as it is.
    const test::Tree before = test::snapshot(install.root());

    // The same outcome for each row, whether the manifest cannot be read or belongs to another
    // route.
    EXPECT_EQ(session.update(), RouteUpdate::Outcome::Untrusted);
    EXPECT_EQ(session.reason(),
              u"Kelvane\\tmp does not hold what the last check wrote, nothing was updated"_s);
    // Compares the whole installation, so a change in the work folder or to the manifest would
    // show as well as one in the route.
    EXPECT_EQ(test::changes(before, test::snapshot(install.root())), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenManifests, testing::ValuesIn(brokenManifests),
                         [](const testing::TestParamInfo<BrokenManifest>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmar

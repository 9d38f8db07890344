/*
 * Checks logs and long texts for the tests with messages that can be read, and builds the log
 * texts they expect. Both logHas forms end in the QString one, which makes line ends visible
 * through shown. The text builders give exact wording, line breaks and spaces included, so they
 * must change together with the program's messages.
 */
#include "support/log.h"

namespace velmar::test {

using namespace Qt::StringLiterals;

namespace {

// CR and LF written out, and a real line break after each LF, so that a log reads line by line
// and its line ends can be told apart.
std::string shown(const QString& text) {
    QString out = text;
    out.replace(u"\r"_s, u"\\r"_s);
    // "a\r\nb" is shown as a\r\n with the b on a new line, indented by four spaces to stand under
    // the message's other lines.
    out.replace(u"\n"_s, u"\\n\n    "_s);
    return out.toStdString();
}

const char* placeOf(At at) {
    switch (at) {
    case At::Anywhere:
        return "";
    case At::Start:
        return " at its start";
    case At::End:
        return " at its end";
    }
    // Reached only by a value that is none of the enumerators, as the switch returns for each of
    // them.
    return "";
}

} // namespace

testing::AssertionResult logHas(const QString& log, const QString& part, At at) {
    const bool found = at == At::Start ? log.startsWith(part)
                       : at == At::End ? log.endsWith(part)
                                       : log.contains(part);
    // The message goes with success too, for EXPECT_FALSE.
    testing::AssertionResult result =
        found ? testing::AssertionSuccess() : testing::AssertionFailure();
    return result << (found ? "the log has" : "the log lacks") << placeOf(at) << ":\n    "
                  << shown(part) << "\nthe whole log:\n    " << shown(log);
}

testing::AssertionResult logHas(const QByteArray& log, const QByteArray& part, At at) {
    return logHas(QString::fromUtf8(log), QString::fromUtf8(part), at);
}

testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    // Stops at the first difference, or at the end of the shorter text when that is the beginning
    // of the longer one; the sizes in the message then tell them apart.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Up to 40 characters before the difference are shown, in a window of 80: a difference at 100
    // shows 60 to 139, one at 10 starts at 0.
    const qsizetype from = qMax<qsizetype>(0, at - 40);
    return testing::AssertionFailure()
           << "texts differ at " << at << " (sizes " << actual.size() << ", " << expected.size()
           << ")\n  actual:   " << actual.mid(from, 80).toStdString()
           << "\n  expected: " << expected.mid(from, 80).toStdString();
}

// Ends without a line break, so anything added after it has to bring its own, as
// globalDatabaseFailure does.
QString failureReport(const QString& message) {
    return message + u"\r\nVelmar needs to run on a computer with MSTS installed!"_s;
}

QString globalDatabaseFailure() {
    return failureReport(u"Could not read installed track sections!"_s) +
           u"\r\nCould not read global\\tsection.dat\r\n"_s;
}

QString countedFiles(int files) {
    return u"\r\n "_s + QString::number(files) +
           u" updated files are in Kelvane\\tmp\r\nYou may look them over before updating\r\n"_s;
}

QString finishedUpdating(const QString& folder) {
    return u"\r\nFinished updating \r\nKept the replaced files in Kelvane\\backup\\"_s + folder +
           u": to undo this Update, restore the route (the log's menu, or velmar-cli restore "_s +
           folder + u")\r\n"_s;
}

QString finishedRestoring(const QString& folder, int files) {
    // The two spaces after "Put back" are part of the expected text.
    return u"\r\nPut back  "_s + QString::number(files) +
           u" files\r\nKept the replaced files in Kelvane\\backup\\"_s + folder +
           u": to undo this restore, restore the route again (the log's menu, or velmar-cli "
           u"restore "_s +
           folder + u")\r\n"_s;
}

} // namespace velmar::test

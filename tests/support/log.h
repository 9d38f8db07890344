#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace velmar::test {

// Where in the log a part is looked for.
enum class At { Anywhere, Start, End };

// For EXPECT_TRUE(logHas(log, part)) and EXPECT_FALSE: a failure shows the part and the whole
// log, line by line, with the line breaks written out.
testing::AssertionResult logHas(const QString& log, const QString& part, At at = At::Anywhere);
// The same for a log as velmar-cli prints it, in UTF-8.
testing::AssertionResult logHas(const QByteArray& log, const QByteArray& part,
                                At at = At::Anywhere);

// Where two long texts part, with a little context, instead of both texts whole.
testing::AssertionResult sameText(const QString& actual, const QString& expected);

// The whole log after the failure report `message`.
QString failureReport(const QString& message);
// The whole log after start-up could not read the global track database, which it names.
QString globalDatabaseFailure();
// The closing lines of a Check after which the work folder holds `files` files.
QString countedFiles(int files);
// The closing lines of an Update of the route in `folder` that moved its files.
QString finishedUpdating(const QString& folder);
// The end of the log of a restore of the route in `folder` that put back `files` files, with the
// line that says how to undo it.
QString finishedRestoring(const QString& folder, int files);

} // namespace velmar::test

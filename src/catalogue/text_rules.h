#pragma once

// The rules that every simulator text file shares, as this program reads them. A simulator file
// is structured as keyword, "(", values separated by blanks, ")", with blocks nesting:
//
//     TrackShapes ( 40000
//         TrackShape ( 1
//             FileName ( A1t10mStrt.s )
//         )
//     )
//
// The program never parses a file as a whole. It finds keywords and brackets, reads numbers
// after them and copies everything else through unchanged, so that a converted file differs from
// its original only where a number or name was replaced.
//
// Positions are 0-based indices into the text; a search that finds nothing gives -1.

#include <QString>
#include <QStringView>

#include <optional>

namespace velmar {

// The index of the first occurrence of `what` at index `from` or later, letter case ignored,
// also inside a longer word ("TrackShape" is found in "TrackShapes"); -1 when there is none or
// `from` lies outside the text.
qsizetype indexOfText(QStringView text, QStringView what, qsizetype from = 0);

// The text after the character at `index`; all of the text for -1, so that the text after a
// search that found nothing is the whole text.
inline QStringView textAfter(QStringView text, qsizetype index) {
    return index + 1 >= text.size() ? QStringView() : text.sliced(index + 1);
}

// The value of a hexadecimal digit in either letter case; -1 for any other character.
int hexDigitValue(char16_t c);

// The number with which a text begins, as the simulator's tools read it: blanks, tabs and line
// feeds are skipped wherever they stand before the number has ended (also between its digits,
// so "1 2" reads 12), a carriage return ends it. An optional sign, digits, a point with digits
// and an exponent written with E or D; "&H" and "&O" begin a hexadecimal or octal whole number.
// 0 when the text begins with no number. A value too large for a double is infinite.
double readNumber(QStringView text);

// The nearest 32-bit signed whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives
// 4); nothing when the value lies outside that range.
std::optional<qint32> toInt32(double value);

// How numbers go into log lines and back into files: a blank before a value of 0 or more, a
// minus sign before a negative one. Whole values are written with all their digits, also beyond
// the 32-bit range (" 4294967295"); other values in the shortest form that reads back as the
// same number.
QString numberText(double value);

// numberText(value) appended to `out`, without a text of its own for the whole numbers that
// converters write by the hundred thousand.
void appendNumberText(QString& out, double value);

// Blanks (the character 32 alone; tabs and line breaks stay) removed at both ends.
QStringView trimBlanks(QStringView text);

// The name between a "(" and the ")" after it: every double quote removed wherever it stands,
// then blanks removed at both ends. Blanks inside the name and its letter case stay.
QString quotedName(QStringView betweenBrackets);

// The text without its "_SKIP" blocks, then without its "_INFO" blocks. A block runs from its
// keyword through the bracket that closes the keyword's first "(", nested brackets included;
// what stands around it stays. Nothing when a block is not closed before the end of the text, or
// when no "(" follows a comment keyword at all.
std::optional<QString> removeCommentBlocks(QStringView text);

// True when the name's last characters, turned to upper case, are `upperSuffix` (".TRK", ".W").
bool hasSuffixUpper(QStringView name, QStringView upperSuffix);

} // namespace velmar

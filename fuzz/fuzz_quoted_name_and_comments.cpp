// quotedName and removeCommentBlocks: every name the program shows and every text it reads
// counts go through them.
//
// Input: byte 0 the form of the text (see fuzz_input.h), the rest the text. The same text
// feeds both functions.

#include "fuzz_input.h"

#include "catalogue/text_rules.h"

using namespace velmar;
using namespace velmar::fuzz;

namespace {

QString withoutQuotesTrimmed(QStringView text) {
    QString out;
    for (QChar c : text) {
        if (c != u'"')
            out += c;
    }
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out[begin] == u' ')
        ++begin;
    while (end > begin && out[end - 1] == u' ')
        --end;
    return out.sliced(begin, end - begin);
}

// Removing blocks only drops characters: what is left keeps its order.
bool isSubsequence(QStringView part, QStringView whole) {
    qsizetype at = 0;
    for (QChar c : part) {
        while (at < whole.size() && whole[at] != c)
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

void checkName(QStringView text) {
    const QString name = quotedName(text);
    FUZZ_CHECK(name == withoutQuotesTrimmed(text));
}

void checkTrim(QStringView text) {
    const QStringView trimmed = trimBlanks(text);
    FUZZ_CHECK(!trimmed.startsWith(u' ') && !trimmed.endsWith(u' '));
    FUZZ_CHECK(trimmed.isEmpty() || text.contains(trimmed));
}

void checkComments(QStringView text) {
    const std::optional<QString> removed = removeCommentBlocks(text);
    const bool hasComment = containsKeyword(text, u"_SKIP") || containsKeyword(text, u"_INFO");
    if (!hasComment) {
        FUZZ_CHECK(removed && *removed == text);
        return;
    }
    if (!text.contains(u'('))
        FUZZ_CHECK(!removed);
    if (removed) {
        FUZZ_CHECK(removed->size() < text.size());
        FUZZ_CHECK(isSubsequence(*removed, text));
    }
    // The keywords are found in any letter case: upper-casing an ASCII text changes the result
    // by its letter case only.
    if (isAscii(text)) {
        const std::optional<QString> upper = removeCommentBlocks(text.toString().toUpper());
        FUZZ_CHECK(upper.has_value() == removed.has_value());
        if (removed)
            FUZZ_CHECK(*upper == removed->toUpper());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    if (size == 0)
        return 0;
    const QString text = textOf(data[0], data + 1, size - 1);
    checkName(text);
    checkTrim(text);
    checkComments(text);
    return 0;
}

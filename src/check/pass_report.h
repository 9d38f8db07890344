#pragma once

#include <QStringView>

namespace velmar {

// The log's line break, which also ends the lines of a world file that the pass joins on its
// workers before it hands them on.
inline constexpr QStringView logLineBreak = u"\r\n";

// What a check pass tells as it goes, in order; the form shows it in the message log.
class PassReport {
public:
    virtual ~PassReport() = default;
    // The text and a line break.
    virtual void logLine(QStringView text) = 0;
    // The text as it stands: a world file's lines, joined with their line breaks.
    virtual void append(QStringView text) = 0;
    // How far the world files have come; (0, 0) when they are done.
    virtual void progress(qsizetype done, qsizetype total) = 0;
};

} // namespace velmar

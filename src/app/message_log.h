#pragma once

#include <QString>
#include <QStringView>

namespace velmar {

// The text of the log box: the only store of the log, and exactly what Save writes.
class MessageLog {
public:
    void append(QStringView text) { text_ += text; }
    void replace(const QString& text) { text_ = text; }
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace velmar

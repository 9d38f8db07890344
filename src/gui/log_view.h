#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <limits>

namespace velmar {

// The message log box. A check of a large route logs a hundred thousand lines, more than a
// text document can take in without slowing the check, so this view indexes the log's lines
// as they come and lays out only the ones on screen. It shows the text read-only, wraps long
// lines at the box's width, and scrolls by lines with a vertical scroll bar.
class LogView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // The whole log, as held (line breaks CR LF); a CR before a LF is not shown.
    void setText(const QString& text);
    void append(QStringView text);
    const QString& text() const { return text_; }
    // The text as shown, line breaks as LF.
    QString plainText() const;
    qsizetype lineCount() const { return lineStarts_.size(); }

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringView line(qsizetype index) const;
    int rowsOf(QStringView line) const; // visual rows of a line at the current width
    void indexFrom(qsizetype position);
    void updateScrollRange(bool toEnd);

    QString text_;
    QList<qsizetype> lineStarts_{0};
};

} // namespace velmar

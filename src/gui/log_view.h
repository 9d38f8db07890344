#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <limits>

class QMenu;
class QTextLayout;

namespace velmar {

// The message log box. A check of a large route logs a hundred thousand lines, more than a
// text document can take in without slowing the check, so this view indexes the log's lines
// as they come and lays out only the ones on screen. It shows the text read-only, wraps long
// lines at the box's width, and scrolls by lines with a vertical scroll bar. Text is selected
// with the mouse or the keyboard as positions in the log, so that selecting costs nothing while
// the log grows.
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

    // The selection, as shown (line breaks as LF); empty when nothing is selected.
    QString selectedText() const;
    void select(qsizetype start, qsizetype end);
    void selectAll();
    // Ctrl+C: the selection, or the whole log when nothing is selected.
    void copy() const;
    // Selects the next match of `what` after the selection, without regard to letter case,
    // from the top again past the end; false, with the selection kept, when there is none.
    bool find(const QString& what);
    const QString& lastFind() const { return lastFind_; }
    // The context menu: Copy, Select All, Find, then the actions added to the view.
    QMenu* makeContextMenu();

Q_SIGNALS:
    void textChanged();
    // Ctrl+F or the menu's Find: the window asks for the text and calls find().
    void findRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringView line(qsizetype index) const;
    qsizetype lineOf(qsizetype position) const;
    int rowsOf(QStringView line) const; // visual rows of a line at the current width
    void layOut(QTextLayout& layout) const;
    void indexFrom(qsizetype position);
    void updateScrollRange(bool toEnd);
    // The log position under a point of the viewport.
    qsizetype positionAt(QPoint point) const;
    void moveCursor(qsizetype position, bool keepAnchor);
    void scrollToLine(qsizetype index);

    QString text_;
    QList<qsizetype> lineStarts_{0};
    // The selection runs between the anchor and the cursor, in either order.
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
    QString lastFind_;
};

} // namespace velmar

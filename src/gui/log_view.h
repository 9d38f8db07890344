#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <limits>

class QMenu;
class QTextLayout;

namespace velmar {

class FindBar;

// The message log box. A check of a large route logs a hundred thousand lines, more than a
// text document can take in without slowing the check, so this view indexes the log's lines
// as they come and lays out only the ones on screen. It shows the text read-only, wraps long
// lines at the box's width, and scrolls by lines with a vertical scroll bar. Text is selected
// with the mouse or the keyboard as positions in the log, so that selecting costs nothing while
// the log grows. Assistive technology reads it as a read-only text, through LogViewAccessible,
// in the offsets of the text as shown.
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
    // Ctrl+F and the menu's Find: the find bar under the log, with the focus, opening with the
    // selection, or else with the text found last.
    void openFind();
    // Escape in the find bar: the focus goes back to the log.
    void closeFind();
    FindBar* findBar() const { return findBar_; }
    // The context menu: Copy, Select All, Find, then the actions added to the view.
    QMenu* makeContextMenu();

Q_SIGNALS:
    void textChanged();
    // Before the context menu is made, so that its actions can be brought up to date.
    void menuOpening();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class LogViewAccessible;

    // F3, Enter in the find bar: the next match of the bar's text, or of the one found last.
    void findNext();
    void showFindBar(const QString& what);
    void placeFindBar();
    // What the user selected goes to the primary selection where the system has one, as in
    // any text box there.
    void selectionMade();
    // Offsets in the text as shown, where a line break is one character, and back.
    qsizetype shownOffset(qsizetype position) const;
    qsizetype positionOfShown(qsizetype offset) const;
    qsizetype shownSize() const;
    QString shownText(qsizetype from, qsizetype to) const;
    // Where the character at `position` is drawn in the viewport; empty when it is not shown.
    QRect characterRect(qsizetype position) const;
    void tellSelection();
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
    QList<qsizetype> shownStarts_{0}; // each line's start in the text as shown
    // The selection runs between the anchor and the cursor, in either order.
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
    QString lastFind_;
    FindBar* findBar_;
};

} // namespace velmar

/*
 * Keeps a growing log as one string with an index of its line starts, and paints, hit-tests and
 * measures it by laying out lines from the top of the screen down. New text goes first into the
 * string, then into the index, then into the scroll range, as each step reads the result of the
 * one before. The scroll bar's value is the index of the top line. Selection and search use
 * positions in the held text, while accessibility events carry offsets in the shown text, where CR
 * LF counts as one.
 */
#include "gui/log_view.h"

#include "gui/find_bar.h"
#include "gui/log_view_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

constexpr int margin = 4;

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the viewport's width does not depend on the scroll range, which
    // itself depends on how lines wrap at that width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    installLogViewAccessibility();
    findBar_ = new FindBar(this);
    // Hidden explicitly, or the bar would appear together with the view. From here on isHidden()
    // is the record of whether it is open.
    findBar_->hide();
    connect(findBar_, &FindBar::findNext, this, &LogView::findNext);
    connect(findBar_, &FindBar::closeRequested, this, &LogView::closeFind);
}

void LogView::setText(const QString& text) {
    // Taken before the text is replaced, as the event reports both old and new. Without an active
    // assistive client the copy is spared.
    const QString before = QAccessible::isActive() ? plainText() : QString();
    text_ = text;
    lineStarts_ = {0};
    shownStarts_ = {0};
    anchor_ = 0;
    cursor_ = 0;
    indexFrom(0);
    updateScrollRange(true);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent replaced(this, 0, before, plainText());
        QAccessible::updateAccessibility(&replaced);
    }
    Q_EMIT textChanged();
}

void LogView::append(QStringView text) {
    // The old sizes mark where indexing resumes and where the reported insertion starts. Anchor
    // and cursor stay valid, since text is added only at the end.
    const qsizetype from = text_.size();
    const qsizetype shownFrom = shownSize();
    text_ += text;
    indexFrom(from);
    updateScrollRange(true);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, int(shownFrom),
                                            shownText(shownFrom, shownSize()));
        QAccessible::updateAccessibility(&inserted);
    }
    Q_EMIT textChanged();
}

QString LogView::plainText() const {
    QString shown = text_;
    shown.replace(u"\r\n"_s, u"\n"_s);
    return shown;
}

QString LogView::selectedText() const {
    const qsizetype start = std::min(anchor_, cursor_);
    QString selected = text_.mid(start, std::max(anchor_, cursor_) - start);
    selected.replace(u"\r\n"_s, u"\n"_s);
    return selected;
}

// The end becomes the cursor, so start may lie after it. This neither scrolls nor sets the primary
// selection; callers do so where it is wanted.
void LogView::select(qsizetype start, qsizetype end) {
    anchor_ = std::clamp<qsizetype>(start, 0, text_.size());
    cursor_ = std::clamp<qsizetype>(end, 0, text_.size());
    viewport()->update();
    tellSelection();
}

void LogView::selectAll() {
    select(0, text_.size());
    selectionMade();
}

// Called after the user's own gestures and not from select(), so that a search does not overwrite
// the primary selection. An empty selection leaves the former content in place.
void LogView::selectionMade() {
    QClipboard* clipboard = QApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogView::tellSelection() {
    if (!QAccessible::isActive())
        return;
    const int cursor = int(shownOffset(cursor_));
    if (anchor_ == cursor_) {
        QAccessibleTextCursorEvent moved(this, cursor);
        QAccessible::updateAccessibility(&moved);
        return;
    }
    QAccessibleTextSelectionEvent selected(this, int(shownOffset(std::min(anchor_, cursor_))),
                                           int(shownOffset(std::max(anchor_, cursor_))));
    selected.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&selected);
}

void LogView::copy() const {
    QApplication::clipboard()->setText(anchor_ == cursor_ ? plainText() : selectedText());
}

bool LogView::find(const QString& what) {
    if (what.isEmpty())
        return false;
    lastFind_ = what;
    // Starting at the selection's end steps past the current match. In "one two one" with 0 to 3
    // selected, "one" is found at 8; the next search starts at 11, finds nothing and begins again
    // at 0. A single match is thus found again.
    const qsizetype from = std::max(anchor_, cursor_);
    qsizetype found = text_.indexOf(what, from, Qt::CaseInsensitive);
    if (found < 0)
        found = text_.indexOf(what, 0, Qt::CaseInsensitive);
    if (found < 0)
        return false;
    select(found, found + what.size());
    scrollToLine(lineOf(found));
    return true;
}

void LogView::openFind() {
    // A selection of several lines is no text to find: its first line is. Without one, an open
    // bar keeps what is typed in it.
    const QString selected = selectedText();
    if (!selected.isEmpty())
        showFindBar(selected.section(u'\n', 0, 0));
    else if (findBar_->isHidden())
        showFindBar(lastFind_);
    findBar_->edit()->selectAll();
    findBar_->edit()->setFocus(Qt::ShortcutFocusReason);
}

void LogView::closeFind() {
    findBar_->hide();
    setViewportMargins(0, 0, 0, 0);
    setFocus(Qt::ShortcutFocusReason);
}

void LogView::showFindBar(const QString& what) {
    findBar_->setText(what);
    if (findBar_->isHidden()) {
        // The margin comes first, since it shrinks the viewport whose left edge and width
        // placeFindBar() reads. resizeEvent() skips a hidden bar, so the bar is placed here before
        // it is shown.
        setViewportMargins(0, 0, 0, findBar_->sizeHint().height());
        placeFindBar();
        findBar_->show();
    }
}

void LogView::placeFindBar() {
    // Under the lines, beside the scroll bar, which keeps the whole height of the box.
    const QRect lines = viewport()->geometry();
    const int height = findBar_->sizeHint().height();
    // bottom() is the last pixel row inside, hence the + 1: with contents from 0 to 199 and a bar
    // 30 high, the bar covers 170 to 199.
    findBar_->setGeometry(lines.left(), contentsRect().bottom() + 1 - height, lines.width(),
                          height);
}

void LogView::findNext() {
    const bool inBar = !findBar_->isHidden();
    const QString what = inBar ? findBar_->text() : lastFind_;
    if (what.isEmpty()) {
        if (!inBar)
            openFind();
        return;
    }
    const bool found = find(what);
    // Said in the bar, which F3 in the log opens for it, as a beep alone says nothing to
    // someone who cannot hear it.
    if (!found && findBar_->isHidden())
        showFindBar(what);
    // Must follow showFindBar(), which clears the note as it sets the text. After a match this
    // removes an earlier note.
    findBar_->showNotFound(!found);
    if (!found)
        QApplication::beep();
}

QMenu* LogView::makeContextMenu() {
    // Comes before the selection and the actions are read, so that a slot can still change them.
    Q_EMIT menuOpening();
    auto* menu = new QMenu(this);
    menu->addAction(anchor_ == cursor_ ? tr("&Copy the whole log") : tr("&Copy"),
                    QKeySequence::Copy, this, [this] { copy(); });
    menu->addAction(tr("Select &All"), QKeySequence::SelectAll, this, [this] { selectAll(); });
    menu->addAction(tr("&Find..."), QKeySequence::Find, this, [this] { openFind(); });
    if (!actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(actions());
    }
    return menu;
}

qsizetype LogView::lineOf(qsizetype position) const {
    return qsizetype(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position) -
                     lineStarts_.begin()) -
           1;
}

// Wraps one log line into rows placed from y 0 downwards; callers add the margin and the line's
// own y. rowsOf() must wrap with the same mode and width, or the scroll range would not fit what
// is painted.
void LogView::layOut(QTextLayout& layout) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal top = 0;
    const int width = viewport()->width() - 2 * margin;
    while (true) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(width);
        row.setPosition(QPointF(0, top));
        top += row.height();
    }
    layout.endLayout();
}

// Walks down from the top line with the heights paintEvent() uses. A point above the viewport, as
// in a drag, falls to the first row shown, and one below the last line gives the end of the text.
qsizetype LogView::positionAt(QPoint point) const {
    const int rowHeight = QFontMetrics(font()).lineSpacing();
    qreal y = margin;
    for (qsizetype index = verticalScrollBar()->value(); index < lineStarts_.size(); ++index) {
        QTextLayout layout(line(index).toString(), font());
        layOut(layout);
        const qreal height = std::max<qreal>(layout.boundingRect().height(), rowHeight);
        if (point.y() < y + height || index + 1 == lineStarts_.size()) {
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                if (point.y() < y + row.y() + row.height() || r + 1 == layout.lineCount()) {
                    if (point.y() >= y + height && index + 1 == lineStarts_.size())
                        return text_.size();
                    return lineStarts_[index] + row.xToCursor(point.x() - margin);
                }
            }
            return lineStarts_[index];
        }
        y += height;
        if (y > viewport()->height())
            return lineStarts_[index + 1];
    }
    return text_.size();
}

void LogView::moveCursor(qsizetype position, bool keepAnchor) {
    cursor_ = std::clamp<qsizetype>(position, 0, text_.size());
    if (!keepAnchor)
        anchor_ = cursor_;
    scrollToLine(lineOf(cursor_));
    viewport()->update();
    tellSelection();
}

void LogView::scrollToLine(qsizetype index) {
    QScrollBar* bar = verticalScrollBar();
    const int rowHeight = QFontMetrics(font()).lineSpacing();
    const int visibleRows = std::max(1, (viewport()->height() - 2 * margin) / rowHeight);
    if (index < bar->value())
        bar->setValue(int(index));
    else if (index >= bar->value() + visibleRows)
        bar->setValue(int(std::min<qsizetype>(index - visibleRows + 1, bar->maximum())));
}

void LogView::indexFrom(qsizetype position) {
    // The new start is appended first, because line() takes the end of the line just ended from
    // it. For "ab" CR LF "cd" the starts become 0 and 4, the shown starts 0 and 2 + 1 = 3.
    for (qsizetype i = text_.indexOf(u'\n', position); i >= 0; i = text_.indexOf(u'\n', i + 1)) {
        lineStarts_.append(i + 1);
        const qsizetype ended = lineStarts_.size() - 2;
        shownStarts_.append(shownStarts_[ended] + line(ended).size() + 1);
    }
}

// Both halves of a CR LF map to one offset: in "ab" CR LF "cd", positions 2 and 3 give 2, and
// position 4 gives 3.
qsizetype LogView::shownOffset(qsizetype position) const {
    const qsizetype index = lineOf(position);
    return shownStarts_[index] +
           std::min<qsizetype>(position - lineStarts_[index], line(index).size());
}

// An offset before the start gives 0, one past the end gives the end of the text. The offset of a
// line break gives the position before its CR, so a range running over the break takes in the
// whole CR LF.
qsizetype LogView::positionOfShown(qsizetype offset) const {
    const qsizetype index =
        qsizetype(std::upper_bound(shownStarts_.begin(), shownStarts_.end(), offset) -
                  shownStarts_.begin()) -
        1;
    if (index < 0)
        return 0;
    return lineStarts_[index] +
           std::min<qsizetype>(offset - shownStarts_[index], line(index).size());
}

qsizetype LogView::shownSize() const {
    return shownStarts_.last() + line(lineStarts_.size() - 1).size();
}

QString LogView::shownText(qsizetype from, qsizetype to) const {
    const qsizetype start = positionOfShown(std::clamp<qsizetype>(from, 0, shownSize()));
    const qsizetype end = positionOfShown(std::clamp<qsizetype>(to, 0, shownSize()));
    if (end <= start)
        return {};
    QString shown = text_.mid(start, end - start);
    shown.replace(u"\r\n"_s, u"\n"_s);
    return shown;
}

QRect LogView::characterRect(qsizetype position) const {
    const qsizetype wanted = lineOf(position);
    const int rowHeight = QFontMetrics(font()).lineSpacing();
    qreal y = margin;
    for (qsizetype index = verticalScrollBar()->value();
         index < lineStarts_.size() && y < viewport()->height(); ++index) {
        QTextLayout layout(line(index).toString(), font());
        layOut(layout);
        if (index == wanted) {
            const int column = int(position - lineStarts_[index]);
            const QTextLine row = layout.lineForTextPosition(column);
            if (!row.isValid())
                return {};
            const qreal x = row.cursorToX(column);
            // The width reaches to the next character's edge. At a row's end there is none to
            // measure, so the average width stands in, and a minimum of 1 keeps the rectangle from
            // being empty.
            const qreal next = column < row.textStart() + row.textLength()
                                   ? row.cursorToX(column + 1)
                                   : x + QFontMetrics(font()).averageCharWidth();
            return QRectF(margin + x, y + row.y(), std::max<qreal>(next - x, 1), row.height())
                .toAlignedRect();
        }
        y += std::max<qreal>(layout.boundingRect().height(), rowHeight);
    }
    return {};
}

// The result points into text_, so it must not be kept across setText() or append().
QStringView LogView::line(qsizetype index) const {
    const qsizetype start = lineStarts_[index];
    qsizetype end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] - 1 : text_.size();
    // An empty line has no character of its own before its LF, hence end > start. A CR that ends
    // the last line stays, as no LF follows it.
    if (end > start && index + 1 < lineStarts_.size() && text_[end - 1] == u'\r')
        --end;
    return QStringView(text_).sliced(start, end - start);
}

int LogView::rowsOf(QStringView text) const {
    const int width = viewport()->width() - 2 * margin;
    const QFontMetrics metrics(font());
    if (text.isEmpty() || width <= 0 || metrics.horizontalAdvance(text.toString()) <= width)
        return 1;
    QTextLayout layout(text.toString(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int rows = 0;
    while (true) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(width);
        ++rows;
    }
    layout.endLayout();
    return std::max(rows, 1);
}

void LogView::updateScrollRange(bool toEnd) {
    // The scroll bar counts lines; its last value shows the last lines at the bottom.
    const int rowHeight = QFontMetrics(font()).lineSpacing();
    const int visibleRows = std::max(1, (viewport()->height() - 2 * margin) / rowHeight);
    qsizetype first = lineStarts_.size();
    int rows = 0;
    while (first > 0) {
        rows += rowsOf(line(first - 1));
        if (rows > visibleRows)
            break;
        --first;
    }
    QScrollBar* bar = verticalScrollBar();
    // Read before setRange() changes the maximum, so that a view at the end stays there when a
    // resize alters the wrapping.
    const bool wasAtEnd = bar->value() >= bar->maximum();
    bar->setRange(0, int(std::min<qsizetype>(first, std::numeric_limits<int>::max())));
    bar->setPageStep(visibleRows);
    bar->setSingleStep(1);
    if (toEnd || wasAtEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(viewport());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::Text));
    const int height = viewport()->height();
    const qsizetype selectionStart = std::min(anchor_, cursor_);
    const qsizetype selectionEnd = std::max(anchor_, cursor_);
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(group, QPalette::Highlight));
    selected.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    qreal y = margin;
    for (qsizetype index = verticalScrollBar()->value(); index < lineStarts_.size() && y < height;
         ++index) {
        const QStringView shown = line(index);
        QTextLayout layout(shown.toString(), font());
        layOut(layout);
        QList<QTextLayout::FormatRange> selections;
        // Cuts the selection to this line, relative to its start. A line from 40 to 60 with 50 to
        // 100 selected gets start 10 and length 10.
        const qsizetype start = lineStarts_[index];
        const qsizetype from = std::max(selectionStart, start);
        const qsizetype to = std::min(selectionEnd, start + shown.size());
        if (from < to) {
            selected.start = int(from - start);
            selected.length = int(to - from);
            selections.append(selected);
        }
        layout.draw(&painter, QPointF(margin, y), selections);
        // positionAt() and characterRect() step down by the same height, so a change here has to
        // be made there too.
        y += std::max<qreal>(layout.boundingRect().height(), QFontMetrics(font()).lineSpacing());
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!findBar_->isHidden())
        placeFindBar();
    updateScrollRange(false);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    if (event->matches(QKeySequence::FindNext)) {
        findNext();
        return;
    }
    if (event->key() == Qt::Key_Escape && !findBar_->isHidden()) {
        closeFind();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift with a movement key selects from the anchor, as in any text box.
        const qsizetype index = lineOf(cursor_);
        const qsizetype column = cursor_ - lineStarts_[index];
        const bool wholeLog = event->modifiers() & Qt::ControlModifier;
        // Keeps the column when moving by a line, up to the other line's length: from column 10 to
        // a line of 4 characters gives column 4.
        auto columnIn = [&](qsizetype other) {
            return lineStarts_[other] + std::min<qsizetype>(column, line(other).size());
        };
        std::optional<qsizetype> to;
        switch (event->key()) {
        case Qt::Key_Left:
            to = cursor_ - 1;
            break;
        case Qt::Key_Right:
            to = cursor_ + 1;
            break;
        case Qt::Key_Up:
            to = index > 0 ? columnIn(index - 1) : 0;
            break;
        case Qt::Key_Down:
            to = index + 1 < lineStarts_.size() ? columnIn(index + 1) : text_.size();
            break;
        case Qt::Key_Home:
            to = wholeLog ? 0 : lineStarts_[index];
            break;
        case Qt::Key_End:
            to = wholeLog ? text_.size() : lineStarts_[index] + line(index).size();
            break;
        default:
            break;
        }
        if (to) {
            moveCursor(*to, true);
            selectionMade();
            return;
        }
    }
    // Without Shift the movement keys scroll and leave the cursor and the selection as they are.
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::mousePressEvent(QMouseEvent* event) {
    // Another button leaves the selection alone, so that the context menu can still copy it.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        moveCursor(positionAt(event->position().toPoint()), true);
}

// The primary selection is set at the end of a drag, not at each move.
void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        selectionMade();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A word is what a name in the log is made of: a shape file name such as "a1t10mStrt.s".
    const qsizetype at = positionAt(event->position().toPoint());
    const qsizetype index = lineOf(at);
    const qsizetype lineStart = lineStarts_[index];
    const QStringView shown = line(index);
    auto inWord = [](QChar c) { return !c.isSpace() && c != u'\'' && c != u'(' && c != u')'; };
    // Grows the range both ways from the click, within the line. In 'road.s' a click on the a
    // selects road.s without its quotes. Between two separators the range stays empty, which
    // clears the selection.
    qsizetype start = at - lineStart;
    qsizetype end = start;
    while (start > 0 && inWord(shown[start - 1]))
        --start;
    while (end < shown.size() && inWord(shown[end]))
        ++end;
    select(lineStart + start, lineStart + end);
    selectionMade();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu must outlive this call. It deletes itself on closing
    // instead of piling up as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace velmar

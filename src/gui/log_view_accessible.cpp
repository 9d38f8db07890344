/*
 * Lets assistive technology read and drive the log view through Qt's accessibility interfaces.
 * Once the factory is installed, Qt asks it for an object's interface, and a log view gets one
 * that keeps no copy of the text or the selection but turns to the view for them. Offsets coming
 * in are turned into positions in the held text, and positions going out are turned back into
 * offsets in the shown text.
 */
#include "gui/log_view_accessible.h"

#include "gui/log_view.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <limits>

namespace velmar {

namespace {

// Qt's text interface counts in int, the log in qsizetype; a value too large for int is capped,
// not truncated.
int clampedToInt(qsizetype value) {
    return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
}

} // namespace

// The log as assistive technology reads it: a read-only text of several lines with a caret and
// a selection, in the offsets of the text as shown (a line break is one character), as a
// read-only text box of Qt's own would give it.
class LogViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is that of an editable text; state() adds that it is read-only.
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the text interface is a second base class with its own address within
        // the object, and the caller gets a bare void pointer.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return view()->plainText();
        return QAccessibleWidget::text(type);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
        const LogView* v = view();
        if (selectionIndex != 0 || v->anchor_ == v->cursor_)
            return;
        *startOffset = clampedToInt(v->shownOffset(std::min(v->anchor_, v->cursor_)));
        *endOffset = clampedToInt(v->shownOffset(std::max(v->anchor_, v->cursor_)));
    }
    int selectionCount() const override { return view()->anchor_ == view()->cursor_ ? 0 : 1; }
    // The view holds a single selection, so adding one replaces it.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        // Collapses the selection to the cursor, so the caret stays where it is.
        if (selectionIndex == 0)
            view()->select(view()->cursor_, view()->cursor_);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->select(view()->positionOfShown(startOffset),
                           view()->positionOfShown(endOffset));
    }

    int cursorPosition() const override {
        return clampedToInt(view()->shownOffset(view()->cursor_));
    }
    void setCursorPosition(int position) override {
        view()->moveCursor(view()->positionOfShown(position), false);
    }

    QString text(int startOffset, int endOffset) const override {
        return view()->shownText(startOffset, endOffset);
    }
    int characterCount() const override { return clampedToInt(view()->shownSize()); }

    QRect characterRect(int offset) const override {
        const QRect inViewport = view()->characterRect(view()->positionOfShown(offset));
        if (inViewport.isEmpty())
            return {};
        // The view answers in viewport coordinates, while the interface speaks in those of the
        // screen.
        return {view()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint inViewport = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(inViewport))
            return -1;
        return clampedToInt(view()->shownOffset(view()->positionAt(inViewport)));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        (void)endIndex;
        view()->scrollToLine(view()->lineOf(view()->positionOfShown(startIndex)));
    }
    // The log has one font and one colour throughout.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    LogView* view() const { return static_cast<LogView*>(widget()); }
};

namespace {

QAccessibleInterface* logViewAccessible(const QString& className, QObject* object) {
    // The class name is compared before the cast, and view() relies on that when it casts the
    // widget back. Null leaves the object to other factories.
    if (object && object->isWidgetType() &&
        className == QLatin1StringView(LogView::staticMetaObject.className()))
        return new LogViewAccessible(static_cast<LogView*>(object));
    return nullptr;
}

} // namespace

void installLogViewAccessibility() {
    // The static's initialiser runs once, so the factory is installed a single time however many
    // views are made.
    static const bool installed = [] {
        QAccessible::installFactory(logViewAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace velmar

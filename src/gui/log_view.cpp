#include "gui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

constexpr int margin = 4;

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

void LogView::setText(const QString& text) {
    text_ = text;
    lineStarts_ = {0};
    indexFrom(0);
    updateScrollRange(true);
    Q_EMIT textChanged();
}

void LogView::append(QStringView text) {
    const qsizetype from = text_.size();
    text_ += text;
    indexFrom(from);
    updateScrollRange(true);
    Q_EMIT textChanged();
}

QString LogView::plainText() const {
    QString shown = text_;
    shown.replace(u"\r\n"_s, u"\n"_s);
    return shown;
}

void LogView::indexFrom(qsizetype position) {
    for (qsizetype i = text_.indexOf(u'\n', position); i >= 0; i = text_.indexOf(u'\n', i + 1))
        lineStarts_.append(i + 1);
}

QStringView LogView::line(qsizetype index) const {
    const qsizetype start = lineStarts_[index];
    qsizetype end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] - 1 : text_.size();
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
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const int width = viewport()->width() - 2 * margin;
    const int height = viewport()->height();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = margin;
    for (qsizetype index = verticalScrollBar()->value(); index < lineStarts_.size() && y < height;
         ++index) {
        QTextLayout layout(line(index).toString(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        qreal top = 0;
        while (true) {
            QTextLine row = layout.createLine();
            if (!row.isValid())
                break;
            row.setLineWidth(width);
            row.setPosition(QPointF(0, top));
            top += row.height();
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(margin, y));
        y += std::max<qreal>(top, QFontMetrics(font()).lineSpacing());
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange(false);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QApplication::clipboard()->setText(plainText());
        return;
    }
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

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Copy the whole log"), this,
                   [this] { QApplication::clipboard()->setText(plainText()); });
    menu.exec(event->globalPos());
}

} // namespace velmar

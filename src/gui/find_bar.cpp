/*
 * Builds a one-row search bar and turns what the user does in it into two signals; the searching
 * is left to whoever receives them. Enter in the field and the find-next key emit findNext, Escape
 * and the button closeRequested. The receiver reads text() and answers through showNotFound(). The
 * note then stays until the text is edited or set anew, or a later answer clears it.
 */
#include "gui/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace velmar {

using namespace Qt::StringLiterals;

const QString FindBar::notFoundNote = u"Not found"_s;

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(u"findBar"_s);
    setAutoFillBackground(true);
    // A click beside its controls is no click into the log around it.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* label = new QLabel(u"Find:"_s, this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(u"findText"_s);
    label->setBuddy(edit_);
    status_ = new QLabel(this);
    status_->setObjectName(u"findStatus"_s);
    auto* close = new QToolButton(this);
    close->setObjectName(u"findClose"_s);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    close->setToolTip(u"Close the find bar"_s);
    close->setAccessibleName(close->toolTip());
    // Escape closes it from the keyboard; Tab goes from the text back to the log.
    close->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(4);
    row->addWidget(label);
    row->addWidget(edit_, 1);
    row->addWidget(status_);
    row->addWidget(close);
    connect(edit_, &QLineEdit::returnPressed, this, &FindBar::findNext);
    // A note on a text that is no longer there would mislead.
    connect(edit_, &QLineEdit::textEdited, this, [this] { showNotFound(false); });
    connect(close, &QToolButton::clicked, this, &FindBar::closeRequested);
}

// Setting the field's text from code emits no textEdited, so the old note is cleared here as well.
void FindBar::setText(const QString& what) {
    edit_->setText(what);
    edit_->selectAll();
    showNotFound(false);
}

QString FindBar::text() const {
    return edit_->text();
}

void FindBar::showNotFound(bool notFound) {
    status_->setText(notFound ? notFoundNote : QString());
}

bool FindBar::showsNotFound() const {
    // The label's text is the only record of the last result.
    return !status_->text().isEmpty();
}

// Gets the keys that the text field leaves unused. Returning without the base class keeps a
// handled key from going on to the parent, which could act on it too.
void FindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    if (event->matches(QKeySequence::FindNext)) {
        Q_EMIT findNext();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        edit_->selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmar

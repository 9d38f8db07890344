#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace velmar {

// The bar under the log in which its text is found: the text to find, what came of the last
// search, and a button that closes it. The log does the finding, on the bar's signals.
class FindBar final : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    // Shown in the bar while the text to find is nowhere in the log.
    static const QString notFoundNote;

    // The bar with `what` to find, all of it selected, so that typing replaces it.
    void setText(const QString& what);
    QString text() const;
    QLineEdit* edit() const { return edit_; }
    void showNotFound(bool notFound);
    bool showsNotFound() const;

Q_SIGNALS:
    // Enter or F3: find the next match.
    void findNext();
    // Escape or the close button.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* edit_;
    QLabel* status_;
};

} // namespace velmar

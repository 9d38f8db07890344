// The real window on a real X server: every control stands where the layout in twips puts it,
// and every caption can be read whole in the font the window system gives the window. Run
// under Xvfb by run-screen-test.sh, once per QT_SCALE_FACTOR.
//
// Usage: caption_fit_test MSTS_ROOT PNG_FILE
//   MSTS_ROOT  a copy of an installation (start-up only reads it)
//   PNG_FILE   where the window's own picture of itself goes
// Prints one line per check, then "N passed, N failed"; exits 1 when a check failed.

#include "catalogue/installation.h"
#include "catalogue/local_file_system.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWindow>

#include <cstdio>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

int passed = 0;
int failed = 0;

void check(bool ok, const QString& what) {
    (ok ? passed : failed) += 1;
    std::printf("%s - %s\n", ok ? "ok" : "FAIL", qPrintable(what));
}

void note(const QString& what) {
    std::printf("  # %s\n", qPrintable(what));
}

// Start-up shows a message box on failure; here it must not wait for a click that never comes.
class SilentDialogs final : public velmar::WindowDialogs {
public:
    void critical(QWidget*, const QString& text) override {
        check(false, u"no message box at start-up, got: "_s + text);
    }
    std::optional<QString> saveFileName(QWidget*, const QString&) override { return {}; }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> installFolder(QWidget*) override {
        check(false, u"no folder dialog at start-up"_s);
        return {};
    }
    void about(QWidget*, const QString&) override {}
    bool openFolder(const QString&) override { return true; }
};

QString rectText(const QRect& r) {
    return u"(%1, %2, %3 x %4)"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The layout's units: a pixel is 15 twips at 100 %; Qt scales these logical pixels itself.
QRect fromTwips(int left, int top, int width, int height) {
    return {left / 15, top / 15, width / 15, height / 15};
}

QString shownText(const QString& caption) {
    QString text = caption;
    // "&&" stands for "&"; a single "&" marks the access key and takes no room.
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Where a caption's letters are drawn, in its widget's coordinates, as the widget's own paint
// code places them.
QRect captionRect(QWidget* w) {
    QStyle* style = w->style();
    const QFontMetrics fm(w->font());
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        const QRect contents = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio);
        return style->itemTextRect(
            fm, contents, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, true, opt.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        return style->itemTextRect(fm, contents, Qt::AlignCenter | Qt::TextShowMnemonic, true,
                                   opt.text);
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        QRect contents = label->contentsRect();
        if (label->indent() > 0)
            contents.adjust(label->indent(), 0, 0, 0);
        return style->itemTextRect(fm, contents, label->alignment(), true, label->text());
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = box->alignment();
        return style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    }
    return {};
}

// The part of a control that paints over whatever lies below it, in its parent's coordinates.
// Option buttons and labels paint only their indicator and letters, and no widget paints
// beyond its own rectangle; the other controls fill their whole rectangle.
QRect inkRect(QWidget* w) {
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        const QRect indicator =
            radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, radio);
        return (indicator | captionRect(w)).intersected(w->rect()).translated(w->pos());
    }
    if (qobject_cast<QLabel*>(w))
        return captionRect(w).intersected(w->rect()).translated(w->pos());
    return w->geometry();
}

QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

struct Placed {
    QString name;
    QWidget* widget;
    QRect expected; // in the parent's coordinates
    bool inFrame;   // the rows of the panel stand in the frame, all else in the window
};

void checkCaption(const Placed& p, const QList<QWidget*>& siblings) {
    QWidget* w = p.widget;
    const QString caption = captionOf(w);
    const QString text = shownText(caption);
    const QFontMetrics fm(w->font());
    const QRect letters = captionRect(w);
    const int advance = fm.horizontalAdvance(text);

    // Cut by the control's own edges: the letters outside its rectangle are not painted.
    const int cutRight = qMax(0, letters.right() - w->rect().right());
    const int cutLeft = qMax(0, w->rect().left() - letters.left());
    const int cutBottom = qMax(0, letters.bottom() - w->rect().bottom());
    const int cutTop = qMax(0, w->rect().top() - letters.top());
    QString detail = u"\"%1\": text %2 px wide, drawn at %3 in a control %4 x %5"_s.arg(text)
                         .arg(advance)
                         .arg(rectText(letters))
                         .arg(w->width())
                         .arg(w->height());
    if (cutLeft + cutRight > 0)
        detail += u"; cut by %1 px across"_s.arg(cutLeft + cutRight);
    if (cutTop + cutBottom > 0)
        detail += u"; cut by %1 px in height"_s.arg(cutTop + cutBottom);
    check(cutLeft + cutRight + cutTop + cutBottom == 0, p.name + u" caption fits: "_s + detail);

    // The glyphs' own ink, narrower than their advance by the side bearings: how much of the
    // letters themselves is lost, rather than of the room after them.
    const QRect ink = fm.tightBoundingRect(text).translated(letters.left(), 0);
    const int inkCut = qMax(0, ink.right() - w->rect().right());
    if (inkCut > 0)
        note(p.name +
             u": %1 px of the letters' ink itself lie beyond the right edge"_s.arg(inkCut));

    // The width the style asks for the caption; a push button's is its minimum, not its need.
    if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QGroupBox*>(w)) {
        const QSize hint = w->sizeHint();
        check(hint.width() <= w->width(),
              p.name + u" size hint %1 px wide within %2 px, short by %3 px"_s.arg(hint.width())
                           .arg(w->width())
                           .arg(qMax(0, hint.width() - w->width())));
        if (hint.height() > w->height())
            note(p.name + u": the style's size hint is %1 px high in %2 px"_s.arg(hint.height())
                              .arg(w->height()));
    }

    // Cut by the edges of the window or frame it stands in.
    QWidget* parent = w->parentWidget();
    const QRect inParent = letters.translated(w->pos());
    const int outside = qMax(0, inParent.right() - parent->rect().right());
    check(outside == 0, p.name + u" caption inside its %1 (%2 px wide): ends at %3%4"_s
                                     .arg(parent->isWindow() ? u"window"_s : u"frame"_s)
                                     .arg(parent->width())
                                     .arg(inParent.right() + 1)
                                     .arg(outside ? u", %1 px beyond"_s.arg(outside) : QString()));

    // Covered by a sibling that lies on top of it or paints into the same place.
    const QRect shown = inParent.intersected(w->geometry());
    for (QWidget* other : siblings) {
        if (other == w || !other->isVisible())
            continue;
        const QRect ink = inkRect(other);
        const QRect overlap = shown.intersected(ink);
        if (overlap.isEmpty())
            continue;
        check(false, p.name + u" caption clear of %1: %2 px of it run under %1 at %3"_s
                                  .arg(other->objectName().isEmpty() ? captionOf(other)
                                                                     : other->objectName())
                                  .arg(overlap.width())
                                  .arg(rectText(ink)));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: caption_fit_test MSTS_ROOT PNG_FILE\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString pngFile = QString::fromLocal8Bit(argv[2]);

    // Anything but a real X server would measure fonts that no user sees.
    // The window system's own platform, not offscreen: only there are fonts and styles real.
#ifdef Q_OS_WIN
    const QString platform = u"windows"_s;
#else
    const QString platform = u"xcb"_s;
#endif
    check(QGuiApplication::platformName() == platform,
          u"runs on the %1 platform (got %2)"_s.arg(platform, QGuiApplication::platformName()));

    velmar::MainWindow window([] { return std::make_unique<velmar::LocalFileSystem>(); },
                              std::make_unique<velmar::FixedRootLookup>(root),
                              std::make_unique<SilentDialogs>());
    window.show();
    window.startUp();
    // No deadline: the script's own guard ends a server that never shows the window.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    const QFontInfo font(window.font());
    note(u"scale factor %1, device pixel ratio %2, style %3, font %4 %5 pt (%6 px)"_s
             .arg(qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s))
             .arg(window.devicePixelRatioF())
             .arg(window.style()->name())
             .arg(font.family())
             .arg(font.pointSizeF())
             .arg(font.pixelSize()));

    check(window.windowTitle() == u"Velmar"_s, u"window caption \"Velmar\""_s);
    check(window.size() == QSize(383, 440),
          u"client area 383 x 440 (5745 x 6600 twips), got %1 x %2"_s.arg(window.width())
              .arg(window.height()));
    check(window.minimumSize() == window.maximumSize(), u"window cannot be resized"_s);
    const QSize expectedDevice = QSize(383, 440) * window.devicePixelRatioF();

    QLabel* selectRoute = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == u"Select route:"_s)
            selectRoute = label;
    }
    auto* transform = window.findChild<QGroupBox*>(u"Transform"_s);

    QList<Placed> placed;
    auto expect = [&](const QString& name, QWidget* w, QRect r, bool inFrame = false) {
        check(w != nullptr, name + u" exists"_s);
        if (w)
            placed.append({name, w, r, inFrame});
    };
    expect(u"Label1 \"Select route:\""_s, selectRoute, fromTwips(600, 150, 1095, 255));
    expect(u"cmbRoutes"_s, window.findChild<QComboBox*>(u"cmbRoutes"_s),
           fromTwips(1680, 120, 3255, 315));
    expect(u"optDynamic(0)"_s, window.findChild<QRadioButton*>(u"optDynamic(0)"_s),
           fromTwips(600, 480, 3015, 255));
    expect(u"optDynamic(1)"_s, window.findChild<QRadioButton*>(u"optDynamic(1)"_s),
           fromTwips(3000, 480, 3015, 255));
    expect(u"Transform"_s, transform, fromTwips(120, 840, 5535, 2055));
    for (int i = 0; i < 5; ++i) {
        const QString row = QString::number(i);
        expect(u"txtTrack("_s + row + u')',
               window.findChild<QLineEdit*>(u"txtTrack("_s + row + u')'),
               fromTwips(120, 240 + 360 * i, 2415, 315), true);
        expect(u"Label"_s + QString::number(i + 3) + u" \">>\""_s,
               window.findChild<QLabel*>(u"Label"_s + QString::number(i + 3)),
               fromTwips(2640, 270 + 360 * i, 255, 255), true);
        expect(u"cmbTracks("_s + row + u')',
               window.findChild<QComboBox*>(u"cmbTracks("_s + row + u')'),
               fromTwips(3000, 240 + 360 * i, 2415, 315), true);
    }
    expect(u"txtMessages"_s, window.findChild<QWidget*>(u"txtMessages"_s),
           fromTwips(120, 3000, 5535, 2655));
    expect(u"cmdCheck"_s, window.findChild<QPushButton*>(u"cmdCheck"_s),
           fromTwips(600, 5760, 975, 375));
    expect(u"cmdUpdate"_s, window.findChild<QPushButton*>(u"cmdUpdate"_s),
           fromTwips(1800, 5760, 975, 375));
    expect(u"cmdSave"_s, window.findChild<QPushButton*>(u"cmdSave"_s),
           fromTwips(3000, 5760, 975, 375));
    expect(u"cmdQuit"_s, window.findChild<QPushButton*>(u"cmdQuit"_s),
           fromTwips(4200, 5760, 975, 375));
    expect(u"Label2"_s, window.findChild<QLabel*>(u"Label2"_s), fromTwips(120, 6240, 5535, 255));

    for (const Placed& p : placed) {
        QWidget* parent = p.inFrame ? static_cast<QWidget*>(transform) : &window;
        check(p.widget->parentWidget() == parent,
              p.name + u" stands in the "_s + (p.inFrame ? u"frame"_s : u"window"_s));
        check(p.widget->geometry() == p.expected, p.name + u" at "_s + rectText(p.expected) +
                                                      u", got "_s + rectText(p.widget->geometry()));
    }

    for (const Placed& p : placed) {
        if (captionOf(p.widget).isEmpty())
            continue;
        const QList<QWidget*> siblings =
            p.widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        checkCaption(p, siblings);
    }

    // The lists show their picked entry in the edit field; a longer entry is cut there, though
    // the opened list shows it whole. Reported, not judged: entries come from the installation.
    for (const Placed& p : placed) {
        auto* box = qobject_cast<QComboBox*>(p.widget);
        if (!box || box->count() == 0)
            continue;
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                         QStyle::SC_ComboBoxEditField, box);
        const QFontMetrics fm(box->font());
        QString widest;
        for (int i = 0; i < box->count(); ++i) {
            if (fm.horizontalAdvance(box->itemText(i)) > fm.horizontalAdvance(widest))
                widest = box->itemText(i);
        }
        note(u"%1: widest of %2 entries \"%3\" is %4 px in an edit field %5 px wide"_s.arg(p.name)
                 .arg(box->count())
                 .arg(widest)
                 .arg(fm.horizontalAdvance(widest))
                 .arg(field.width()));
    }

    const QPixmap picture = window.grab();
    check(picture.save(pngFile, "PNG"), u"window picture saved to "_s + pngFile);
    check(picture.size() == expectedDevice,
          u"window picture %1 x %2 device pixels, expected %3 x %4"_s.arg(picture.width())
              .arg(picture.height())
              .arg(expectedDevice.width())
              .arg(expectedDevice.height()));

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

#pragma once

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <initializer_list>

class QVBoxLayout;

// The dialogs are laid out in twips (1/1440 inch), converted with the
// screen's logical DPI. The twips were measured for an 8-point dialog font
// 13 pixels high at 96 DPI; a larger font scales the whole dialog with it,
// so that captions are not cut off.
namespace DialogGeometry
{

inline qreal pixelsPerTwip()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    const qreal designHeight = 13.0 * dpi / 96.0;
    const qreal fontScale =
        qMax<qreal>(1.0, QFontMetricsF(QGuiApplication::font()).height() / designHeight);
    return dpi / 1440.0 * fontScale;
}

inline int px(int twips)
{
    return qRound(twips * pixelsPerTwip());
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// A control placed in twips; a height too small for the font in use grows
// to what the control needs (0: as high as it needs).
template <typename W> W *placed(W *w, int left, int top, int width, int height)
{
    w->setGeometry(px(left), px(top), px(width), qMax(px(height), w->sizeHint().height()));
    return w;
}

// Grows each caption (label, button, check box, option button) placed in a
// window or one of its frames to what its text needs with the font in use,
// where the twips fall short. Places and order stay: what stands further along
// the row of a control that grew keeps its distance from it, and the frames
// and the window grow to hold what grew or moved.
void fitCaptions(QWidget *window);

// The windows laid out by Qt rather than in twips: `content` above a row of
// `buttons` at the right. Returns the window's layout.
QVBoxLayout *contentAboveButtons(QWidget *window, QWidget *content,
                                 std::initializer_list<QWidget *> buttons);

// The dialogs open in the centre of the screen.
inline void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace DialogGeometry

#pragma once

#include "puzzle/PuzzleBoard.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QRubberBand;

// The puzzle's window: shows the board and turns mouse drags into drops.
class Puzzle : public QWidget
{
    Q_OBJECT
public:
    static const QString Caption;  // "Number Puzzle"
    static const QString Greeting; // the start message, CR LF included

    struct Options {
        // Shows the start message and returns when it is closed.
        std::function<void(QWidget *parent, const QString &text)> showGreeting;
        PuzzleBoard::Random random; // null: seeded from the clock
    };

    explicit Puzzle(Options options = {});

    // Greeting, shuffle, movable tiles; call before showing the window.
    void Load();

    const PuzzleBoard &board() const { return m_board; }
    // The label array Box, cells 0 to 24.
    QList<QLabel *> Box;

    // Cell under a point of the window, the top one where cells overlap;
    // -1 on the background.
    int cellAt(const QPoint &pos) const;

    static void defaultGreeting(QWidget *parent, const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showBoard();
    int twips(int t) const;

    Options m_options;
    PuzzleBoard m_board;
    QRubberBand *m_outline = nullptr;
    int m_dragSource = -1;
    QPoint m_grab; // where in the dragged cell the mouse took hold
};

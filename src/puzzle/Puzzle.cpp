#include "puzzle/Puzzle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>

const QString Puzzle::Caption = QStringLiteral("Number Puzzle");
const QString Puzzle::Greeting =
    QStringLiteral("This product was developed by the creative mind of Jessa Norwin!\r\n"
                   "     Here is a little something special for finding my easter egg!");

namespace
{

// Two faces that a plain Debian installation has (fonts-dejavu-core): a sans
// and a serif, so that a number reads differently in an even and an odd cell.
QFont cellFont(PuzzleBoard::Face face)
{
    QFont f(face == PuzzleBoard::Face::Sans ? QStringLiteral("DejaVu Sans")
                                            : QStringLiteral("DejaVu Serif"),
            18, QFont::Bold);
    return f;
}

} // namespace

Puzzle::Puzzle(Options options)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_options(std::move(options))
{
    // A tool window keeps the puzzle out of the task bar; it is still the
    // program's only window, so closing it ends the program.
    setAttribute(Qt::WA_QuitOnClose);
    setWindowTitle(Caption);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    // The board is 3015 x 2415 twips; the window leaves a 15-twip margin.
    setFixedSize(twips(3030), twips(2430));
    for (int k = 0; k < PuzzleBoard::CellCount; ++k) {
        auto *box = new QLabel(this);
        box->setObjectName(QStringLiteral("Box%1").arg(k));
        const int row = k / PuzzleBoard::Columns, column = k % PuzzleBoard::Columns;
        // Computed from twips edge by edge, so that neighbours overlap by one
        // border as the cells are laid out.
        const int left = twips(600 * column), top = twips(480 * row);
        box->setGeometry(left, top, twips(600 * column + 615) - left, twips(480 * row + 495) - top);
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        box->setLineWidth(1);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(cellFont(PuzzleBoard::face(k)));
        box->setAutoFillBackground(true);
        // The window does the dragging; a label would keep the mouse to itself.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        Box.append(box);
    }
    m_outline = new QRubberBand(QRubberBand::Rectangle, this);
    showBoard();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

int Puzzle::twips(int t) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return qRound(t * dpi / 1440.0);
}

void Puzzle::defaultGreeting(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tilvar"), text, QMessageBox::Ok, parent);
    box.exec();
}

void Puzzle::Load()
{
    if (m_options.showGreeting)
        m_options.showGreeting(this, Greeting);
    else
        defaultGreeting(nullptr, Greeting);
    m_board.Shuffle(m_options.random ? m_options.random : PuzzleBoard::clockSeeded());
    m_board.EnableMovableTiles();
    showBoard();
}

void Puzzle::showBoard()
{
    for (int k = 0; k < PuzzleBoard::CellCount; ++k) {
        const PuzzleBoard::Cell &c = m_board.cell(k);
        QLabel *box = Box.at(k);
        box->setText(c.caption);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(c.colour));
        pal.setColor(QPalette::WindowText, Qt::black);
        box->setPalette(pal);
        box->setCursor(c.movable ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
}

int Puzzle::cellAt(const QPoint &pos) const
{
    for (int k = PuzzleBoard::CellCount - 1; k >= 0; --k)
        if (Box.at(k)->geometry().contains(pos))
            return k;
    return -1;
}

void Puzzle::mousePressEvent(QMouseEvent *event)
{
    const int k = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    if (k < 0 || !m_board.cell(k).movable)
        return;
    m_dragSource = k;
    m_grab = event->position().toPoint() - Box.at(k)->pos();
    m_outline->setGeometry(Box.at(k)->geometry());
    m_outline->show();
    m_outline->raise();
}

void Puzzle::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragSource >= 0)
        m_outline->move(event->position().toPoint() - m_grab);
}

void Puzzle::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragSource < 0 || event->button() != Qt::LeftButton)
        return;
    const int source = m_dragSource;
    m_dragSource = -1;
    m_outline->hide();
    // Anywhere but the empty cell the tile stays where it was.
    const int target = cellAt(event->position().toPoint());
    if (target >= 0 && m_board.DragDrop(target, source))
        showBoard();
}

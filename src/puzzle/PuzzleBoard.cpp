/*
 * Holds the puzzle's 25 cells and the rules for moving tiles among them, with no window involved.
 * The constructor lays the tiles out in order, Shuffle scrambles them by swapping captions and
 * colours, and EnableMovableTiles marks the empty cell's neighbours as movable. DragDrop takes
 * only movable tiles and neither the constructor nor Shuffle sets that flag, so no drop is
 * accepted until EnableMovableTiles has run.
 */
#include "puzzle/PuzzleBoard.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <memory>
#include <utility>

PuzzleBoard::PuzzleBoard()
{
    for (int k = 0; k < CellCount - 1; ++k) {
        m_cells[k].caption = QString::number(k + 1);
        m_cells[k].colour = k % 2 == 0 ? White : Red;
    }
    m_cells[CellCount - 1] = Cell{};
}

int PuzzleBoard::emptyCell() const
{
    for (int k = 0; k < CellCount; ++k)
        if (m_cells[k].colour == Black)
            return k;
    return -1;
}

void PuzzleBoard::Shuffle(const Random &random)
{
    for (int pass = 0; pass < 4; ++pass) {
        for (int j = 0; j < CellCount; ++j) {
            // Only 24 targets: the last cell is swapped only as j.
            const int r = static_cast<int>(random() * 24);
            if (r < 0 || r >= CellCount - 1)
                continue; // a source outside [0, 1) would leave the board
            std::swap(m_cells[j].caption, m_cells[r].caption);
            std::swap(m_cells[j].colour, m_cells[r].colour);
        }
    }
}

void PuzzleBoard::EnableMovableTiles()
{
    const int k = emptyCell();
    if (k < 0)
        return;
    // Each neighbour is checked against the board's edge by column or row. For example, with the
    // empty cell at 24 (row 4, column 4), cells 23 and 19 become movable, while 25 and 29 are
    // skipped.
    if (k % Columns != 0)
        m_cells[k - 1].movable = true;
    if (k % Columns != Columns - 1)
        m_cells[k + 1].movable = true;
    if (k >= Columns)
        m_cells[k - Columns].movable = true;
    if (k < CellCount - Columns)
        m_cells[k + Columns].movable = true;
}

bool PuzzleBoard::DragDrop(int index, int source)
{
    if (index < 0 || index >= CellCount || source < 0 || source >= CellCount)
        return false;
    if (m_cells[index].colour != Black || !m_cells[source].movable)
        return false;
    m_cells[index].caption = m_cells[source].caption;
    m_cells[index].colour = m_cells[source].colour;
    m_cells[source].caption = QStringLiteral(" ");
    m_cells[source].colour = Black;
    // EnableMovableTiles only sets flags, so the old neighbours are cleared first.
    for (Cell &c : m_cells)
        c.movable = false;
    EnableMovableTiles();
    return true;
}

PuzzleBoard::Random PuzzleBoard::clockSeeded()
{
    auto generator = std::make_shared<QRandomGenerator>(
        static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    return [generator] { return generator->generateDouble(); };
}

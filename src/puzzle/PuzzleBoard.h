#pragma once

#include <QString>

#include <array>
#include <functional>

// The 5 x 5 board of the number puzzle without any window: 24 tiles and one
// empty cell. A tile is a caption and a colour; it moves between cells, while
// each cell keeps its own font.
class PuzzleBoard
{
public:
    static constexpr int CellCount = 25;
    static constexpr int Columns = 5;

    // Colours as 0xRRGGBB. The empty cell is the one coloured Black.
    static constexpr unsigned White = 0xffffff;
    static constexpr unsigned Red = 0xff0000;
    static constexpr unsigned Black = 0x000000;

    // The face of a cell's font: even cells one, odd cells the other.
    enum class Face { Sans, Serif };

    struct Cell {
        QString caption;
        unsigned colour = Black;
        bool movable = false; // automatic drag mode: pressing on it starts a drag
    };

    // A uniform random number in [0, 1).
    using Random = std::function<double()>;

    // Cell k holds k + 1, white for even k, red for odd k; cell 24 is empty.
    // No cell is movable yet.
    PuzzleBoard();

    const Cell &cell(int k) const { return m_cells.at(k); }
    static Face face(int k) { return k % 2 == 0 ? Face::Sans : Face::Serif; }
    // The lowest cell coloured black.
    int emptyCell() const;

    // Four passes; in each, every cell j swaps its tile with cell
    // r = int(random() * 24). Swaps are unrestricted: the result need not be
    // solvable.
    void Shuffle(const Random &random);
    // Makes the neighbours of the empty cell movable; no other cell changes.
    void EnableMovableTiles();
    // Drops the tile of `source` on cell `index`. Only a drop of a movable
    // tile on the empty cell is taken; it returns false and changes nothing
    // otherwise.
    bool DragDrop(int index, int source);

    // Random numbers from a generator seeded with the clock.
    static Random clockSeeded();

private:
    std::array<Cell, CellCount> m_cells;
};

/*
 * Opens the puzzle window, with the greeting and shuffle first, and runs until it closes.
 */
#include "puzzle/Puzzle.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tilvar"));
    Puzzle puzzle;
    puzzle.Load();
    puzzle.show();
    return app.exec();
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The data the control punches out for "PU," n (1 tool data, 2 the current
// program, 3 all programs, 4 parameters and backlash, 5 axis surveys): the
// lines of DIR/n.txt when --punch-dir names a folder holding it, generated
// lines otherwise. Lines come without their line ends and never hold "%",
// which would end the program's capture.
QList<QByteArray> punchLines(const QString &dir, int n);

// The text-mode punch-out: banner, "%", the lines, "%", each line ended
// with the control's LF CR.
QByteArray punchText(const QList<QByteArray> &lines);

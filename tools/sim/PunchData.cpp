/*
 * Builds the data a control punches out for "PU," n and its text-mode form. punchLines reads
 * DIR/n.txt when that file opens and otherwise falls back to generated(n), whose lines depend only
 * on n. punchText then wraps any such list in the banner and the two "%" markers.
 */
#include "PunchData.h"

#include <QFile>

namespace
{

QList<QByteArray> generated(int n)
{
    QList<QByteArray> lines;
    switch (n) {
    case 1:
        for (int t = 1; t <= 24; ++t)
            lines << "T" + QByteArray::number(t) + " D" + QByteArray::number(t * 0.5, 'f', 3) +
                         " L" + QByteArray::number(80 + t * 2.5, 'f', 3);
        break;
    case 4:
        for (int p = 1; p <= 40; ++p)
            lines << "P" + QByteArray::number(1000 + p) + "=" + QByteArray::number(p * 37 % 1000);
        lines << "BX=0.002 BY=0.003 BZ=0.001";
        break;
    case 5:
        for (int axis = 0; axis < 3; ++axis)
            for (int s = 0; s <= 20; ++s)
                lines << QByteArray(1, "XYZ"[axis]) + QByteArray::number(s * 25) + " E" +
                             QByteArray::number((s * 7 + axis) % 11 - 5);
        break;
    default: {
        // Only n=3 repeats the program, numbered O1000 to O1002.
        const int programs = n == 3 ? 3 : 1;
        for (int p = 0; p < programs; ++p) {
            lines << "O" + QByteArray::number(1000 + p);
            for (int b = 1; b <= 30; ++b)
                lines << "N" + QByteArray::number(b * 10) + " G01 X" +
                             QByteArray::number(b * 1.25, 'f', 3) + " Y" +
                             QByteArray::number(b % 7, 'f', 3) + " F200";
            lines << "M30";
        }
    }
    }
    return lines;
}

} // namespace

QList<QByteArray> punchLines(const QString &dir, int n)
{
    if (!dir.isEmpty()) {
        QFile f(dir + QStringLiteral("/%1.txt").arg(n));
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray all = f.readAll();
            // CR LF is replaced before lone CR so that it becomes one line break, not two. "%" is
            // then dropped because it would end the capture.
            all.replace("\r\n", "\n");
            all.replace('\r', '\n');
            all.replace('%', QByteArray());
            // Only one trailing line end is chopped, so split yields no empty last line. An empty
            // file gives an empty list rather than one empty line.
            if (all.endsWith('\n'))
                all.chop(1);
            return all.isEmpty() ? QList<QByteArray>() : all.split('\n');
        }
    }
    return generated(n);
}

QByteArray punchText(const QList<QByteArray> &lines)
{
    // The exact size: 13 banner bytes plus 3 for the closing "%\n\r", and each line plus its LF
    // CR.
    qsizetype size = 16;
    for (const QByteArray &l : lines)
        size += l.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += "PUNCHING\n\r%\n\r";
    for (const QByteArray &l : lines) {
        out += l;
        out += "\n\r";
    }
    out += "%\n\r";
    return out;
}

// Renders the program's own icon to the files a desktop menu shows: an SVG
// and PNGs of the usual sizes, so the menu entry and the running window
// show one picture.
//
//   ncorvex_icon_export FOLDER SIZE...   writes FOLDER/ncorvex.svg and
//                                        FOLDER/SIZExSIZE/ncorvex.png
#include "shell/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    // A build machine has no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: ncorvex_icon_export FOLDER SIZE...\n");
        return 2;
    }
    const QDir out(args.at(1));
    const int unit = Pictures::ApplicationIconSize;

    const QString svgPath = out.filePath(QStringLiteral("ncorvex.svg"));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "ncorvex_icon_export: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    {
        QSvgGenerator svg;
        svg.setFileName(svgPath);
        svg.setSize(QSize(unit, unit));
        svg.setViewBox(QRect(0, 0, unit, unit));
        svg.setTitle(QStringLiteral("NCOrvex"));
        QPainter p;
        if (!p.begin(&svg)) {
            std::fprintf(stderr, "ncorvex_icon_export: cannot write %s\n", qPrintable(svgPath));
            return 1;
        }
        Pictures::paintApplicationIcon(p);
    }

    for (int i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "ncorvex_icon_export: not a size: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(qreal(size) / unit, qreal(size) / unit);
        Pictures::paintApplicationIcon(p);
        p.end();
        const QString dir = QStringLiteral("%1x%1").arg(size);
        const QString path = out.filePath(dir + QStringLiteral("/ncorvex.png"));
        if (!out.mkpath(dir) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "ncorvex_icon_export: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

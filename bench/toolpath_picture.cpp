// Draws the toolpath panel with a program and saves the picture, as the
// README shows it:
//   toolpath_picture PROGRAM PNG [--caret LINE] [--sent LINE] [--size WxH]
// Run offscreen (QT_QPA_PLATFORM=offscreen) or under any display.
#include "nc/ToolpathPanel.h"
#include "nc/ToolpathView.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int caret = -1, sent = -1, width = 900, height = 640;
    for (qsizetype i = args.size() - 2; i >= 0; --i) {
        const QString &option = args.at(i);
        const QString value = args.at(i + 1);
        if (option == QLatin1String("--caret"))
            caret = value.toInt();
        else if (option == QLatin1String("--sent"))
            sent = value.toInt();
        else if (option == QLatin1String("--size")) {
            width = value.section(QLatin1Char('x'), 0, 0).toInt();
            height = value.section(QLatin1Char('x'), 1, 1).toInt();
        } else
            continue;
        args.remove(i, 2);
    }
    if (args.size() != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: toolpath_picture PROGRAM PNG [--caret LINE] [--sent LINE] "
                             "[--size WxH]\n");
        return 2;
    }
    QFile program(args.at(0));
    if (!program.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program.fileName()),
                     qPrintable(program.errorString()));
        return 1;
    }

    ToolpathPanel panel;
    panel.setSettleInterval(0);
    panel.resize(width, height);
    panel.show();
    QObject::connect(&panel, &ToolpathPanel::resultReady, &app, [&] {
        panel.view()->setOrientation(ToolpathView::Orientation::Iso);
        panel.setCaretLine(caret);
        panel.setSentLine(sent);
        // One more pass of the event loop, so that the picture is painted.
        QTimer::singleShot(100, &app, [&] {
            const bool saved = panel.grab().save(args.at(1));
            if (!saved)
                std::fprintf(stderr, "%s: cannot write the picture\n", qPrintable(args.at(1)));
            app.exit(saved ? 0 : 1);
        });
    });
    panel.setProgram(program.readAll());
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "no picture within a minute\n");
        app.exit(1);
    });
    return app.exec();
}

// The floor for bench_startup: a bare QScintilla program that shows its
// control maximised and, after the first paint, writes the file its
// argument names and ends.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

namespace
{
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *window, QString path) : m_window(window), m_path(std::move(path))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [path = m_path] {
                QFile f(path);
                QCoreApplication::exit(f.open(QIODevice::WriteOnly) ? 0 : 1);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    QString m_path;
    bool m_done = false;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QsciScintilla text;
    FirstPaint watch(&text, QString::fromLocal8Bit(argv[1]));
    text.showMaximized();
    return app.exec();
}

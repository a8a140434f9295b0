#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>

// What an operation needs of the world around it: yielding to the event loop,
// a clock, and modal messages. The editor answers messages with message
// boxes; tests answer them from a script. Everything here is headless.

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

class Host
{
public:
    static const QString AppTitle; // "NCOrvex"

    virtual ~Host();

    // Let pending events run, then return. Waits at most about 10 ms when
    // nothing is pending, waking at once on activity of a watched object.
    virtual void yield() = 0;
    // Monotonic seconds since an arbitrary start; never jumps back at midnight.
    virtual double now() const = 0;
    virtual MsgAnswer message(const QString &text, MsgIcon icon = MsgIcon::None,
                              MsgButtons buttons = MsgButtons::Ok,
                              const QString &title = AppTitle) = 0;
    // The hourglass while an operation prepares; no effect without windows.
    virtual void setBusyCursor(bool busy) { Q_UNUSED(busy); }

    // The host in force for this program (the editor's, or a test's).
    static Host &current();
    static void install(Host *host);
};

// The answer that starts nothing, for a message nobody is there to answer
// or one closed without an answer: Ok to a notice, No to a yes-or-no
// question, Cancel wherever it is offered.
MsgAnswer safestAnswer(MsgButtons buttons);

// A file name as a message shows it: native separators, and a line break,
// tab or other control character in the name written as "\n", "\t" or
// "\xHH", so that a hostile or odd name cannot split a message into lines
// of its own or hide part of itself.
QString ShownName(const QString &path);

// Yield and clock over a reusable local event loop. A loop that calls
// processEvents() back to back spins a whole core for the length of a
// transfer; this one sleeps in the event loop until something happens.
class EventLoopHost : public QObject, public Host
{
    Q_OBJECT
public:
    EventLoopHost();
    ~EventLoopHost() override;

    void yield() override;
    double now() const override;

    // Wake the yield early whenever this object emits `signal`
    // (e.g. a serial port's activity()).
    void watch(QObject *object, const char *signal);

private slots:
    void wake();

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_depth = 0;
    bool m_woken = false; // a watched signal came during this yield
};

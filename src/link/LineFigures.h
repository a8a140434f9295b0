#pragma once

#include <QList>
#include <QtGlobal>

// The live figures of a running transfer, from samples of what the program
// has counted and what of it still waits in the port's queue: what has left
// the port, its rate over the last seconds, the time left, and how long the
// control has held the line with XOFF. XON and XOFF never reach the program
// (the system obeys them), so a hold is seen as it shows: something waits to
// go and nothing leaves between two samples.
class LineFigures
{
public:
    static constexpr double RateWindowSeconds = 5.0;

    struct Figures {
        qint64 left = 0;         // what has left the port
        double rate = 0;         // bytes a second over the last RateWindowSeconds
        double secondsLeft = -1; // at that rate; -1 when unknown
        double xoffSeconds = 0;
        double xoffLongestSeconds = 0;
        double seconds = 0; // since the first sample
    };

    void restart(double now, qint64 expected);
    // `counted`: the status's count; `queued`: what of it still waits in the
    // port (0 where the count is of bytes the control has confirmed).
    void sample(double now, qint64 counted, qint64 queued);
    Figures figures() const { return m_figures; }

private:
    struct Point {
        double at;
        qint64 left;
    };
    QList<Point> m_window;
    Figures m_figures;
    qint64 m_expected = 0;
    double m_start = 0;
    double m_last = -1;
    double m_hold = 0;
};

#pragma once

#include "Mp32Control.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The simulated control as a function of what arrives: bytes and the time they
// came, in, what it answers and what it reports, out. No file descriptors and
// no clock of its own, so every exchange can be played in a unit test; the pty
// loop (PtyLoop) feeds it.
//
// Times are seconds on any monotonic clock; they must not go backwards.
class ControlCore
{
public:
    enum class Mode {
        Command, // echo, collect a command line
        Tape,    // "TA,1": store everything until "BYE" CR LF
        Dnc,     // "DNC,...": execute the stream under XON/XOFF until it goes idle
        Xmodem,  // "DNCX,...": execute Xmodem blocks until the stream goes idle
        Punch,   // "PU,n": send the data at the control's pace
        Mp32,    // --rs422: the framed exchange (Mp32Control)
    };

    struct Output {
        QByteArray answer;  // bytes to send to the program, in order
        QStringList events; // one report line each
        bool storedChanged = false;
    };

    struct Stats {
        int commands = 0;
        int tapes = 0;
        qint64 tapeBytes = 0; // stored by finished tapes
        int xoffs = 0;
        int xons = 0;
        qint64 overrunBytes = 0; // arrived while the buffer was full
        double starvedSeconds = 0;
        qint64 plugBytes = 0;
        int dncs = 0;        // DNC streams ended
        qint64 dncBytes = 0; // executed by them
        qint64 blocks = 0;   // Xmodem blocks accepted
        qint64 naks = 0;
    };

    static constexpr char Xon = 17;
    static constexpr char Xoff = 19;
    static constexpr char Garbage = 0x7f;
    static constexpr char Soh = 1;
    static constexpr char Ack = 6;
    static constexpr char Nak = 21;
    static constexpr char Can = 24;

    explicit ControlCore(const SimOptions &options);

    // `bytes` arrived at `now` while the program's side of the line runs at
    // `lineBaud` (0: not known, taken as matching).
    Output receive(const QByteArray &bytes, double now, int lineBaud);
    // Time passed: the control consumes its buffer, a held XOFF may end.
    Output advance(double now);
    // The program closed its port (only a pseudo-terminal can tell).
    Output lineClosed(double now);
    // The simulation ends: a stream still open is kept as far as it came,
    // and the summary is reported.
    Output finish(double now);

    // The time at which advance() next has something to do, or a negative
    // number when nothing is due.
    double nextWakeup() const;

    // A punch-out under way: pull() hands out its next bytes, up to `room`
    // and, at a paced rate, no more than the line has carried by `now`.
    bool punching() const { return m_mode == Mode::Punch; }
    Output pull(double now, qint64 room);

    // Everything the control stored so far, streams in order, an unfinished
    // one included.
    QByteArray stored() const { return m_stored + m_stream; }
    Mode mode() const { return m_mode; }
    const Stats &stats() const { return m_stats; }
    double bufferFill() const { return m_fill; }
    bool xoffInForce() const { return m_xoff; }
    // An exchange is under way: a tape, DNC stream or punch-out, or a 32 MP
    // control synchronised.
    bool exchanging() const
    {
        return m_mode == Mode::Mp32 ? m_mp32.synchronised() : m_mode != Mode::Command;
    }

    // Printable form of bytes for the report (\r, \n, \xHH).
    static QString printable(const QByteArray &bytes);

private:
    // One step of the control at `now`: the time up to it passes first, and
    // what the step puts out is collected.
    template <class Step> Output step(double now, Step &&body);
    void drain(double now);
    void commandByte(char c, int lineBaud);
    void endCommandLine();
    void dataByte(char c, double now);
    void endTape();
    bool startDnc(const QByteArray &command);
    void beginStream(bool xmodem);
    bool startPunch(const QByteArray &command);
    void mp32Byte(char c, int lineBaud);
    void checkIdle(double now);
    void endStream(const QString &reason);
    void abortStream(const QString &where);
    void xmodemByte(char c, double now);
    void judgeBlock(double now);
    void refuseBlock(const QString &what);
    void sendAck();
    bool ackFits() const;
    void sendXoff(const QString &why);
    void sendXon(const QString &why);
    void event(const QString &text) { m_out->events << text; }
    QString bufferText() const;

    SimOptions m_options;
    double m_rate;
    Output *m_out = nullptr;

    Mode m_mode = Mode::Command;
    QByteArray m_line;
    bool m_swallowLf = false; // the LF of the command line's CR LF
    int m_reportedWrongBaud = 0;
    // Bytes heard in command mode and as a plug, for --mute-after.
    qint64 m_heard = 0;
    bool muteNext();

    // The buffer model.
    double m_fill = 0;
    double m_lastTime = -1;
    bool m_xoff = false;
    double m_holdUntil = -1;

    // The current data stream.
    QByteArray m_stream;
    qint64 m_streamBytes = 0; // every byte since the command, line ends included
    bool m_streamStarted = false;
    bool m_holdDone = false;
    bool m_overrunReported = false;
    double m_streamStarved = 0;
    double m_starvedAtLastByte = 0; // after the last byte the sender is done, not late
    double m_lastByteTime = -1;     // of the DNC stream; the command counts as its first
    bool m_aborted = false;         // CAN sent: what still arrives is dropped

    // The Xmodem receiver.
    quint8 m_expected = 1;
    qint64 m_accepted = 0;     // blocks accepted since "DNCX"
    QByteArray m_block;        // the block arriving
    bool m_purging = false;    // after a bad start: NAK once the line falls quiet
    bool m_ackPending = false; // the block is taken; ACK once the buffer has room
    QList<qint64> m_nakDone;
    double m_nakUntil = -1; // --nak-for: the end of the refusals; -1 before the first block

    // The punch-out.
    QByteArray m_punch;
    qint64 m_punchSent = 0;
    double m_punchStart = 0;

    Mp32Control m_mp32;

    QByteArray m_stored;
    Stats m_stats;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The control's side of the RS-422 "32 MP" exchange, byte by byte:
// synchronisation, a program download in checked frames, the DNC parameter
// frame (after which Xmodem blocks follow, played by ControlCore) and the
// upload of records. The check rule is written out here on its own, so
// that the program's framing is checked against an independent reading.
class Mp32Control
{
public:
    struct Out {
        QByteArray answer;
        QStringList events;
        bool storedChanged = false;
        bool startXmodem = false; // the DNC parameter frame was taken
    };

    explicit Mp32Control(const QString &punchDir) : m_punchDir(punchDir) {}

    void byte(char c, Out &out);
    // The program let go of the line: whatever was under way is over.
    void reset(Out &out);

    bool synchronised() const { return m_state != State::Unsynced; }
    // The programs stored by downloads, each line ended with CR LF.
    QByteArray takeStored()
    {
        QByteArray s;
        s.swap(m_stored);
        return s;
    }
    int refusedFrames() const { return m_refused; }

    // 55 plus the payload's sum, modulo 256, then the five reserved values
    // replaced as for a program line.
    static quint8 lineCheck(const QByteArray &payload);

private:
    enum class State {
        Unsynced,
        Idle,       // synchronised: start frame, DNC frame or upload request
        Download,   // line frames until the end frame
        Request,    // the rest of ENQ ESC ETX v v+85
        UploadGo,   // the request answered: waiting for DC2
        Answer,     // a record sent: waiting for its check byte and DC2
        UploadEnd,  // EOT sent: waiting for EOT ESC NUL "R"
    };

    void frameDone(Out &out);
    void requestDone(Out &out);
    void sendRecord(Out &out);
    void unsync(Out &out, const QString &why);

    QString m_punchDir;
    State m_state = State::Unsynced;
    QByteArray m_frame;     // the frame arriving (length byte first)
    QByteArray m_program;   // the download under way
    int m_lines = 0;
    QByteArray m_stored;
    int m_refused = 0;
    // The upload.
    QList<QByteArray> m_records;
    int m_next = 0;
    quint8 m_sentCheck = 0;
};

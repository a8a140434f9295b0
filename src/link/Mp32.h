#pragma once

#include "link/CncLink.h"
#include "link/SendToCnc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;
struct DncSettings;

// The RS-422 "32 MP" link: a binary, framed exchange at a fixed 38400 baud.
// A frame is a length byte (the whole frame, itself and the check byte
// included), the payload and a check byte of 55 plus the payload's sum.
// The framing is plain functions over bytes so that it is checked apart
// from any port.
namespace Mp32
{
constexpr char NUL = 0;
constexpr char ENQ = 5;
constexpr char ETX = 3;
constexpr char EOT = 4;
constexpr char ACK = 6;
constexpr char DLE = 16;
constexpr char DC2 = 18;
constexpr char ESC = 27;

// The longest program line a frame's length byte can carry.
constexpr int MaxLineLength = 252;
// A control that sends nothing for this long in the middle of an exchange
// has stopped answering.
constexpr double SilenceSeconds = 30;

// 55 plus the sum of the payload bytes, modulo 256.
quint8 frameCheck(QByteArrayView payload);
// The check character of a program-line frame: frameCheck with the five
// values the control reserves (0, 14, 15, DLE, DC2) replaced, so that a
// check character is never taken for a control character.
char GetCheckChar(QByteArrayView text);

QByteArray startFrame();
QByteArray endFrame();
// dncOption 0 to 3; errorCheckOnCnc: "Error Checking On CNC Side" checked;
// modalStart: "Modal Start" checked.
QByteArray dncParameterFrame(int dncOption, bool errorCheckOnCnc, bool modalStart);
// A line without its line end: length, the characters, CR, check.
QByteArray lineFrame(QByteArrayView line);
// The value byte of an upload request: "All Programs" (3) is 0.
quint8 uploadValue(int puOption);
// ENQ, ESC, ETX, v, v + 85.
QByteArray uploadRequest(int puOption);

// One line of a program as the 32 MP sending cuts it: the first LF ends
// it; a CR just before the LF belongs to a CR LF end, one just after it to
// an LF CR end.
struct Line {
    QByteArray text;
    int endLength = 0; // 0 (the last line without a line end), 1 or 2
};

// Reads a program in 1000-byte pieces and hands out its lines.
class LineReader
{
public:
    explicit LineReader(QIODevice &file) : m_file(file) {}
    // False at the end of the file. Throws SerialError when reading fails.
    bool next(Line &line);

private:
    bool readPiece();

    QIODevice &m_file;
    QByteArray m_pending;
    qsizetype m_pos = 0;
    bool m_eof = false;
};

// Looks the program over before anything is sent: an empty program or a
// line too long for a frame cannot go out. Empty when it can; otherwise
// the sentence for the operator, naming the line.
QString checkProgram(QIODevice &file);

enum class Wait {
    Ready,   // the bytes wait
    Stopped, // the operator's stop: CheckTransferCanceled's clean-up is done
    Silent,  // the control sent nothing for the silence limit; nothing done yet
};
// Waits, yielding, until at least `count` bytes wait in the input buffer;
// `whileWaiting` runs at each turn. Ends early on the operator's stop and
// on a control that sends nothing for `silence` seconds.
Wait WaitForInput(CncLink &link, int count, const std::function<void()> &whileWaiting = {},
                  double silence = SilenceSeconds);
// Reports a control that stopped answering: status window hidden,
// TransferState 0, port closed, then the message.
void ReportSilentControl(CncLink &link);

} // namespace Mp32

// Synchronises with the control on the port whose CommPort is set: the
// line at 38400 8N1 without handshaking, DLE until one comes back, then DC2.
// The DLE phase has no time limit; the DC2 must follow within `silence`.
// False when the operator cancelled, the DC2 included (cleaned up, no
// message), or the control stopped answering (reported).
bool Open32MPLink(CncLink &link, double silence = Mp32::SilenceSeconds);

// "To CNC" in 32 MP mode: the active document, line by line in frames,
// each answered by the control before the next. The program is looked over
// first; what cannot be framed is reported and nothing is sent.
void SendToCnc32MP(CncLink &link, const SendSettings &settings, const SaveDocument &save,
                   double silence = Mp32::SilenceSeconds);

// The start of a DNC run in 32 MP mode: synchronisation, then the DNC
// parameter frame; the Xmodem blocks follow. False when the run must stop.
bool Start32MPDnc(CncLink &link, const DncSettings &settings,
                  double silence = Mp32::SilenceSeconds);

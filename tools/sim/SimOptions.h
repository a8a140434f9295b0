#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the simulated control behaves. Every default plays the real control;
// the other values let a test play an awkward one.
struct SimOptions {
    // The line: the pseudo-terminal's slave path is printed unless a device is given.
    QString device;
    // The control's own rate; it answers only a program set to this speed.
    int baud = 19200;
    // The control's input buffer and the rate at which it empties it, in bytes
    // per second (negative: the line's character rate, baud / 10; 0: at once).
    int bufferSize = 256;
    double rate = -1;
    // A data stream that has had no byte for this long is over.
    double idleSeconds = 3;
    // Where the stored program goes, byte for byte; empty: nowhere.
    QString capturePath;
    // A piece of wire: every byte comes back unchanged, in every mode.
    bool plug = false;
    // No echo at all.
    bool silent = false;
    // Answers (echo, plug) only the first this many bytes received, then
    // nothing: a control that falls silent in the middle (negative: never).
    qint64 muteAfter = -1;
    // The plug does not return bytes of this value (negative: returns all).
    int plugDrop = -1;
    // The answer to the probe "A" in place of its echo (may be empty: no answer).
    std::optional<QByteArray> probeReply;
    // After this many bytes of a data stream, XOFF held for holdSeconds
    // whatever the buffer says (negative: never).
    qint64 holdXoffAt = -1;
    double holdSeconds = 0;
    // DNC: after this many bytes of the stream (under XON/XOFF) or in place of
    // the answer to this block (Xmodem, counted from 1) the control sends CAN,
    // as its operator's abort does (negative: never).
    qint64 cancelAfter = -1;
    // Xmodem: the blocks (counted from 1 since "DNCX") answered NAK once.
    QList<qint64> nakBlocks;
    // Xmodem: every block is answered NAK for this long from the first block
    // of a stream, a line too noisy for any block to pass (0: never).
    double nakSeconds = 0;
    // The RS-422 "32 MP" control: 38400 baud, binary frames.
    bool rs422 = false;
    // The data of "PU," n: DIR/1.txt to DIR/5.txt; generated lines where
    // a file is absent.
    QString punchDir;
    // Xmodem: a "C" before every ACK, a byte the program must ignore.
    bool noiseBeforeAck = false;
    // Reads no more of the line once this many bytes came in (counted from
    // the start, in every mode), or right after the byte that made the
    // control report a line starting with stopReadingOn: the line fills and
    // the program's output queue stays full, as behind a control that hangs
    // (negative, empty: reads on).
    qint64 stopReadingAfter = -1;
    QString stopReadingOn;
    // Garbage sent before every answer of an exchange: each Xmodem ACK and
    // NAK, each 32 MP answer and record, each line of a punch-out.
    QByteArray noise;
    // Once an exchange starts (a tape, DNC or punch command, or the 32 MP
    // synchronisation) the control sends this byte without pause for
    // floodSeconds, a chattering line (negative: never).
    int floodByte = -1;
    double floodSeconds = 0;
    bool stopsReading() const { return stopReadingAfter >= 0 || !stopReadingOn.isEmpty(); }

    // The consumption rate in force, bytes per second; 0 means at once.
    double effectiveRate() const { return rate < 0 ? baud / 10.0 : rate; }
};

// Reads the command line (without the program name). On a mistake returns
// nothing and sets `error` to a sentence for the user.
std::optional<SimOptions> parseSimOptions(const QStringList &args, QString *error);

// "\r", "\n", "\t", "\\" and "\xHH" in a --reply text, so that a shell can
// pass control characters.
QByteArray unescapeReply(const QString &text);

QString simUsage();

/*
 * Plays the control's side of the framed exchange as a state machine. byte() dispatches on m_state
 * and gathers bytes into m_frame until a length-prefixed frame or a five-byte request is complete;
 * frameDone() or requestDone() then answers into the caller's Out. From Idle, a start frame opens
 * a download whose checked lines collect in m_program until the end frame moves them to m_stored.
 * A parameter frame hands over to Xmodem through startXmodem, and a request builds records from
 * punchLines that sendRecord() sends one per answer. unsync() returns to Unsynced after each
 * exchange and on reset().
 */
#include "Mp32Control.h"

#include "PunchData.h"

namespace
{
constexpr char ENQ = 5, ETX = 3, EOT = 4, ACK = 6, DLE = 16, DC2 = 18, ESC = 27, NAK = 21;

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}
} // namespace

// Starts at 55, adds each byte as unsigned, keeps the low eight bits, then maps five reserved
// results to other values. Example: payload "A\r" gives 55+65+13 = 133, which is not reserved, so
// the result is 133.
quint8 Mp32Control::lineCheck(const QByteArray &payload)
{
    int sum = 55;
    for (char c : payload)
        sum += quint8(c);
    const quint8 check = quint8(sum % 256);
    switch (check) {
    case 0: return 86;
    case 14: return 87;
    case 15: return 88;
    case 16: return 85;
    case 18: return 89;
    default: return check;
    }
}

void Mp32Control::unsync(Out &out, const QString &why)
{
    m_state = State::Unsynced;
    m_frame.clear();
    out.events << QStringLiteral("mp32: unsynchronised (%1)").arg(why);
}

// A download still under way is only reported and then discarded, because m_program reaches
// m_stored only on the end frame.
void Mp32Control::reset(Out &out)
{
    if (m_state == State::Download)
        out.events << QStringLiteral("mp32: download dropped: lines=%1").arg(m_lines);
    if (m_state != State::Unsynced)
        unsync(out, QStringLiteral("line closed"));
}

void Mp32Control::byte(char c, Out &out)
{
    switch (m_state) {
    case State::Unsynced:
        // Bytes outside a synchronisation mean nothing here ("BYE" after a
        // download, for one).
        if (c == DLE) {
            out.answer += DLE;
            out.answer += DC2;
            m_state = State::Idle;
            out.events << QStringLiteral("mp32: synchronised");
        }
        return;
    case State::Idle:
        if (m_frame.isEmpty()) {
            // The program may send more DLEs before it sees the answer.
            if (c == DLE)
                return;
            if (c == ENQ) {
                m_frame += c;
                m_state = State::Request;
                return;
            }
            // An Idle frame may only begin with a length byte of 4 or 7, the sizes of the start
            // and parameter frames.
            if (c != 4 && c != 7) {
                out.events << QStringLiteral("mp32: unexpected byte %1").arg(quint8(c));
                return;
            }
        }
        m_frame += c;
        // The length byte counts the whole frame, itself and the trailing check included, so a
        // frame starting with 4 completes on its fourth byte.
        if (m_frame.size() == quint8(m_frame.at(0)))
            frameDone(out);
        return;
    case State::Download:
        m_frame += c;
        // A length below 3 cannot hold a payload and a check, so the frame is refused on its first
        // byte.
        if (quint8(m_frame.at(0)) < 3) {
            ++m_refused;
            out.events << QStringLiteral("mp32: frame refused length=%1").arg(quint8(c));
            out.answer += NAK;
            out.answer += DC2;
            m_frame.clear();
            return;
        }
        if (m_frame.size() == quint8(m_frame.at(0)))
            frameDone(out);
        return;
    case State::Request:
        m_frame += c;
        if (m_frame.size() == 5)
            requestDone(out);
        return;
    case State::UploadGo:
        if (c == DC2) {
            m_state = State::Answer;
            sendRecord(out);
        }
        return;
    case State::Answer:
        m_frame += c;
        if (m_frame.size() < 2)
            return;
        // A record is answered by its check byte and DC2. A mismatch is only reported, and the
        // next record goes regardless.
        if (quint8(m_frame.at(0)) != m_sentCheck || m_frame.at(1) != DC2)
            out.events << QStringLiteral("mp32: record %1 answered %2 (expected %3 12)")
                              .arg(m_next)
                              .arg(hex(m_frame))
                              .arg(QString::number(m_sentCheck, 16));
        m_frame.clear();
        // m_next is one past the record just answered. Running to size() inclusive sends the
        // closing record before EOT. With two records, m_next reaches 2 and the terminator goes
        // out, making it 3; once that is answered, EOT is sent.
        if (m_next <= m_records.size()) {
            sendRecord(out);
        } else {
            out.answer += EOT;
            out.events << QStringLiteral("mp32: upload records done: records=%1").arg(m_records.size());
            m_state = State::UploadEnd;
        }
        return;
    case State::UploadEnd:
        m_frame += c;
        if (m_frame.size() < 4)
            return;
        // Any four bytes end the upload, whether or not they match the expected frame.
        if (m_frame == QByteArray("\x04\x1b\x00R", 4)) {
            out.answer += DC2;
            out.events << QStringLiteral("mp32: upload end: records=%1").arg(m_records.size());
        } else {
            out.events << QStringLiteral("mp32: upload end refused %1").arg(hex(m_frame));
        }
        unsync(out, QStringLiteral("upload done"));
        return;
    }
}

void Mp32Control::frameDone(Out &out)
{
    const QByteArray f = m_frame;
    m_frame.clear();
    // The payload is everything between the length byte and the trailing check byte.
    const QByteArray payload = f.mid(1, f.size() - 2);
    const quint8 check = quint8(f.back());
    if (m_state == State::Idle) {
        if (f == QByteArray("\x04\x1b\x02\x54", 4)) {
            out.events << QStringLiteral("mp32: download start");
            out.answer += char(84);
            out.answer += DC2;
            m_program.clear();
            m_lines = 0;
            m_state = State::Download;
            return;
        }
        if (f.size() == 7 && f.at(1) == ESC && f.at(2) == 8) {
            const int fo = quint8(f.at(3)), ec = quint8(f.at(4)), ms = quint8(f.at(5));
            // Each field is bounded, and the check must be 90 plus their sum; for example, fo=2,
            // ec=1, ms=0 needs 93. The check is echoed back, and Unsynced plus startXmodem lets
            // the caller take over.
            if (fo <= 3 && ec <= 1 && ms <= 1 && check == 90 + fo + ec + ms) {
                out.events << QStringLiteral("mp32: dnc fo=%1 ec=%2 ms=%3").arg(fo).arg(ec).arg(ms);
                out.answer += char(check);
                out.answer += DC2;
                out.startXmodem = true;
                m_state = State::Unsynced;
                return;
            }
        }
        out.events << QStringLiteral("mp32: frame refused %1").arg(hex(f));
        ++m_refused;
        out.answer += NAK;
        out.answer += DC2;
        return;
    }
    // Download.
    if (f == QByteArray("\x04\x1b\x00\x52", 4)) {
        out.answer += DC2;
        out.events << QStringLiteral("mp32: download end: lines=%1 bytes=%2")
                          .arg(m_lines)
                          .arg(m_program.size());
        m_stored += m_program;
        m_program.clear();
        out.storedChanged = true;
        unsync(out, QStringLiteral("download done"));
        return;
    }
    QString fault;
    // A faulty line leaves m_lines unchanged, so a resent frame is counted under the same line
    // number.
    if (!payload.endsWith('\r'))
        fault = QStringLiteral("no CR");
    else if (check != lineCheck(payload))
        fault = QStringLiteral("check %1, expected %2").arg(check).arg(lineCheck(payload));
    if (!fault.isEmpty()) {
        ++m_refused;
        out.events << QStringLiteral("mp32: frame refused line=%1 %2: %3")
                          .arg(m_lines + 1)
                          .arg(fault, hex(f));
        out.answer += NAK;
        out.answer += DC2;
        return;
    }
    ++m_lines;
    // The trailing CR is replaced by CR LF in the stored program.
    m_program += payload.chopped(1);
    m_program += "\r\n";
    out.answer += char(check);
    out.answer += DC2;
}

void Mp32Control::requestDone(Out &out)
{
    const QByteArray f = m_frame;
    m_frame.clear();
    const quint8 v = quint8(f.at(3));
    // v must be 0, 1, 2, 4 or 5, with the fourth byte equal to v+85 modulo 256. A refusal answers
    // NAK without DC2 and returns to Idle.
    if (f.at(1) != ESC || f.at(2) != ETX || quint8(f.at(4)) != quint8(v + 85) || v > 5 ||
        v == 3) {
        out.events << QStringLiteral("mp32: request refused %1").arg(hex(f));
        out.answer += NAK;
        m_state = State::Idle;
        return;
    }
    const int n = v == 0 ? 3 : v;
    m_records.clear();
    // A record's length byte holds at most 255: longer lines go in pieces.
    for (const QByteArray &line : punchLines(m_punchDir, n))
        for (qsizetype at = 0; at == 0 || at < line.size(); at += 253)
            m_records << line.mid(at, 253);
    m_next = 0;
    out.events << QStringLiteral("mp32: upload request v=%1 check=%2 records=%3")
                      .arg(v)
                      .arg(quint8(f.at(4)))
                      .arg(m_records.size());
    out.answer += ACK;
    m_state = State::UploadGo;
}

void Mp32Control::sendRecord(Out &out)
{
    // Past the last record, the fixed two-byte record is sent. Its check is kept in m_sentCheck so
    // the Answer state can compare it.
    const QByteArray record =
        m_next < m_records.size() ? m_records.at(m_next) : QByteArray("\x1b\x06", 2);
    ++m_next;
    m_sentCheck = lineCheck(record);
    out.answer += char(record.size() + 2);
    out.answer += record;
    out.answer += char(m_sentCheck);
}

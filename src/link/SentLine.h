#pragma once

#include "link/SevenBitCheck.h"

#include <QString>
#include <QtGlobal>

// Where a running To CNC or DNC is in the document: the status window's
// byte count traced back through the prepared program file to the
// document's line. The control holds part of the program in its buffer, so
// this is where the sender is, not where the spindle is.
class SentLine
{
public:
    // `prepared` locates the document's text in the file (as the preparation
    // left it). `passChunk`: a run of several passes counts each as the file
    // padded to whole chunks of this size; 0 for a single pass.
    SentLine(QString preparedPath, const SevenBit::PreparedProgram &prepared, qint64 passChunk = 0);

    // The last line of the document whose end had gone out once `sent`
    // bytes had; 0 while none had. The file is read forward as the count
    // grows, and only as far as the count: a run is followed for the cost of
    // reading its program once a pass. Once the file is gone (the transfer
    // has cleaned up) the last answer stands.
    qint64 lineAfter(qint64 sent);
    // What one pass counts: the file padded to whole chunks; 0 for a single pass.
    qint64 passBytes() const { return m_passBytes; }

private:
    QString m_path;
    SevenBit::PreparedProgram m_prepared;
    qint64 m_passBytes = 0; // 0: one pass
    qint64 m_pass = 0;
    qint64 m_last = 0;
    qint64 m_at = 0; // offset in the file counted up to
    SevenBit::LineCount m_count;
};

/*
 * An in-memory ReceiveDocument for tests, with a counter for each kind of change so a test can
 * check how often the code cleared, appended to, trimmed or loaded the document.
 */
#pragma once

#include "receive/ReceiveFromCnc.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A document as a buffer, counting what was done to it and remembering the
// most it ever held.
class FakeDocument : public ReceiveDocument
{
public:
    void newDocument() override
    {
        ++made;
        text.clear();
    }
    qsizetype length() const override { return text.size(); }
    void append(const QByteArray &more) override
    {
        text += more;
        // The peak size survives both newDocument and keepLast, so it holds the largest size ever
        // reached.
        most = qMax(most, text.size());
        ++appends;
    }
    void keepLast(qsizetype count) override
    {
        text = text.right(count);
        ++cuts;
    }
    bool loadFile(const QString &path, QString *error) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        text = f.readAll();
        ++loads;
        return true;
    }

    QByteArray text;
    qsizetype most = 0;
    int made = 0, cuts = 0, loads = 0, appends = 0;
};

#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Texts drawn from a few bytes, for matching a search against a plain
// scan over many near misses. A fixed seed gives the same texts on every
// run, so a failure comes back; the test's other draws take `rng` too.
struct RandomText {
    QRandomGenerator rng;
    QByteArray alphabet;

    QByteArray operator()(int length)
    {
        QByteArray t;
        for (int i = 0; i < length; ++i)
            t.append(alphabet[rng.bounded(int(alphabet.size()))]);
        return t;
    }
};

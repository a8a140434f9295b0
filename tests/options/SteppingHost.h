#pragma once

#include "FakeHost.h"

#include <functional>

// Time runs a tenth of a second per yield, so that the one-second waits of
// the diagnostics pass in a few milliseconds and the same way every run.
class SteppingHost : public FakeHost
{
public:
    void yield() override
    {
        m_now += 0.1;
        ++yields;
        if (onYield)
            onYield();
    }
    double now() const override { return m_now; }

    std::function<void()> onYield;
    int yields = 0;

private:
    double m_now = 1000;
};

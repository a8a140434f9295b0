#pragma once

#include "NcMove.h"

#include <QList>
#include <QSet>

// Hands everything on to several sinks, in the order given.
class NcFanOut : public NcSink
{
public:
    explicit NcFanOut(QList<NcSink *> sinks) : m_sinks(std::move(sinks)) {}
    void move(const NcMove &m) override;
    void dwell(int line, double seconds) override;
    void toolChange(int line, int tool) override;
    void toolOffset(int line, char letter, int number) override;
    void spindle(int line, NcSpindle turn, double speed, bool constantSurface) override;
    void coolant(int line, NcCoolant coolant) override;
    void workOffset(int line, int code) override;
    void machineHome(int line) override;
    void programEnd(int line) override;
    void diagnostic(int line, const QString &reason) override;

private:
    QList<NcSink *> m_sinks;
};

// The box the tool's path stays in (arcs by their true extremes), with what a
// summary tells of a program: moves, tools, diagnostics.
class NcExtents : public NcSink
{
public:
    void move(const NcMove &m) override;
    void toolChange(int line, int tool) override;
    void diagnostic(int line, const QString &reason) override;

    // False while no known point has been seen.
    bool empty() const { return !m_any; }
    NcVec min() const { return m_min; }
    NcVec max() const { return m_max; }
    qint64 moves() const { return m_moves; }
    QList<int> tools() const;
    qint64 diagnostics() const { return m_diagnostics; }

private:
    void include(const NcVec &p);

    bool m_any = false;
    NcVec m_min, m_max;
    qint64 m_moves = 0;
    QSet<int> m_tools;
    qint64 m_diagnostics = 0;
};

// How long the program runs: cutting moves at their feed, rapids at the
// machine's rapid rate, dwells as written. Acceleration is not modelled, so
// programs of many short moves run longer than this on a real machine.
class NcTimeEstimate : public NcSink
{
public:
    // A rapid rate for machines that do not say (mm/min).
    static constexpr double DefaultRapidMmPerMin = 10000;
    explicit NcTimeEstimate(double rapidMmPerMin = DefaultRapidMmPerMin) : m_rapid(rapidMmPerMin) {}

    void move(const NcMove &m) override;
    void dwell(int line, double seconds) override;
    void spindle(int line, NcSpindle turn, double speed, bool constantSurface) override;

    double seconds() const { return m_seconds; }

private:
    double m_rapid;
    double m_seconds = 0;
    double m_speed = 0;
    bool m_constantSurface = false;
};

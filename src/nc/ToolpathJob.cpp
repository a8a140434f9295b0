#include "ToolpathJob.h"

#include "NcBlock.h"
#include "NcInterpreter.h"
#include "NcLineSource.h"

#include <QBuffer>
#include <QFile>
#include <QThread>

#include <cmath>

struct ToolpathJob::Run {
    quint64 generation = 0;
    std::atomic<bool> stop{false};
    QByteArray text;
    QString path;
    bool fromFile = false;
    NcInterpreter::Machine machine = NcInterpreter::Machine::Detect;
    QThread *thread = nullptr;
    std::shared_ptr<ToolpathResult> result; // written by the worker before it ends
};

namespace
{
// The units the program's moves are written in: the G20 or G21 it gives
// before its first axis word. Only the head of the program is read, so a
// program of millions of lines costs nothing more here.
bool movesInInches(QIODevice &device)
{
    NcLineSource source(device);
    QByteArrayView line;
    NcBlock block;
    while (source.next(&line)) {
        readBlock(line, &block);
        for (const NcWord &w : std::as_const(block.words)) {
            if (w.letter == 'G' && (w.value == 20 || w.value == 21))
                return w.value == 20;
        }
        for (char axis : {'X', 'Y', 'Z', 'U', 'W'}) {
            if (block.has(axis))
                return false;
        }
    }
    return false;
}
} // namespace

ToolpathJob::ToolpathJob(QObject *parent) : QObject(parent) {}

ToolpathJob::~ToolpathJob()
{
    for (const auto &run : std::as_const(m_runs))
        run->stop = true;
    for (const auto &run : std::as_const(m_runs)) {
        run->thread->wait();
        delete run->thread;
    }
}

std::shared_ptr<ToolpathResult> ToolpathJob::interpret(QIODevice &device,
                                                       const std::atomic<bool> *stop,
                                                       NcInterpreter::Machine machine)
{
    auto result = std::make_shared<ToolpathResult>();
    const qint64 begin = device.pos();
    result->inch = movesInInches(device);
    if (!device.seek(begin)) {
        result->error = device.errorString();
        return result;
    }
    NcTimeEstimate time;
    NcFanOut fan({&result->toolpath, &result->extents, &time});
    NcInterpreter::Options options;
    options.machine = machine;
    NcInterpreter nc(fan, options);
    nc.setStopFlag(stop);
    if (!nc.run(device)) {
        if (stop && stop->load())
            return nullptr;
        result->error = nc.errorString();
    }
    result->seconds = time.seconds();
    result->lathe = nc.lathe();
    // The line index is built on first use; building it here spares the user
    // interface a sort of every move the first time the caret moves.
    result->toolpath.firstMoveOfLine(0);
    return result;
}

void ToolpathJob::start(const QByteArray &text)
{
    auto run = std::make_shared<Run>();
    run->text = text;
    launch(std::move(run));
}

void ToolpathJob::start(const QString &path)
{
    auto run = std::make_shared<Run>();
    run->path = path;
    run->fromFile = true;
    launch(std::move(run));
}

void ToolpathJob::stop()
{
    ++m_generation;
    for (const auto &run : std::as_const(m_runs))
        run->stop = true;
}

void ToolpathJob::launch(std::shared_ptr<Run> run)
{
    stop();
    run->generation = m_generation;
    run->machine = m_machine;
    // The worker gets the run, never the job: it may outlive a dropped start,
    // and it touches nothing but what the run holds.
    run->thread = QThread::create([run] {
        std::unique_ptr<QIODevice> device;
        if (run->fromFile) {
            auto file = std::make_unique<QFile>(run->path);
            if (!file->open(QIODevice::ReadOnly)) {
                run->result = std::make_shared<ToolpathResult>();
                run->result->error =
                    QStringLiteral("cannot open %1: %2").arg(run->path, file->errorString());
                return;
            }
            device = std::move(file);
        } else {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(run->text);
            buffer->open(QIODevice::ReadOnly);
            device = std::move(buffer);
        }
        run->result = interpret(*device, &run->stop, run->machine);
    });
    run->thread->setParent(this);
    // Queued to our thread: finished() is emitted by the worker as it ends.
    connect(run->thread, &QThread::finished, this, [this, run] { done(run); });
    m_runs.append(run);
    run->thread->start(QThread::LowPriority);
}

void ToolpathJob::done(const std::shared_ptr<Run> &run)
{
    m_runs.removeOne(run);
    run->thread->deleteLater();
    run->thread = nullptr;
    if (run->generation != m_generation || run->stop || !run->result)
        return;
    emit finished(std::shared_ptr<const ToolpathResult>(std::move(run->result)));
}

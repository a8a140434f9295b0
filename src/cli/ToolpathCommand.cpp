/*
 * Checks that the named file exists and is a regular file, opens it and standard output, then runs
 * the interpreter over it with its output fanned out to a printer, an extents collector, a time
 * estimate and a sink that writes diagnostics to standard error. The printer then writes a summary
 * built from the extents and the time estimate. Any file, interpreter or output failure returns
 * the port-or-file status.
 */
#include "cli/ToolpathCommand.h"

#include "cli/CliArguments.h"
#include "cli/LinkCommands.h"
#include "host/Host.h"
#include "nc/NcInterpreter.h"
#include "nc/NcPrinter.h"
#include "nc/NcSinks.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{
void say(const QString &line)
{
    std::fprintf(stderr, "ncorvex-link: %s\n", line.toLocal8Bit().constData());
}

// Each diagnostic on standard error as it comes, named like a compiler's.
class StandardError : public NcSink
{
public:
    explicit StandardError(QString file) : m_file(std::move(file)) {}
    // Writes "name:line: reason", with the name already passed through ShownName, so control
    // characters in it cannot break the line.
    void diagnostic(int line, const QString &reason) override
    {
        std::fprintf(stderr, "%s:%d: %s\n", m_file.toLocal8Bit().constData(), line,
                     reason.toLocal8Bit().constData());
    }

private:
    QString m_file;
};
} // namespace

namespace ToolpathCommand
{

int run(const CliArguments &a)
{
    const QFileInfo info(a.file);
    if (!info.exists()) {
        say(QStringLiteral("%1: no such file").arg(ShownName(a.file)));
        return LinkCommands::PortOrFile;
    }
    if (!info.isFile()) {
        say(QStringLiteral("%1: not a regular file").arg(ShownName(a.file)));
        return LinkCommands::PortOrFile;
    }
    QFile program(a.file);
    if (!program.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("%1: %2").arg(ShownName(a.file), program.errorString()));
        return LinkCommands::PortOrFile;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        say(QStringLiteral("standard output: %1").arg(out.errorString()));
        return LinkCommands::PortOrFile;
    }
    NcPrinter printer(out, a.json ? NcPrinter::Format::Json : NcPrinter::Format::Text);
    NcExtents extents;
    NcTimeEstimate time;
    StandardError errors(ShownName(a.file));
    // Every sink in the list is handed each result of the one interpreter pass.
    NcFanOut all({&printer, &extents, &time, &errors});
    NcInterpreter::Options options;
    // Lathe is checked first and so wins if both flags are set; with neither, the options keep
    // their default machine.
    if (a.lathe)
        options.machine = NcInterpreter::Machine::Lathe;
    else if (a.mill)
        options.machine = NcInterpreter::Machine::Mill;
    NcInterpreter interpreter(all, options);
    if (!interpreter.run(program)) {
        // Flushed first, so what was printed before the failure reaches standard output ahead of
        // the error.
        printer.flush();
        say(QStringLiteral("%1: %2").arg(ShownName(a.file), interpreter.errorString()));
        return LinkCommands::PortOrFile;
    }
    printer.summary(extents.min(), extents.max(), extents.moves(), extents.tools(), time.seconds(),
                    extents.diagnostics(), extents.empty());
    // A failed write to standard output may only show up here, when the buffered data is flushed.
    if (!out.flush() || out.error() != QFileDevice::NoError) {
        say(QStringLiteral("standard output: %1").arg(out.errorString()));
        return LinkCommands::PortOrFile;
    }
    // With strict, any diagnostic fails the run: 2 diagnostics give BadInput (2) rather than Done
    // (0).
    return a.strict && extents.diagnostics() > 0 ? LinkCommands::BadInput : LinkCommands::Done;
}

} // namespace ToolpathCommand

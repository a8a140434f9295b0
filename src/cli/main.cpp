// ncorvex-link: the editor's transfers, diagnostics and preparation from the
// command line, for scripts and post-processors.
#include "cli/CliArguments.h"
#include "cli/ConsoleHost.h"
#include "cli/LinkCommands.h"
#include "link/TempFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // A name whose bytes are not UTF-8 comes back from the conversion as
        // another name; opening that would report the file as missing.
        const QByteArray raw(argv[i]);
        const QString text = QFile::decodeName(raw);
        if (QFile::encodeName(text) != raw) {
            std::fprintf(stderr,
                         "ncorvex-link: argument %d (\"%s\") is not valid UTF-8; no file or "
                         "port of that name can be opened, rename it\n",
                         i, ShownName(text).toLocal8Bit().constData());
            return LinkCommands::PortOrFile;
        }
        arguments += text;
    }

    CliArguments parsed;
    QString error;
    if (!CliParse::parse(arguments, &parsed, &error)) {
        std::fprintf(stderr, "ncorvex-link: %s (see ncorvex-link --help)\n",
                     error.toLocal8Bit().constData());
        return LinkCommands::BadInput;
    }
    if (parsed.command == CliArguments::Command::Help) {
        std::fputs(CliParse::helpText().toLocal8Bit().constData(), stdout);
        return LinkCommands::Done;
    }
    if (parsed.command == CliArguments::Command::Version) {
        std::printf("%s\n", CliParse::versionText().toLocal8Bit().constData());
        return LinkCommands::Done;
    }

    ConsoleHost host(parsed.quiet);
    Host::install(&host);
    TempFiles::removeAbandoned();
    ConsoleHost::installInterruptHandlers();
    const int code = LinkCommands::run(parsed, host);
    // An interrupted transfer may have left part of the program on the
    // control: the report of how far it got is not for --quiet to swallow.
    if (code != LinkCommands::Done)
        host.writeWithheld();
    Host::install(nullptr);
    return code;
}

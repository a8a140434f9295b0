#pragma once

struct CliArguments;

// ncorvex-link toolpath FILE: the program's moves through the same
// interpreter the editor's toolpath view uses, then a summary. Needs no port
// and no settings file.
namespace ToolpathCommand
{
int run(const CliArguments &arguments);
}

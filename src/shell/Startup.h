#pragma once

class QWidget;
class StringTable;

// Replaces the string numbers a window stores where its texts go (menu
// captions, toolbar captions and tool tips, tagged controls) by the texts
// of the string table. Every step that fails is skipped silently: a number
// missing from the table stays visible.
void ApplyResourceStrings(QWidget *window, const StringTable &table);

// The program's entry: splash, main window, event loop.
int Main(int argc, char **argv);

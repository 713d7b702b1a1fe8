// The help command: the help file in a CHM viewer.
#pragma once

#include <QString>
#include <QWidget>

namespace tessavon {

// Starts a viewer for the help file without waiting for it: "hh.exe
// help.chm" where a program hh.exe is on the search path, else xchm or
// kchmviewer; where none can start, shows the help's HTML pages in a
// window of the program's own. Only when those are missing too, a message
// box under parent says what is missing.
void showhelp(QWidget* parent);

// The first page of the help's HTML: help/index.html beside the installed
// files; empty where it is missing.
QString helppage();

// The help file: help.chm in the current folder, else the one installed
// with the program.
QString helpfile();

}  // namespace tessavon

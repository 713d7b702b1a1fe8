// The help command: the help file in a CHM viewer.
#pragma once

#include <QString>
#include <QWidget>

namespace tessavon {

// Starts a viewer for the help file without waiting for it: "hh.exe
// help.chm" where a program hh.exe is on the search path, else xchm or
// kchmviewer, else the desktop's handler for the file. When nothing can
// be started, a message box under parent says what is missing.
void showhelp(QWidget* parent);

// The help file: help.chm in the current folder, else the one installed
// with the program.
QString helpfile();

}  // namespace tessavon

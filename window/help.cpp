#include "window/help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "placedata/locate.h"

namespace tessavon {

QString helpfile() {
  if (QFileInfo::exists("help.chm")) return QFileInfo("help.chm").absoluteFilePath();
  return QString::fromStdString(installedfile("help.chm").string());
}

void showhelp(QWidget* parent) {
  const QString file = helpfile();
  // The viewer is given the file as an argument of its own: no shell
  // reads the path.
  for (const char* viewer : {"hh.exe", "xchm", "kchmviewer"}) {
    const QString program = QStandardPaths::findExecutable(viewer);
    if (!program.isEmpty() && QProcess::startDetached(program, {file})) return;
  }
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
  QMessageBox::warning(
      parent, QStringLiteral("帮助"),
      QStringLiteral("无法打开帮助文件 %1：没有找到 CHM 阅读器。\n请安装 xchm 或 kchmviewer。\n\n"
                     "The help file could not be opened: no CHM viewer was found.\n"
                     "Install xchm or kchmviewer.")
          .arg(file));
}

}  // namespace tessavon

#include "window/help.h"

#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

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
  if (QFileInfo::exists(file)) {
    for (const char* viewer : {"hh.exe", "xchm", "kchmviewer"}) {
      const QString program = QStandardPaths::findExecutable(viewer);
      if (!program.isEmpty() && QProcess::startDetached(program, {file})) return;
    }
  }
  // The same pages in a window of the program's own: the desktop's handler
  // for a CHM file, where there is none, fails on stderr alone.
  const QString page = helppage();
  if (!page.isEmpty()) {
    auto* window = new QDialog(parent);
    window->setObjectName(QStringLiteral("helpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("帮助 (Help)"));
    auto* browser = new QTextBrowser(window);
    browser->setOpenExternalLinks(true);
    browser->setSource(QUrl::fromLocalFile(page));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(640, 560);
    window->show();
    return;
  }
  QMessageBox::warning(
      parent, QStringLiteral("帮助"),
      QStringLiteral("无法打开帮助文件 %1：没有找到 CHM 阅读器，帮助的网页也不在。\n请安装 xchm 或 kchmviewer。\n\n"
                     "The help file could not be opened: no CHM viewer was found, and the help's pages are "
                     "missing.\nInstall xchm or kchmviewer.")
          .arg(file));
}

QString helppage() {
  const std::filesystem::path page = installedfile("help/index.html");
  return std::filesystem::exists(page) ? QString::fromStdString(page.string()) : QString();
}

}  // namespace tessavon

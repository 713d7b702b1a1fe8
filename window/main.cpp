#include <QApplication>

#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The desktop entry, whose icon the desktop shows for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("tessavon"));
  tessavon::Form1 form;
  form.start();
  return app.exec();
}

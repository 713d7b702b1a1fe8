#include <QApplication>

#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  tessavon::Form1 form;
  form.start();
  return app.exec();
}

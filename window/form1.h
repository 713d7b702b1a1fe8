// The lookup window: a query box, a result box and a help button. Every
// change of the query runs one lookup and shows its result text.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace tessavon {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);

  // The controls, under the names the help and the tests use.
  QLabel* Label2;
  QLineEdit* Text1;        // the query
  QPushButton* Command1;   // help
  QLabel* Label3;
  QPlainTextEdit* Text2;   // the result, read-only
  QLabel* Label4;          // which place file answered, or nothing

  // Reads Text1 and replaces the text of Text2.
  void lookupname();

 signals:
  // A lookup has set its last result text (or shown its error).
  void lookedup();
};

}  // namespace tessavon

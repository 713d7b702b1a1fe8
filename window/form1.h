// The lookup window: a query box, a result box and a help button. Every
// change of the query runs one lookup and shows its result text.
#pragma once

#include <QAction>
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

  // Whether only the names that begin with the query as typed are listed,
  // without pinyin, initials or traditional characters. Kept in the
  // settings; switched from the query box's context menu.
  bool exactmatch() const { return exactmatch_; }
  void setexactmatch(bool exact);

 signals:
  // A lookup has set its last result text (or shown its error).
  void lookedup();

 private:
  void showquerymenu(const QPoint& position);

  bool exactmatch_ = false;
  QAction* exactaction_;
};

}  // namespace tessavon

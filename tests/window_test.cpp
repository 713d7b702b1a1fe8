// The lookup window under the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include "placedata/cp936.h"
#include "tests/support.h"
#include "window/form1.h"
#include "window/help.h"

namespace tessavon {

using testing::placefilebytes;

// Types text key by key, as a user would. QTest::keyClicks takes Latin-1
// only; other characters arrive as key events that carry their text.
void typeinto(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(widget, QString(c));
    } else {
      QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

class WindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder;
  QString startfolder = QDir::currentPath();
  std::unique_ptr<Form1> form;

  void writetable(const std::string& bytes) {
    QFile file(folder.filePath("diming.rar"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  QString resulttext() const { return form->Text2->toPlainText(); }

 private slots:
  void initTestCase() {
    QVERIFY(folder.isValid());
    QDir::setCurrent(folder.path());
    // The settings of this run live in its own folder.
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
  }

  void init() {
    writetable(placefilebytes({testing::place("北京", 39.9, 116.39),
                               testing::place("北京市", 39.905, 116.3975),
                               testing::place("上海", 31.2, 121.5)}));
    form = std::make_unique<Form1>();
    form->show();
    form->setWindowTitle("Tessavon2.0");
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() { form.reset(); }

  void cleanupTestCase() { QDir::setCurrent(startfolder); }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label2") << "Label2" << QRect(8, 24, 129, 17) << "输入地名：";
    QTest::newRow("Text1") << "Text1" << QRect(8, 48, 305, 25) << "";
    QTest::newRow("Command1") << "Command1" << QRect(392, 40, 153, 49) << "帮助";
    QTest::newRow("Label3") << "Label3" << QRect(8, 112, 305, 25)
                            << "城镇经纬度（google earth格式）";
    QTest::newRow("Text2") << "Text2" << QRect(8, 136, 561, 113) << "";
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* control = form->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* line = qobject_cast<QLineEdit*>(control)) shown = line->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) shown = button->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(control)) shown = box->toPlainText();
    QCOMPARE(shown, text);
    QCOMPARE(control->font().pointSizeF(), 14.25);
    QVERIFY(!control->font().bold() && !control->font().italic() && !control->font().underline());
  }

  void window() {
    QCOMPARE(form->size(), QSize(575, 256));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(form->windowTitle(), QString("Tessavon2.0"));
    const auto flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // A CJK face: the labels render as glyphs.
    const QFontInfo face(form->Label3->font());
    QVERIFY2(QFontMetrics(form->Label3->font()).inFont(QChar(u'经')), qPrintable(face.family()));
  }

  void taborder() {
    QCOMPARE(QApplication::focusWidget(), form->Text1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Text2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Command1);
  }

  void typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("lookups");
    QTest::newRow("one character") << "北" << "北京=39 53.59'n,116 23.24'e\n北京市=39 54.18'n,116 23.50'e\n" << 1;
    // The exact match first, then 北京 as 北京市 with its suffix.
    QTest::newRow("three characters") << "北京市" << "北京市=39 54.18'n,116 23.50'e\n北京=39 53.59'n,116 23.24'e\n" << 3;
    QTest::newRow("blanks around") << " 上海 " << "上海=31 11.59'n,121 30.00'e\n" << 4;
    QTest::newRow("no match") << "广州" << "" << 2;
    QTest::newRow("nothing begins with it") << "x" << "" << 1;
  }

  void typing() {
    QFETCH(QString, keys);
    QFETCH(QString, result);
    QFETCH(int, lookups);
    QSignalSpy spy(form.get(), &Form1::lookedup);
    QCOMPARE(resulttext(), QString());  // nothing before the first edit
    typeinto(form->Text1, keys);
    QCOMPARE(spy.count(), lookups);
    QCOMPARE(resulttext(), result);
  }

  void editsRunOneLookupEach() {
    QSignalSpy spy(form.get(), &Form1::lookedup);
    QApplication::clipboard()->setText("北京");
    form->Text1->paste();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(resulttext().count('\n'), 2);

    QTest::keyClick(form->Text1, Qt::Key_Backspace);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(resulttext().count('\n'), 2);  // 北 matches both

    form->Text1->undo();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(form->Text1->text(), QString("北京"));

    QTest::keyClick(form->Text1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->Text1, Qt::Key_Delete);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(resulttext(), QString());
  }

  void inputMethodCommitRunsOneLookup() {
    QSignalSpy spy(form.get(), &Form1::lookedup);
    QInputMethodEvent composing("bei", {});
    QApplication::sendEvent(form->Text1, &composing);
    QInputMethodEvent more("beijing", {});
    QApplication::sendEvent(form->Text1, &more);
    QCOMPARE(spy.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString("北京");
    QApplication::sendEvent(form->Text1, &commit);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(resulttext().count('\n'), 2);
  }

  void wideMatchByDefault_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("result");
    QTest::newRow("pinyin") << "beijing" << "北京=39 53.59'n,116 23.24'e\n北京市=39 54.18'n,116 23.50'e\n";
    QTest::newRow("initials") << "sh" << "上海=31 11.59'n,121 30.00'e\n";
    QTest::newRow("traditional") << "北京市" << "北京市=39 54.18'n,116 23.50'e\n北京=39 53.59'n,116 23.24'e\n";
  }

  void wideMatchByDefault() {
    QFETCH(QString, keys);
    QFETCH(QString, result);
    QVERIFY(!form->exactmatch());
    typeinto(form->Text1, keys);
    QCOMPARE(resulttext(), result);
  }

  // The query box's context menu holds the usual commands and the switch
  // to the exact match, which is kept for the next start.
  void exactMatchFromTheContextMenu() {
    typeinto(form->Text1, "sh");
    QCOMPARE(resulttext(), QString("上海=31 11.59'n,121 30.00'e\n"));

    QMenu* shown = nullptr;
    QTimer::singleShot(0, [&shown] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) shown = menu;
      }
    });
    emit form->Text1->customContextMenuRequested(QPoint(4, 4));
    QTRY_VERIFY(shown);
    QAction* exact = nullptr;
    QStringList names;
    for (QAction* action : shown->actions()) {
      names << action->text().remove('&');
      if (action->objectName() == "exactMatch") exact = action;
    }
    QVERIFY2(exact, qPrintable(names.join(",")));
    QVERIFY2(names.filter("Copy").size() == 1 && names.filter("Paste").size() == 1,
             qPrintable(names.join(",")));
    QVERIFY(exact->isCheckable() && !exact->isChecked());

    exact->trigger();  // the list follows at once
    shown->close();
    QVERIFY(form->exactmatch());
    QCOMPARE(resulttext(), QString());

    // Kept for the next window, and switched back.
    Form1 next;
    QVERIFY(next.exactmatch());
    typeinto(next.Text1, "上");
    QCOMPARE(next.Text2->toPlainText(), QString("上海=31 11.59'n,121 30.00'e\n"));
    next.setexactmatch(false);
    QVERIFY(!Form1().exactmatch());
  }

  void resultBoxIsReadOnlyButCopyable() {
    typeinto(form->Text1, "上");
    const QString before = resulttext();
    form->Text2->setFocus();
    QTest::keyClicks(form->Text2, "xyz");
    QTest::keyClick(form->Text2, Qt::Key_Delete);
    QCOMPARE(resulttext(), before);
    QVERIFY(form->Text2->isReadOnly());
    QCOMPARE(form->Text2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form->Text2->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form->Text2->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    form->Text2->selectAll();
    form->Text2->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("上海=31 11.59'n,121 30.00'e\n"));
    QVERIFY(!before.contains('\r'));  // the CR of each line is a line break, not a glyph
  }

  void errorsAreShownAndTheWindowGoesOn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("link to nowhere") << "link" << "找不到地名文件";
    QTest::newRow("folder") << "folder" << "不是地名文件";
    QTest::newRow("bad header") << "header" << "已损坏";
  }

  void errorsAreShownAndTheWindowGoesOn() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QFile::remove("diming.rar");
    if (kind == "link") QFile::link("nowhere.rar", "diming.rar");
    if (kind == "folder") QDir().mkdir("diming.rar");
    if (kind == "header") writetable(std::string("\xFF\xFF", 2) + std::string(300, ' '));

    QSignalSpy spy(form.get(), &Form1::lookedup);
    typeinto(form->Text1, "北京");
    QCOMPARE(spy.count(), 2);
    QVERIFY2(resulttext().contains(says), qPrintable(resulttext()));
    QVERIFY(resulttext().contains("diming.rar"));
    QVERIFY(form->isVisible());
    QVERIFY(!QFileInfo::exists("nowhere.rar"));

    // Mended, the next edit answers.
    QFile::remove("diming.rar");
    QDir().rmdir("diming.rar");
    writetable(placefilebytes({testing::place("北京", 39.9, 116.39)}));
    QTest::keyClick(form->Text1, Qt::Key_Backspace);
    QCOMPARE(resulttext(), QString("北京=39 53.59'n,116 23.24'e\n"));
  }

  void sampleTableAnswersWhenThereIsNoPlaceFile() {
    QFile::remove("diming.rar");
    typeinto(form->Text1, "北京");
    QVERIFY2(resulttext().startsWith("北京="), qPrintable(resulttext()));
    QVERIFY(form->Label4->text().contains("示例"));
    QVERIFY(!QFileInfo::exists("diming.rar"));
  }

  void helpStartsHhExeWithoutWaiting() {
    // A stand-in hh.exe that records its arguments and its process, then
    // stays open like a viewer.
    QTemporaryDir bin;
    const QString record = bin.filePath("record");
    QFile script(bin.filePath("hh.exe"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\necho \"$$ $*\" > %1.tmp && /bin/mv %1.tmp %1\nexec /bin/sleep 60\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());

    QTest::mouseClick(form->Command1, Qt::LeftButton);
    qputenv("PATH", path);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList words = QString(recorded.readAll()).trimmed().split(' ');
    QCOMPARE(words.size(), 2);
    QVERIFY2(words[1].endsWith("/help.chm"), qPrintable(words[1]));
    // The click came back while the viewer still runs.
    const pid_t viewer = words[0].toInt();
    QCOMPARE(::kill(viewer, 0), 0);
    ::kill(viewer, SIGTERM);
  }

  void helpFileIsACompiledChm() {
    QFile chm(helpfile());
    QVERIFY2(chm.open(QIODevice::ReadOnly), qPrintable(chm.fileName()));
    QCOMPARE(chm.read(4), QByteArray("ITSF"));
  }

  void helpWithoutAViewerSaysSo() {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QString message;
    QTimer::singleShot(0, [&message] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
          message = box->text();
          box->accept();
        }
      }
    });
    QTest::mouseClick(form->Command1, Qt::LeftButton);
    qputenv("PATH", path);
    QVERIFY2(message.contains("xchm"), qPrintable(message));
    QVERIFY(form->isVisible());
  }
};

}  // namespace tessavon

QTEST_MAIN(tessavon::WindowTest)
#include "window_test.moc"

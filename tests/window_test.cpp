// The lookup window under the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QTextBrowser>
#include <QSettings>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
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

  // The window's controls, commands and menus, found by their names.
  template <typename Control = QWidget>
  Control* child(const char* name) const {
    auto* found = form->findChild<Control*>(QLatin1String(name));
    if (!found) qFatal("no %s in the window", name);
    return found;
  }
  QLineEdit* Text1() const { return child<QLineEdit>("Text1"); }
  QPlainTextEdit* Text2() const { return child<QPlainTextEdit>("Text2"); }
  QLabel* Label3() const { return child<QLabel>("Label3"); }
  QLabel* Label4() const { return child<QLabel>("Label4"); }
  QLabel* Label5() const { return child<QLabel>("Label5"); }
  QPushButton* Command1() const { return child<QPushButton>("Command1"); }
  QAction* action(const char* name) const { return child<QAction>(name); }
  QMenu* menu(const char* name) const { return child<QMenu>(name); }

  QString resulttext() const { return Text2()->toPlainText(); }

  // The text a tooltip shows, read as Qt reads it.
  static QString showntip() {
    const QString tip = QToolTip::text();
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder.isValid());
    QDir::setCurrent(folder.path());
    // The settings of this run live in its own folder, and no place file
    // of the user's own answers.
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
  }

  void init() {
    // Each test starts from the defaults, whatever the one before chose.
    QSettings(QStringLiteral("Tessavon"), QStringLiteral("tessavon")).clear();
    writetable(placefilebytes({testing::place("北京", 39.9, 116.39),
                               testing::place("北京市", 39.905, 116.3975),
                               testing::place("上海", 31.2, 121.5)}));
    form = std::make_unique<Form1>();
    QCOMPARE(form->windowTitle(), QString("Tessavon"));  // the designed caption
    form->start();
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

  // The rows of a line edit's text that show, from the first column of its
  // text to its last (the caret kept at the start, out of the way).
  static int inkrows(QLineEdit* box) {
    box->setCursorPosition(0);
    const QImage image = box->grab().toImage();
    const int right = 4 + box->fontMetrics().horizontalAdvance(box->text());
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 4; x < std::min(right, image.width() - 4); ++x) {
        if (qGray(image.pixel(x, y)) < 96) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  }

  // The query box keeps its designed height and size of text, and shows
  // letters that reach down (g, j, p, y) and Chinese ones whole: as many
  // rows of them as a box tall enough shows.
  void queryBoxShowsWholeLetters() {
    Text1()->setText("gjpy北京");
    Text2()->setFocus();  // a box with focus draws its frame darker
    QLineEdit tall;
    tall.setFont(Text1()->font());
    tall.setGeometry(0, 0, Text1()->width(), 4 * Text1()->height());
    tall.setText(Text1()->text());
    QCOMPARE(Text1()->height(), 25);
    QCOMPARE(inkrows(Text1()), inkrows(&tall));
    QVERIFY(inkrows(&tall) >= QFontMetrics(tall.font()).tightBoundingRect("gjpy北京").height() - 1);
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
    const QFontInfo face(Label3()->font());
    QVERIFY2(QFontMetrics(Label3()->font()).inFont(QChar(u'经')), qPrintable(face.family()));
  }

  void taborder() {
    QCOMPARE(QApplication::focusWidget(), Text1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Text2());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Command1());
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
    typeinto(Text1(), keys);
    QCOMPARE(spy.count(), lookups);
    QCOMPARE(resulttext(), result);
  }

  void editsRunOneLookupEach() {
    QSignalSpy spy(form.get(), &Form1::lookedup);
    QApplication::clipboard()->setText("北京");
    Text1()->paste();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(resulttext().count('\n'), 2);

    QTest::keyClick(Text1(), Qt::Key_Backspace);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(resulttext().count('\n'), 2);  // 北 matches both

    Text1()->undo();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(Text1()->text(), QString("北京"));

    QTest::keyClick(Text1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Text1(), Qt::Key_Delete);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(resulttext(), QString());
  }

  void inputMethodCommitRunsOneLookup() {
    QSignalSpy spy(form.get(), &Form1::lookedup);
    QInputMethodEvent composing("bei", {});
    QApplication::sendEvent(Text1(), &composing);
    QInputMethodEvent more("beijing", {});
    QApplication::sendEvent(Text1(), &more);
    QCOMPARE(spy.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString("北京");
    QApplication::sendEvent(Text1(), &commit);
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
    typeinto(Text1(), keys);
    QCOMPARE(resulttext(), result);
  }

  // The query box's context menu holds the usual commands and the switch
  // to the exact match, which is kept for the next start.
  void exactMatchFromTheContextMenu() {
    typeinto(Text1(), "sh");
    QCOMPARE(resulttext(), QString("上海=31 11.59'n,121 30.00'e\n"));

    QMenu* shown = nullptr;
    QTimer::singleShot(0, [&shown] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) shown = menu;
      }
    });
    emit Text1()->customContextMenuRequested(QPoint(4, 4));
    QTRY_VERIFY(shown);
    QAction* exact = nullptr;
    QStringList names;
    for (QAction* action : shown->actions()) {
      names << action->text().remove('&');
      if (action->objectName() == "exactMatch") exact = action;
    }
    QVERIFY2(exact, qPrintable(names.join(",")));
    QVERIFY2(names.filter("similar spellings too").size() == 1, qPrintable(names.join(",")));
    QVERIFY2(names.filter("Copy").size() == 1 && names.filter("Paste").size() == 1,
             qPrintable(names.join(",")));
    QVERIFY(exact->isCheckable() && !exact->isChecked());

    exact->trigger();  // the list follows at once
    shown->close();
    QVERIFY(form->exactmatch());
    QCOMPARE(resulttext(), QString());
    // The status says so, with an empty query too, and the tooltip names
    // the place file that answers.
    QCOMPARE(Label4()->text(), QString("没有以“sh”开头的地名 · 只按原文匹配"));
    Text1()->clear();
    QCOMPARE(Label4()->text(), QString("只按原文匹配"));
    QVERIFY2(Label4()->toolTip().contains(QDir(folder.path()).absoluteFilePath("diming.rar")),
             qPrintable(Label4()->toolTip()));

    // Kept for the next window, which says so before the first edit, and
    // switched back.
    Form1 next;
    QVERIFY(next.exactmatch());
    QCOMPARE(next.findChild<QLabel*>("Label4")->text(), QString("只按原文匹配"));
    typeinto(next.findChild<QLineEdit*>("Text1"), "上");
    QCOMPARE(next.findChild<QPlainTextEdit*>("Text2")->toPlainText(), QString("上海=31 11.59'n,121 30.00'e\n"));
    next.setexactmatch(false);
    QVERIFY(!Form1().exactmatch());
  }

  // Where nothing matches as typed or read, the names one slip of the
  // pinyin away show, and the status says so. The context menu's switch
  // lists them after the other matches always; it is kept for the next
  // start.
  void similarSpellings() {
    writetable(placefilebytes({testing::place("上海", 31.2, 121.5), testing::place("商丘", 34.4, 115.6),
                               testing::place("上渠", 30.0, 110.0)}));
    typeinto(Text1(), "shangahi");
    QCOMPARE(resulttext(), QString("上海=31 11.59'n,121 30.00'e\n"));
    QVERIFY2(Label4()->text().contains("没有完全相符的地名，以下是相近的拼写"), qPrintable(Label4()->text()));
    QVERIFY(Label4()->toolTip().contains("No exact match; similar spellings"));

    Text1()->clear();
    auto listed = [this] {
      QStringList names;
      for (const QString& line : resulttext().split('\n', Qt::SkipEmptyParts)) names << line.section('=', 0, 0);
      return names.join(',');
    };
    typeinto(Text1(), "shangqu");
    QCOMPARE(listed(), QString("上渠"));
    QCOMPARE(Label4()->text(), QString("1 处"));

    auto* fuzzy = form->findChild<QAction*>("fuzzyMatch");
    QVERIFY(fuzzy && fuzzy->isCheckable() && !fuzzy->isChecked());
    fuzzy->trigger();  // the list follows at once
    QVERIFY(form->fuzzymatch());
    QCOMPARE(listed(), QString("上渠,商丘"));
    QCOMPARE(Label4()->text(), QString("2 处 · 含相近拼写"));  // the status says it is on

    Form1 next;
    QVERIFY(next.fuzzymatch());
    next.setfuzzymatch(false);
    QVERIFY(!Form1().fuzzymatch());
  }

  // The result box's context menu chooses how lines show coordinates;
  // what is shown is what is copied, the status says so, the choice is
  // kept, and the original comes back byte for byte.
  void coordinateStyles() {
    typeinto(Text1(), "上海");
    const QString original = resulttext();
    QCOMPARE(original, QString("上海=31 11.59'n,121 30.00'e\n"));
    auto* decimal = form->findChild<QAction*>("coordinates-decimal");
    auto* dms = form->findChild<QAction*>("coordinates-dms");
    QVERIFY(decimal && dms);
    QVERIFY(menu("coordinatesMenu")->actions().contains(decimal));
    decimal->trigger();
    QCOMPARE(resulttext(), QString("上海=31.20000, 121.50000\n"));
    QCOMPARE(Label4()->text(), QString("1 处 · 十进制度"));
    Text2()->selectAll();
    Text2()->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("上海=31.20000, 121.50000\n"));
    dms->trigger();
    QCOMPARE(resulttext(), QString("上海=31°12′00″N, 121°30′00″E\n"));

    Form1 next;
    QCOMPARE(next.coordinatestyle(), CoordinateStyle::dms);
    next.setcoordinatestyle(CoordinateStyle::original);
    form->setcoordinatestyle(CoordinateStyle::original);
    QCOMPARE(resulttext(), original);
    QCOMPARE(Label4()->text(), QString("1 处"));
    QCOMPARE(Form1().coordinatestyle(), CoordinateStyle::original);
  }

  // Qt's own menu entries in Chinese for a Chinese locale, where
  // qt6-translations-l10n is installed; not for another locale.
  void qtMenusInChinese() {
    QVERIFY(!loadqttranslations(QLocale(QLocale::German)));
    const auto translations = loadqttranslations(QLocale(QLocale::Chinese, QLocale::China));
    if (!translations) QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
    QMenu* menu = Text1()->createStandardContextMenu();
    QStringList names;
    for (QAction* action : menu->actions()) names << action->text();
    delete menu;
    QVERIFY2(names.filter(QStringLiteral("复制")).size() == 1, qPrintable(names.join(",")));
  }

  // The status stays one line in the palette's text colour, cut short to
  // its label, with the whole of it in the tooltip.
  void statusIsOneLegibleLine() {
    form->setexactmatch(true);
    const QString query = "no such place with many words in it at all";
    typeinto(Text1(), query);
    const QString shown = Label4()->text();
    QVERIFY(!shown.contains('\n'));
    QVERIFY2(QFontMetrics(Label4()->font()).horizontalAdvance(shown) <= Label4()->width(), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("只按原文匹配")) || shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(Label4()->toolTip().contains(query.left(20)));
    QVERIFY(Label4()->styleSheet().isEmpty());
    QVERIFY(Label4()->font().pointSizeF() >= 9);
    form->setexactmatch(false);
  }

  // On request the window can be resized: the result box grows with it,
  // every other control keeps its place; off, the designed geometry comes
  // back exactly. Kept with the window's size.
  void resizableWindow() {
    const QSize designed = form->size();
    QMap<QString, QRect> before;
    for (QWidget* control : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      before[control->objectName()] = control->geometry();
    }
    QCOMPARE(form->minimumSize(), form->maximumSize());  // fixed
    auto* action = form->findChild<QAction*>("resizableWindow");
    QVERIFY(action && action->isCheckable() && !action->isChecked());
    action->trigger();
    QVERIFY(form->resizable());
    QVERIFY(form->isVisible());
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    form->resize(designed + QSize(300, 200));
    QTRY_COMPARE(form->size(), designed + QSize(300, 200));
    QCOMPARE(Text2()->geometry(), before["Text2"].adjusted(0, 0, 300, 200));
    for (const auto& name : {"Label2", "Text1", "Command1", "Label3", "Label4", "Label5"}) {
      QCOMPARE(form->findChild<QWidget*>(name)->geometry(), before[name]);
    }
    form->close();  // the size is kept
    Form1 next;
    QVERIFY(next.resizable());
    QCOMPARE(next.size(), designed + QSize(300, 200));
    next.setresizable(false);

    form->show();
    form->setresizable(false);
    QVERIFY(form->isVisible());
    QCOMPARE(form->size(), designed);
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(Text2()->geometry(), before["Text2"]);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void resultBoxIsReadOnlyButCopyable() {
    typeinto(Text1(), "上");
    const QString before = resulttext();
    Text2()->setFocus();
    QTest::keyClicks(Text2(), "xyz");
    QTest::keyClick(Text2(), Qt::Key_Delete);
    QCOMPARE(resulttext(), before);
    QVERIFY(Text2()->isReadOnly());
    QCOMPARE(Text2()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Text2()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(Text2()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    Text2()->selectAll();
    Text2()->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("上海=31 11.59'n,121 30.00'e\n"));
    QVERIFY(!before.contains('\r'));  // the CR of each line is a line break, not a glyph
  }

  void errorsAreShownAndTheWindowGoesOn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("link to nowhere") << "link" << "找不到地名文件";
    QTest::newRow("folder") << "folder" << "不是地名文件";
    QTest::newRow("not a place file") << "header" << "不是地名文件";
  }

  void errorsAreShownAndTheWindowGoesOn() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QFile::remove("diming.rar");
    if (kind == "link") QFile::link("nowhere.rar", "diming.rar");
    if (kind == "folder") QDir().mkdir("diming.rar");
    if (kind == "header") writetable(std::string("\xFF\xFF", 2) + std::string(300, ' '));

    QSignalSpy spy(form.get(), &Form1::lookedup);
    typeinto(Text1(), "北京");
    QCOMPARE(spy.count(), 2);
    QVERIFY2(resulttext().contains(says), qPrintable(resulttext()));
    QVERIFY(resulttext().contains("diming.rar"));
    QVERIFY(form->isVisible());
    QVERIFY(!QFileInfo::exists("nowhere.rar"));

    // Mended, the next edit answers.
    QFile::remove("diming.rar");
    QDir().rmdir("diming.rar");
    writetable(placefilebytes({testing::place("北京", 39.9, 116.39)}));
    QTest::keyClick(Text1(), Qt::Key_Backspace);
    QCOMPARE(resulttext(), QString("北京=39 53.59'n,116 23.24'e\n"));
  }

  void sampleTableAnswersWhenThereIsNoPlaceFile() {
    QFile::remove("diming.rar");
    typeinto(Text1(), "北京");
    QVERIFY2(resulttext().startsWith("北京="), qPrintable(resulttext()));
    QVERIFY(Label4()->text().contains("示例"));
    QVERIFY(!QFileInfo::exists("diming.rar"));
  }

  // How the lookup went, beside the result box's label.
  void status_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("says");
    QTest::newRow("found") << "北" << "2 处";
    QTest::newRow("nothing") << "广州" << "没有以“广州”开头的地名";
    QTest::newRow("more than 20") << "甲" << "超过 20 处，请多输入几个字";
    QTest::newRow("empty") << "" << "";
  }

  void status() {
    QFETCH(QString, keys);
    QFETCH(QString, says);
    std::vector<EncodedRecord> places{testing::place("北京", 39.9, 116.39),
                                      testing::place("北京市", 39.905, 116.3975)};
    for (int i = 0; i < 21; ++i) places.push_back(testing::place("甲" + std::to_string(i), 1, 1));
    writetable(placefilebytes(places));
    typeinto(Text1(), keys + "x");
    QTest::keyClick(Text1(), Qt::Key_Backspace);
    QCOMPARE(Label4()->text(), says);
    QCOMPARE(resulttext().count('\n'), keys == "甲" ? 20 : keys == "北" ? 2 : 0);
    QVERIFY(!Label4()->toolTip().isEmpty() || says.isEmpty());
  }

  // The sample table says so from the start, before any edit.
  void statusNamesTheSampleTableFromTheStart() {
    QFile::remove("diming.rar");
    Form1 fresh;
    QCOMPARE(fresh.findChild<QLabel*>("Label4")->text(), QString("示例地名表"));
    QVERIFY(fresh.findChild<QLabel*>("Label4")->toolTip().contains("diming.rar"));
    typeinto(fresh.findChild<QLineEdit*>("Text1"), "广州");
    QVERIFY2(fresh.findChild<QLabel*>("Label4")->text().endsWith(" · 示例地名表"), qPrintable(fresh.findChild<QLabel*>("Label4")->text()));
    // A long query is cut short, so that the status fits.
    typeinto(fresh.findChild<QLineEdit*>("Text1"), "guangzhoushiyuexiuqubeijinglu");
    const QString status = fresh.findChild<QLabel*>("Label4")->text();
    QVERIFY2(status.startsWith("没有以“广州g") && status.contains("…") && status.endsWith("”开头的地名 · 示例地名表"),
             qPrintable(status));
    QVERIFY(QFontMetrics(fresh.findChild<QLabel*>("Label4")->font()).horizontalAdvance(status) <= fresh.findChild<QLabel*>("Label4")->width());
  }

  // Where the place of a line lies: for the line with the text cursor
  // beside the label, and for the line under the pointer as a tooltip. The
  // result text stays the lines alone.
  void whereEachPlaceLies() {
    auto noted = [](const std::string& name, const std::string& note1, const std::string& note2,
                    const std::string& note3) {
      EncodedRecord record = testing::place(name, 41.57, 120.45);
      record.note1 = encodecp936(testing::u16(note1)).bytes;
      record.note2 = encodecp936(testing::u16(note2)).bytes;
      record.note3 = encodecp936(testing::u16(note3)).bytes;
      return record;
    };
    writetable(placefilebytes({noted("朝阳区", "北京", "北京", ""),
                               noted("朝阳区", "吉林", "长春", ""),
                               noted("朝阳镇", "山西", "晋中", "榆次区"),
                               noted("朝阳", "", "", ""),
                               // Notes that look like HTML are shown as they are.
                               noted("朝阳乡", "<img src=x.png>", "<b>粗</b>", "")}));
    typeinto(Text1(), "朝阳");
    QCOMPARE(resulttext(), QString("朝阳区=41 34.12'n,120 27.00'e\n").repeated(2) +
                               "朝阳镇=41 34.12'n,120 27.00'e\n朝阳=41 34.12'n,120 27.00'e\n"
                               "朝阳乡=41 34.12'n,120 27.00'e\n");
    QCOMPARE(Label5()->text(), QString("北京 · 北京"));  // the cursor is on the first line
    QCOMPARE(Label5()->textFormat(), Qt::PlainText);

    const QStringList where{"北京 · 北京", "吉林 · 长春", "山西 · 晋中 · 榆次区", "",
                            "<img src=x.png> · <b>粗</b>"};
    auto hover = [this](const QPoint& point) {
      QHelpEvent event(QEvent::ToolTip, point, Text2()->viewport()->mapToGlobal(point));
      QApplication::sendEvent(Text2()->viewport(), &event);
    };
    for (int line = 0; line < 5; ++line) {
      QTextCursor cursor(Text2()->document()->findBlockByNumber(line));
      Text2()->setTextCursor(cursor);
      QCOMPARE(Label5()->text(), where[line]);

      hover(Text2()->cursorRect(cursor).center() + QPoint(8, 0));
      if (where[line].isEmpty()) {
        QTRY_VERIFY(!QToolTip::isVisible());
      } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(showntip(), where[line]);
      }
    }
    // Below the last line there is no place.
    hover(Text2()->cursorRect(QTextCursor(Text2()->document()->findBlockByNumber(0))).center());
    QVERIFY(QToolTip::isVisible());
    hover(QPoint(20, Text2()->viewport()->height() - 4));
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // Whatever a name holds, each line of the result box is its own place:
  // a line break or a tab in a name shows as a mark, and the line's notes,
  // copied coordinates and map are that place's.
  void eachLineIsItsOwnPlace() {
    std::vector<EncodedRecord> places;
    const char* names[] = {"甲\n乙", "丙\r\n丁", "戊\t己\x0b", "庚"};
    for (int i = 0; i < 4; ++i) {
      EncodedRecord record = testing::place("x", 10 + i, 100 + i);
      record.name = encodecp936(testing::u16(names[i])).bytes;
      record.note1 = "note" + std::to_string(i);
      places.push_back(record);
    }
    writetable(placefilebytes(places));
    typeinto(Text1(), " ");
    QCOMPARE(resulttext(), QString("甲\uFFFD乙=10.0000n,100.0000e\n丙\uFFFD\uFFFD丁=11.0000n,101.0000e\n"
                                   "戊\uFFFD己\uFFFD=12.0000n,102.0000e\n庚=13.0000n,103.0000e\n"));
    for (int line = 0; line < 4; ++line) {
      Text2()->setTextCursor(QTextCursor(Text2()->document()->findBlockByNumber(line)));
      QCOMPARE(Label5()->text(), QString("note%1").arg(line));
    }
    const QPoint third = Text2()->cursorRect(QTextCursor(Text2()->document()->findBlockByNumber(2))).center();
    emit Text2()->customContextMenuRequested(third);
    QTRY_VERIFY(QApplication::activePopupWidget());
    action("copyDecimal")->trigger();
    QApplication::activePopupWidget()->close();
    QCOMPARE(QApplication::clipboard()->text(), QString("12, 102\n"));
  }

  // The Latin letters of the window are legible: l is not drawn like 1,
  // as it is in AR PL UMing. Both are drawn large in the labels' font; of
  // the pixels that either inks, at least a third must differ.
  static double likeness(QFont font) {
    font.setPixelSize(96);
    auto draw = [&font](const QString& text) {
      QImage image(128, 128, QImage::Format_Grayscale8);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(image.rect(), Qt::AlignCenter, text);
      return image;
    };
    const QImage l = draw("l");
    const QImage one = draw("1");
    int inked = 0;
    int same = 0;
    for (int y = 0; y < l.height(); ++y) {
      for (int x = 0; x < l.width(); ++x) {
        const bool a = qGray(l.pixel(x, y)) < 128;
        const bool b = qGray(one.pixel(x, y)) < 128;
        inked += a || b;
        same += a && b;
      }
    }
    return inked ? static_cast<double>(same) / inked : 1.0;
  }

  void latinLettersAreLegible() {
    const QFont font = Label3()->font();
    const double shown = likeness(font);
    QVERIFY2(shown < 0.67, qPrintable(QString("%1 draws l and 1 %2 alike")
                                          .arg(QFontInfo(font).family()).arg(shown)));
    // The measure tells the fault where it is.
    QFont uming("AR PL UMing CN");
    if (QFontInfo(uming).family() == "AR PL UMing CN") QVERIFY(likeness(uming) >= 0.67);
  }

  // A query that reads as a point lists the places nearest it, with their
  // distance beside the line; the exact match keeps to names.
  void pointListsTheNearestPlaces() {
    typeinto(Text1(), "31.2, 121.5");
    QCOMPARE(resulttext(), QString("上海=31 11.59'n,121 30.00'e\n北京=39 53.59'n,116 23.24'e\n"
                                   "北京市=39 54.18'n,116 23.50'e\n"));
    QCOMPARE(Label4()->text(), QString("离此点最近的 3 处"));
    QCOMPARE(Label5()->text(), QString("0.00 km"));
    Text2()->setTextCursor(QTextCursor(Text2()->document()->findBlockByNumber(2)));
    QCOMPARE(Label5()->text(), QString("1071.88 km"));

    form->setexactmatch(true);
    QCOMPARE(resulttext(), QString());
    form->setexactmatch(false);
  }

  // Under a desktop locale that writes a decimal comma, a point typed with
  // a decimal point is the point typed, not 39, 116.
  void pointUnderCommaLocales_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("German") << QByteArray("de_DE.UTF-8");
    QTest::newRow("French") << QByteArray("fr_FR.UTF-8");
  }

  void pointUnderCommaLocales() {
    QFETCH(QByteArray, locale);
    QVERIFY2(std::setlocale(LC_ALL, locale.constData()), "the locale is missing: run the tests through ctest");
    typeinto(Text1(), "39.9042 116.4074");
    std::setlocale(LC_ALL, "C");
    QCOMPARE(resulttext(), QString("北京市=39 54.18'n,116 23.50'e\n北京=39 53.59'n,116 23.24'e\n"
                                   "上海=31 11.59'n,121 30.00'e\n"));
    QCOMPARE(Label5()->text(), QString("0.85 km"));
    QVERIFY2(Label4()->toolTip().contains("39.904200, 116.407400"), qPrintable(Label4()->toolTip()));
  }

  // Stand-ins for xdg-mime and xdg-open that record what they are asked.
  QString standins(QTemporaryDir& bin, const QString& geohandler) {
    const QString record = bin.filePath("opened");
    auto script = [&bin](const QString& name, const QString& body) {
      QFile file(bin.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(("#!/bin/sh\n" + body).toUtf8());
      file.close();
      file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    script("xdg-mime", QString("echo '%1'\n").arg(geohandler));
    script("xdg-open", QString("printf '%s\\n' \"$@\" >> %1\n").arg(record));
    return record;
  }

  static QString recorded(const QString& record) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  // The result box's menu opens the line it was opened on in a map: a geo:
  // URI where the desktop has a program for it, else the web map chosen on
  // the same menu (OpenStreetMap unless another is), told that the point is
  // WGS-84; a double click on a line does the same. The choice is kept.
  void openInMap_data() {
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("address");
    QTest::newRow("geo handler") << "org.gnome.Maps.desktop" << "" << "geo:39.905,116.3975\n";
    QTest::newRow("geo handler, Baidu chosen") << "org.gnome.Maps.desktop" << "map-baidu" << "geo:39.905,116.3975\n";
    QTest::newRow("no handler") << "" << ""
                                << "https://www.openstreetmap.org/?mlat=39.905&mlon=116.3975"
                                   "#map=14/39.905/116.3975\n";
    QTest::newRow("Amap") << "" << "map-amap"
                          << "https://uri.amap.com/marker?position=116.3975,39.905&name=%E5%8C%97%E4%BA%AC%E5%B8%82"
                             "&src=tessavon&coordinate=wgs84&callnative=0\n";
    QTest::newRow("Baidu Maps") << "" << "map-baidu"
                                << "https://api.map.baidu.com/marker?location=39.905,116.3975&coord_type=wgs84"
                                   "&title=%E5%8C%97%E4%BA%AC%E5%B8%82&content=&output=html&src=webapp.tessavon.tessavon\n";
  }

  void openInMap() {
    QFETCH(QString, handler);
    QFETCH(QString, map);
    QFETCH(QString, address);
    QTemporaryDir bin;
    const QString record = standins(bin, handler);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    // The window asks xdg-mime once, as it opens, and waits for nothing.
    form = std::make_unique<Form1>();
    form->start();
    QTRY_VERIFY(form->findChild<GeoHandler*>()->answered());
    if (!map.isEmpty()) {
      auto* choice = form->findChild<QAction*>(map);
      QVERIFY(choice && menu("mapMenu")->actions().contains(choice));
      choice->trigger();
      Form1 next;
      QVERIFY(next.findChild<QAction*>(map)->isChecked());  // kept
      QCOMPARE(next.mapservice(), form->mapservice());
    }
    typeinto(Text1(), "北京");
    const QPoint second = Text2()->cursorRect(QTextCursor(Text2()->document()->findBlockByNumber(1))).center();
    emit Text2()->customContextMenuRequested(second);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QVERIFY(action("openMap")->isEnabled());
    action("openMap")->trigger();
    QApplication::activePopupWidget()->close();
    QTRY_COMPARE(recorded(record), address);

    QFile::remove(record);
    QTest::mouseDClick(Text2()->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTRY_COMPARE(recorded(record), address);
    qputenv("PATH", path);
  }

  // An xdg-open that finds no browser ends in failure: the status line
  // says so and what to install, instead of stderr alone.
  void aMapThatCannotOpenIsSaid() {
    QTemporaryDir bin;
    standins(bin, "");
    QFile failing(bin.filePath("xdg-open"));
    QVERIFY(failing.open(QIODevice::WriteOnly));
    failing.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
    failing.close();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    typeinto(Text1(), "北京");
    const QPoint first = Text2()->cursorRect(QTextCursor(Text2()->document()->firstBlock())).center();
    QTest::mouseDClick(Text2()->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    QTRY_VERIFY2(Label4()->text().startsWith("无法打开地图"), qPrintable(Label4()->text()));
    QVERIFY(Label4()->toolTip().contains("Install a web browser"));
    qputenv("PATH", path);
  }

  void copyAndSave() {
    typeinto(Text1(), "北京");
    Text2()->selectAll();  // both lines
    emit Text2()->customContextMenuRequested(QPoint(4, 4));
    QTRY_VERIFY(QApplication::activePopupWidget());
    action("copyDecimal")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("39.9, 116.39\n39.905, 116.3975\n"));
    action("copyKml")->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied->hasFormat("application/vnd.google-earth.kml+xml"));
    QVERIFY(copied->text().startsWith("<?xml"));
    QCOMPARE(copied->text().count("<Placemark>"), 2);
    QVERIFY(copied->text().contains("<coordinates>116.3975,39.905</coordinates>"));
    QApplication::activePopupWidget()->close();

    // One line, by the menu's place, when nothing is selected.
    Text2()->moveCursor(QTextCursor::Start);
    const QPoint second = Text2()->cursorRect(QTextCursor(Text2()->document()->findBlockByNumber(1))).center();
    emit Text2()->customContextMenuRequested(second);
    QTRY_VERIFY(QApplication::activePopupWidget());
    action("copyDecimal")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("39.905, 116.3975\n"));
    QApplication::activePopupWidget()->close();

    QVERIFY(form->savekml(folder.filePath("saved.kml")));
    QFile saved(folder.filePath("saved.kml"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString kml = QString::fromUtf8(saved.readAll());
    QCOMPARE(kml.count("<Placemark>"), 2);
    QVERIFY(kml.contains("<name>北京</name>"));

    QTimer::singleShot(0, [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->accept();
      }
    });
    QVERIFY(!form->savekml(folder.filePath("no/such/folder/saved.kml")));
  }

  // A list of names geocoded from the window: the CSV with a byte order
  // mark, a KML and a report beside it, the summary in the status line;
  // cancelled, nothing is written.
  void geocodeAList() {
    QString csv = QStringLiteral("地名,省\n");
    for (int i = 0; i < 3000; ++i) csv += i % 3 == 0 ? QStringLiteral("北京,\n") : i % 3 == 1 ? QStringLiteral("上海,\n") : QStringLiteral("广州,\n");
    QFile input(folder.filePath("list.csv"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write(csv.toUtf8());
    input.close();
    // The question whether to open the report is answered No.
    auto answer = new QTimer(form.get());
    connect(answer, &QTimer::timeout, [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->button(QMessageBox::No)->click();
      }
    });
    answer->start(10);
    QSignalSpy ended(form.get(), &Form1::listgeocoded);
    QVERIFY(form->geocodelist(folder.filePath("list.csv"), folder.filePath("list-geocoded.csv")));
    QVERIFY(!form->geocodelist(folder.filePath("list.csv"), folder.filePath("again.csv")));  // one at a time
    // The window answers while the list is geocoded.
    typeinto(Text1(), "北");
    QVERIFY(resulttext().startsWith("北京="));
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.takeFirst().at(0).toBool(), true);
    QFile output(folder.filePath("list-geocoded.csv"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray bytes = output.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF地名,省,latitude,longitude,match_name"));
    QCOMPARE(bytes.count('\n'), 3001);
    QFile kml(folder.filePath("list-geocoded.kml"));
    QVERIFY(kml.open(QIODevice::ReadOnly));
    QCOMPARE(kml.readAll().count("<Placemark>"), 2000);
    QVERIFY(QFileInfo::exists(folder.filePath("list-geocoded-report.csv")));
    // The label is one line, cut short; the tooltip holds the whole.
    QVERIFY2(Label4()->text().startsWith("批量查询 3000 行："), qPrintable(Label4()->text()));
    QVERIFY2(Label4()->toolTip().contains("批量查询 3000 行：2000 唯一，0 多处，0 省市不符，1000 未找到"),
             qPrintable(Label4()->toolTip()));

    // Cancelled while it runs, at its end even: no file.
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write("地名\n");
    for (int i = 0; i < 60000; ++i) input.write("北京\n");
    input.close();
    QVERIFY(form->geocodelist(folder.filePath("list.csv"), folder.filePath("cancelled.csv")));
    const auto dialogs = form->findChildren<QProgressDialog*>();  // the last job's is closed, on its way
    QVERIFY(!dialogs.isEmpty());
    dialogs.last()->findChild<QPushButton*>()->click();
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.takeFirst().at(0).toBool(), false);
    for (const char* name : {"cancelled.csv", "cancelled.kml", "cancelled-report.csv"}) {
      QVERIFY2(!QFileInfo::exists(folder.filePath(name)), name);
    }
    QCOMPARE(Label4()->text(), QString("批量查询已取消"));
    answer->stop();
  }

  // The files a list is geocoded into are named from the result's name,
  // each its own (a result saved as res.kml does not become the KML), and
  // the window asks before replacing any, naming each.
  void geocodeAListNamesEveryFile() {
    for (const QString& chosen : {QStringLiteral("/x/res.kml"), QStringLiteral("/x/res.CSV"), QStringLiteral("/x/res")}) {
      const ListFiles files = listfiles(chosen);
      QCOMPARE(files.table, QStringLiteral("/x/res.csv"));
      QCOMPARE(files.kml, QStringLiteral("/x/res.kml"));
      QCOMPARE(files.report, QStringLiteral("/x/res-report.csv"));
    }
    const QStringList files{folder.filePath("ask.csv"), folder.filePath("ask.kml"), folder.filePath("ask-report.csv")};
    QVERIFY(form->askbeforereplacing(files));  // none there: nothing asked
    QFile existing(files[1]);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QString asked;
    QTimer::singleShot(0, [&asked] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
          asked = box->text();
          box->button(QMessageBox::No)->click();
        }
      }
    });
    QVERIFY(!form->askbeforereplacing(files));
    QVERIFY2(asked.contains("ask.csv\n") && asked.contains("ask.kml（已存在") && asked.contains("ask-report.csv"),
             qPrintable(asked));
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

    QTest::mouseClick(Command1(), Qt::LeftButton);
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

  // Without a CHM viewer the help shows in a window of the program's own,
  // over the installed HTML pages.
  void helpWithoutAViewerShowsItsOwnWindow() {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QTest::mouseClick(Command1(), Qt::LeftButton);
    qputenv("PATH", path);
    auto* window = form->findChild<QDialog*>("helpWindow");
    QVERIFY(window && window->isVisible());
    auto* browser = window->findChild<QTextBrowser*>();
    QVERIFY(browser);
    QVERIFY2(browser->toPlainText().contains("Tessavon 城镇经纬度查询"), qPrintable(browser->toPlainText().left(200)));
    window->close();
    QVERIFY(form->isVisible());
  }
};

}  // namespace tessavon

QTEST_MAIN(tessavon::WindowTest)
#include "window_test.moc"

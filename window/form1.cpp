#include "window/form1.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTextBlock>
#include <QToolTip>

#include "coordinates/coordinates.h"
#include "lookup/lookup.h"
#include "placedata/locate.h"
#include "placedata/placefile.h"
#include "window/help.h"
#include "window/map.h"

namespace tessavon {

namespace {

// Positions in the window are laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height) {
  return {left / 15, top / 15, width / 15, height / 15};
}

QFont songfont() {
  QFont font;
  // SimSun where it is installed, else a Song face whose Latin letters
  // are legible (AR PL UMing draws l like 1), else any Song/Ming face;
  // fontconfig finds any CJK font for the glyphs that these lack.
  font.setFamilies({"SimSun", "宋体", "Noto Serif CJK SC", "AR PL UMing CN", "AR PL UMing",
                    "Noto Sans CJK SC", "WenQuanYi Zen Hei"});
  font.setPointSizeF(14.25);
  return font;
}

// The result box, grown by a line for every place, up to its 20 lines; a
// 21st place only tells that there are more.
class ResultBox : public PlaceSink {
 public:
  ResultBox(QPlainTextEdit* box, std::vector<Place>& places) : box_(box), places_(places) {
    box_->setPlainText(QString());
  }
  bool place(const Place& place) override {
    if (places_.size() == maxresultlines) {
      more_ = true;
      return false;
    }
    places_.push_back(place);
    text_ += resultline(place.fields);
    box_->setPlainText(QString::fromStdU16String(text_));
    return true;
  }
  bool more() const { return more_; }

 private:
  QPlainTextEdit* box_;
  std::vector<Place>& places_;
  std::u16string text_;
  bool more_ = false;
};

QSettings settings() { return QSettings(QStringLiteral("Tessavon"), QStringLiteral("tessavon")); }
constexpr const char* exactkey = "lookup/exact";

QString path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

// What went wrong, in Chinese and English, and what to do.
QString describe(const PlaceFileError& error) {
  const QString file = path(error.path());
  switch (error.fault()) {
    case PlaceFileFault::notfound:
      return QStringLiteral("找不到地名文件 %1。请把地名文件 diming.rar 放到当前文件夹。\n"
                            "The place file %1 is missing: put a diming.rar in the current folder.")
          .arg(file);
    case PlaceFileFault::noaccess:
      return QStringLiteral("没有读取地名文件 %1 的权限。请检查文件的权限。\n"
                            "The place file %1 may not be read: check its permissions.")
          .arg(file);
    case PlaceFileFault::notregular:
      return QStringLiteral("%1 不是地名文件，而是文件夹或设备。\n"
                            "%1 is not a place file but a folder or a device.")
          .arg(file);
    case PlaceFileFault::badheader:
      return QStringLiteral("%1 不是地名文件，或者已经损坏。\n"
                            "%1 is not a place file, or it is damaged.")
          .arg(file);
    case PlaceFileFault::readerror:
      break;
  }
  return QStringLiteral("读取地名文件 %1 时出错（%2）。\nThe place file %1 could not be read: %2.")
      .arg(file, QString::fromStdString(error.reason()));
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Label2(new QLabel(QStringLiteral("输入地名："), this)),
      Text1(new QLineEdit(this)),
      Command1(new QPushButton(QStringLiteral("帮助"), this)),
      Label3(new QLabel(QStringLiteral("城镇经纬度（google earth格式）"), this)),
      Text2(new QPlainTextEdit(this)),
      Label4(new QLabel(this)),
      Label5(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Tessavon"));
  setFixedSize(twips(0, 0, 8625, 3840).size());
  setFont(songfont());

  Label2->setObjectName("Label2");
  Label2->setGeometry(twips(120, 360, 1935, 255));
  Text1->setObjectName("Text1");
  Text1->setGeometry(twips(120, 720, 4575, 375));
  Command1->setObjectName("Command1");
  Command1->setGeometry(twips(5880, 600, 2295, 735));
  Label3->setObjectName("Label3");
  Label3->setGeometry(twips(120, 1680, 4575, 375));
  Text2->setObjectName("Text2");
  Text2->setGeometry(twips(120, 2040, 8415, 1695));
  Text2->setReadOnly(true);
  Text2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Text2->setFocusPolicy(Qt::StrongFocus);
  Text2->setTabChangesFocus(true);
  Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // Beside the result box's label, under the help button, small: how the
  // lookup went, and where the place of the current line lies.
  QFont small = font();
  small.setPointSizeF(9);
  Label4->setObjectName("Label4");
  Label4->setGeometry(twips(4800, 1380, 3735, 300));
  Label5->setObjectName("Label5");
  Label5->setGeometry(twips(4800, 1710, 3735, 300));
  for (QLabel* label : {Label4, Label5}) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(small);
    label->setFocusPolicy(Qt::NoFocus);
  }
  Label4->setStyleSheet("color: gray");
  Text2->viewport()->installEventFilter(this);
  connect(Text2, &QPlainTextEdit::cursorPositionChanged, this, &Form1::showwhere);

  // Which table will answer is known before the first edit.
  const PlaceFileChoice choice = chooseplacefile();
  sample_ = choice.sample;
  samplepath_ = path(choice.path);
  showstatus(QString(), QString());

  Command1->setFocusPolicy(Qt::StrongFocus);
  Label2->setFocusPolicy(Qt::NoFocus);
  Label3->setFocusPolicy(Qt::NoFocus);
  setTabOrder(Text1, Text2);
  setTabOrder(Text2, Command1);
  Text1->setFocus();

  // The query box's context menu: the usual editing commands, and the
  // switch to the exact match.
  exactaction_ = new QAction(QStringLiteral("只按原文匹配 (exact match only)"), this);
  exactaction_->setObjectName("exactMatch");
  exactaction_->setCheckable(true);
  exactmatch_ = settings().value(exactkey, false).toBool();
  exactaction_->setChecked(exactmatch_);
  connect(exactaction_, &QAction::toggled, this, &Form1::setexactmatch);
  Text1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text1, &QWidget::customContextMenuRequested, this, &Form1::showquerymenu);

  // The result box's context menu.
  openmapaction = new QAction(QStringLiteral("在地图中打开 (Open in map)"), this);
  copydecimalaction = new QAction(QStringLiteral("复制坐标 (Copy as decimal degrees)"), this);
  copykmlaction = new QAction(QStringLiteral("复制为 KML (Copy as KML)"), this);
  savekmlaction = new QAction(QStringLiteral("导出 KML… (Save results as KML)"), this);
  connect(openmapaction, &QAction::triggered, this, [this] {
    if (!menuplaces_.empty()) openinmap(this, menuplaces_.front());
  });
  connect(copydecimalaction, &QAction::triggered, this,
          [this] { QGuiApplication::clipboard()->setText(decimaltext(menuplaces_)); });
  connect(copykmlaction, &QAction::triggered, this, [this] {
    const QString kml = kmltext(menuplaces_, Text1->text().trimmed());
    auto* mime = new QMimeData;
    mime->setText(kml);
    mime->setData("application/vnd.google-earth.kml+xml", kml.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime);
  });
  connect(savekmlaction, &QAction::triggered, this, &Form1::savekmlas);
  Text2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text2, &QWidget::customContextMenuRequested, this, &Form1::showresultmenu);

  connect(Text1, &QLineEdit::textChanged, this, &Form1::lookupname);
  connect(Command1, &QPushButton::clicked, this, [this] { showhelp(this); });
}

void Form1::start() {
  show();
  setWindowTitle(QStringLiteral("Tessavon2.0"));
}

void Form1::showquerymenu(const QPoint& position) {
  QMenu* menu = Text1->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(exactaction_);
  menu->popup(Text1->mapToGlobal(position));
}

void Form1::showresultmenu(const QPoint& position) {
  menuplaces_ = chosenplaces(&position);
  const bool chosen = !menuplaces_.empty();
  openmapaction->setEnabled(chosen);
  copydecimalaction->setEnabled(chosen);
  copykmlaction->setEnabled(chosen);
  savekmlaction->setEnabled(!places_.empty());
  QMenu* menu = Text2->createStandardContextMenu(position);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addActions({openmapaction, copydecimalaction, copykmlaction, savekmlaction});
  menu->popup(Text2->viewport()->mapToGlobal(position));
}

std::vector<Place> Form1::chosenplaces(const QPoint* point) const {
  const QTextCursor cursor = Text2->textCursor();
  std::vector<Place> chosen;
  if (cursor.hasSelection()) {
    const int first = Text2->document()->findBlock(cursor.selectionStart()).blockNumber();
    const int last = Text2->document()->findBlock(cursor.selectionEnd()).blockNumber();
    for (int line = first; line <= last; ++line) {
      if (line >= 0 && static_cast<std::size_t>(line) < places_.size()) {
        chosen.push_back(places_[static_cast<std::size_t>(line)]);
      }
    }
    return chosen;
  }
  if (point) {
    if (const Place* place = placeat(*point)) chosen.push_back(*place);
    return chosen;
  }
  const int line = cursor.blockNumber();
  if (line >= 0 && static_cast<std::size_t>(line) < places_.size()) {
    chosen.push_back(places_[static_cast<std::size_t>(line)]);
  }
  return chosen;
}

bool Form1::savekml(const QString& path) {
  QSaveFile file(path);
  const QByteArray kml = kmltext(places_, Text1->text().trimmed()).toUtf8();
  if (file.open(QIODevice::WriteOnly) && file.write(kml) == kml.size() && file.commit()) return true;
  QMessageBox::warning(this, QStringLiteral("导出 KML"),
                       QStringLiteral("无法写入 %1（%2）。\n%1 could not be written: %2.")
                           .arg(path, file.errorString()));
  return false;
}

void Form1::savekmlas() {
  QString name = Text1->text().trimmed();
  name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\s]+")), QStringLiteral("_"));
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("导出 KML (Save results as KML)"),
      (name.isEmpty() ? QStringLiteral("tessavon") : name) + QStringLiteral(".kml"),
      QStringLiteral("KML (*.kml)"));
  if (!path.isEmpty()) savekml(path);
}

void Form1::setexactmatch(bool exact) {
  if (exact == exactmatch_) return;
  exactmatch_ = exact;
  exactaction_->setChecked(exact);
  settings().setValue(exactkey, exact);
  // The list that shows follows the switch.
  if (!Text1->text().isEmpty()) lookupname();
}

void Form1::lookupname() {
  const PlaceFileChoice choice = chooseplacefile();
  sample_ = choice.sample;
  samplepath_ = path(choice.path);
  const QString query = Text1->text();
  places_.clear();
  try {
    PlaceFile file(choice.path);
    ResultBox box(Text2, places_);
    // A query that reads as a point lists the places nearest it.
    const auto point =
        exactmatch_ ? std::nullopt : trycoordinates(query.toStdU16String());
    if (point) {
      nearestplaces(*point, file, box, maxresultlines);
    } else {
      lookupplaces(query.toStdU16String(), file, box,
                   {exactmatch_ ? Matching::exact : Matching::wide, maxresultlines + 1});
    }
    const auto count = static_cast<int>(places_.size());
    if (point) {
      const QString where = QStringLiteral("%1, %2").arg(point->latitude, 0, 'f', 6).arg(point->longitude, 0, 'f', 6);
      showstatus(QStringLiteral("离此点最近的 %1 处").arg(count),
                 QStringLiteral("The %1 places nearest %2, nearest first; the distance of each "
                                "is shown beside the line with the text cursor.")
                     .arg(count)
                     .arg(where));
    } else if (query.isEmpty()) {
      showstatus(QString(), QString());
    } else if (count == 0) {
      // The query as far as it fits beside the rest of the status.
      const QString shown = QStringLiteral("没有以“%1”开头的地名");
      const QFontMetrics metrics(Label4->font());
      const int room = Label4->width() - metrics.horizontalAdvance(statustext(shown.arg(""))) - 4;
      showstatus(shown.arg(metrics.elidedText(query.trimmed(), Qt::ElideRight, room)),
                 QStringLiteral("No place begins with “%1”.").arg(query.trimmed()));
    } else if (box.more()) {
      showstatus(QStringLiteral("超过 20 处，请多输入几个字"),
                 QStringLiteral("More than 20 places: type more to narrow them down."));
    } else {
      showstatus(QStringLiteral("%1 处").arg(count),
                 count == 1 ? QStringLiteral("1 place") : QStringLiteral("%1 places").arg(count));
    }
  } catch (const PlaceFileError& error) {
    places_.clear();
    Text2->setPlainText(describe(error));
    showstatus(QString(), QString());
  } catch (const std::exception& error) {
    places_.clear();
    Text2->setPlainText(
        QStringLiteral("查找失败（%1）。\nThe lookup failed: %1.").arg(error.what()));
    showstatus(QString(), QString());
  }
  showwhere();
  emit lookedup();
}

QString Form1::statustext(const QString& text) const {
  if (!sample_) return text;
  return text + QStringLiteral("%1示例地名表").arg(text.isEmpty() ? "" : " · ");
}

void Form1::showstatus(const QString& text, const QString& tooltip) {
  QString explained = tooltip;
  if (sample_) {
    explained += QStringLiteral("%1The sample table answers: there is no diming.rar in the "
                                "current folder.\n%2")
                     .arg(explained.isEmpty() ? "" : "\n", samplepath_);
  }
  Label4->setText(statustext(text));
  Label4->setToolTip(explained);
}

QString Form1::whereitlies(const Place& place) {
  QStringList notes;
  if (place.match == MatchKind::nearby) {
    notes << QStringLiteral("%1 km").arg(place.distancekm, 0, 'f', 2);
  }
  for (const auto* note : {&place.fields.note1, &place.fields.note2, &place.fields.note3}) {
    const QString text = QString::fromStdU16String(*note).trimmed();
    if (!text.isEmpty()) notes << text;
  }
  return notes.join(QStringLiteral(" · "));
}

void Form1::showwhere() {
  const int line = Text2->textCursor().blockNumber();
  const bool known = line >= 0 && static_cast<std::size_t>(line) < places_.size();
  Label5->setText(known ? whereitlies(places_[static_cast<std::size_t>(line)]) : QString());
}

const Place* Form1::placeat(const QPoint& point) const {
  // The line nearest the point, if the point is on it (and not in the
  // empty space below the last line).
  const QTextBlock block = Text2->cursorForPosition(point).block();
  QTextCursor end(block);
  end.movePosition(QTextCursor::EndOfBlock);
  if (point.y() < Text2->cursorRect(QTextCursor(block)).top() ||
      point.y() > Text2->cursorRect(end).bottom()) {
    return nullptr;
  }
  const int number = block.blockNumber();
  if (number < 0 || static_cast<std::size_t>(number) >= places_.size()) return nullptr;
  return &places_[static_cast<std::size_t>(number)];
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text2->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (const Place* place = placeat(mouse->position().toPoint())) {
      const Place chosen = *place;
      openinmap(this, chosen);
      return true;
    }
  }
  if (watched == Text2->viewport() && event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const Place* place = placeat(help->pos());
    const QString where = place ? whereitlies(*place) : QString();
    if (where.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), where, Text2->viewport());
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tessavon

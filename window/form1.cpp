#include "window/form1.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>
#include <QUrl>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QActionGroup>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QToolTip>

#include "geocode/table.h"
#include "placedata/locate.h"
#include "placedata/placefile.h"
#include "window/answer.h"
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

// Fits the text of a line edit into its height without cutting the
// descenders of g, j, p and y. SimSun's line is as tall as its glyphs and
// fits the designed query box; the Song faces that stand in for it on
// Linux reserve room above their glyphs, and Qt, centring that taller line
// in the box, cuts the bottom of the letters off. Where the line does not
// fit, the text is lifted (a negative top margin) so that its ink, not its
// line, is centred; only where even the ink is taller than the box is the
// font made smaller, to the largest size at which it fits.
void fittext(QLineEdit* box) {
  QStyleOptionFrame option;
  option.initFrom(box);
  option.rect = box->rect();
  option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
  const int height = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).height();
  // Latin letters that reach down and up, and Chinese ones.
  const QString sample = QStringLiteral("gjpyQ北京");
  QFont font = box->font();
  const int designed = QFontInfo(font).pixelSize();
  for (int size = designed; size > 6; --size) {
    if (size < designed) font.setPixelSize(size);
    const QFontMetrics metrics(font);
    const int line = std::max(metrics.height(), metrics.boundingRect(sample).height());
    const QRect ink = metrics.tightBoundingRect(sample);
    if (line > height && ink.height() > height) continue;
    if (size < designed) box->setFont(font);
    // Where Qt puts the baseline, lifted by a top margin: the line centred
    // in the text area, which the margin makes taller at the top.
    const int centred = (height - ink.height()) / 2 - ink.top();
    int lift = 0;
    while (line > height && lift < line && -lift + (height + lift - line + 1) / 2 + metrics.ascent() > centred) ++lift;
    box->setTextMargins(0, -lift, 0, 0);
    return;
  }
}

// The result box, whose whole text the lookup sets.
class ResultBox : public ResultSink {
 public:
  explicit ResultBox(QPlainTextEdit* box) : box_(box) {}
  void settext(const std::u16string& text) override { box_->setPlainText(QString::fromStdU16String(text)); }

 private:
  QPlainTextEdit* box_;
};

// A tooltip that shows its text as it is, never as HTML: what a place file
// or a query holds may look like markup.
QString plaintip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }

QSettings settings() { return QSettings(QStringLiteral("Tessavon"), QStringLiteral("tessavon")); }
constexpr const char* exactkey = "lookup/exact";
constexpr const char* fuzzykey = "lookup/fuzzy";
constexpr const char* coordinateskey = "result/coordinates";
constexpr const char* resizablekey = "window/resizable";
constexpr const char* sizekey = "window/size";
// The choices of a menu of which one is on, by their names in the
// settings and in the menu, in the order of their enumeration.
using Choices = std::array<std::pair<const char*, const char16_t*>, 3>;
constexpr Choices coordinatestyles{{
    {"original", u"原格式 (as the program writes them)"},
    {"decimal", u"十进制度 (decimal degrees)"},
    {"dms", u"度分秒 (degrees, minutes, seconds)"},
}};
constexpr const char* mapkey = "result/map";
constexpr Choices mapservices{{
    {"openstreetmap", u"OpenStreetMap"},
    {"amap", u"高德地图 (Amap)"},
    {"baidu", u"百度地图 (Baidu Maps)"},
}};

// A menu of choices, one of them on: the one kept in the settings under
// key, else the first. Its actions are named prefix-name; chosen is told
// the number of the one the user picks. Returns the number of the one on.
std::size_t choicemenu(QMenu* menu, const Choices& choices, const char* key, const QString& prefix,
                       const std::function<void(std::size_t)>& chosen) {
  const QString kept = settings().value(QLatin1String(key)).toString();
  std::size_t on = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (kept == QLatin1String(choices[i].first)) on = i;
  }
  auto* group = new QActionGroup(menu);  // one on at a time; the menu owns it
  for (std::size_t i = 0; i < choices.size(); ++i) {
    QAction* action = group->addAction(menu->addAction(QString::fromUtf16(choices[i].second)));
    action->setObjectName(prefix + QLatin1String(choices[i].first));
    action->setCheckable(true);
    action->setChecked(i == on);
    QObject::connect(action, &QAction::triggered, menu, [chosen, i] { chosen(i); });
  }
  return on;  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the menu, group's parent, deletes it
}

QString path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }


// The designed geometry of the window, and of the result box, which alone
// grows with a resizable window.
const QSize designedsize = twips(0, 0, 8625, 3840).size();
const QRect designedresults = twips(120, 2040, 8415, 1695);

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      geohandler_(this) {
  setWindowTitle(QStringLiteral("Tessavon"));
  setFixedSize(designedsize);
  setFont(songfont());
  makecontrols();
  makestatus();
  makequerymenu();
  makeresultmenu();
  connect(Text1, &QLineEdit::textChanged, this, &Form1::lookupname);
  connect(Command1, &QPushButton::clicked, this, [this] { showhelp(this); });
  connect(&listjob_, &QFutureWatcher<ListResult>::finished, this, &Form1::listended);
  // Which table will answer is known before the first edit, and the status
  // says it with the choices kept from before.
  const PlaceFileChoice choice = chooseplacefile();
  sample_ = choice.sample;
  samplepath_ = path(choice.path);
  showstatus(QString(), QString());
  // A large table's index, made beside the window from now on.
  index_.prepare(choice.path);
}

Form1::~Form1() {
  // A list still being geocoded is stopped, and waited for: it writes
  // nothing then.
  cancellist_ = true;
  listjob_.waitForFinished();
}

void Form1::makecontrols() {
  auto make = [this](auto* control, const char* name, QRect geometry) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
  };
  Label2 = make(new QLabel(QStringLiteral("输入地名："), this), "Label2", twips(120, 360, 1935, 255));
  Text1 = make(new QLineEdit(this), "Text1", twips(120, 720, 4575, 375));
  Command1 = make(new QPushButton(QStringLiteral("帮助"), this), "Command1", twips(5880, 600, 2295, 735));
  Label3 = make(new QLabel(QStringLiteral("城镇经纬度（google earth格式）"), this), "Label3", twips(120, 1680, 4575, 375));
  Text2 = make(new QPlainTextEdit(this), "Text2", designedresults);
  fittext(Text1);
  Text2->setReadOnly(true);
  Text2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Text2->setFocusPolicy(Qt::StrongFocus);
  Text2->setTabChangesFocus(true);
  Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text2->viewport()->installEventFilter(this);
  connect(Text2, &QPlainTextEdit::cursorPositionChanged, this, &Form1::showwhere);
  // The tab order: the query, the result, the help button; the labels
  // take no focus.
  Command1->setFocusPolicy(Qt::StrongFocus);
  Label2->setFocusPolicy(Qt::NoFocus);
  Label3->setFocusPolicy(Qt::NoFocus);
  setTabOrder(Text1, Text2);
  setTabOrder(Text2, Command1);
  Text1->setFocus();
}

void Form1::makestatus() {
  // Beside the result box's label, under the help button, small: how the
  // lookup went, and where the place of the current line lies. In the
  // palette's text colour: the status is read, not decoration.
  QFont small = font();
  small.setPointSizeF(9);
  Label4 = new QLabel(this);
  Label4->setObjectName("Label4");
  Label4->setGeometry(twips(4800, 1380, 3735, 300));
  Label5 = new QLabel(this);
  Label5->setObjectName("Label5");
  Label5->setGeometry(twips(4800, 1710, 3735, 300));
  for (QLabel* label : {Label4, Label5}) {
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(small);
    label->setFocusPolicy(Qt::NoFocus);
  }
}

void Form1::makequerymenu() {
  // The usual editing commands, and the choices kept in the settings.
  auto checkable = [this](const QString& text, const char* name, bool checked, void (Form1::*set)(bool)) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setChecked(checked);
    connect(action, &QAction::toggled, this, set);
    return action;
  };
  exactmatch_ = settings().value(exactkey, false).toBool();
  exactaction_ = checkable(QStringLiteral("只按原文匹配 (exact match only)"), "exactMatch", exactmatch_, &Form1::setexactmatch);
  fuzzymatch_ = settings().value(fuzzykey, false).toBool();
  fuzzyaction_ = checkable(QStringLiteral("也列出拼写相近的地名 (similar spellings too)"), "fuzzyMatch", fuzzymatch_,
                           &Form1::setfuzzymatch);
  resizableaction_ =
      checkable(QStringLiteral("可调整窗口大小 (resizable window)"), "resizableWindow", false, &Form1::setresizable);
  if (settings().value(resizablekey, false).toBool()) {
    setresizable(true);
    const QSize kept = settings().value(sizekey).toSize();
    if (kept.isValid()) resize(kept.expandedTo(designedsize));
  }
  geocodeaction_ = new QAction(QStringLiteral("批量查询… (Geocode a list…)"), this);
  geocodeaction_->setObjectName("geocodeList");
  connect(geocodeaction_, &QAction::triggered, this, &Form1::geocodelistas);
  Text1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text1, &QWidget::customContextMenuRequested, this, &Form1::showquerymenu);
}

void Form1::makeresultmenu() {
  auto command = [this](const QString& text, const char* name, auto act) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, act);
    return action;
  };
  openmapaction_ = command(QStringLiteral("在地图中打开 (Open in map)"), "openMap", [this] {
    if (!menuplaces_.empty()) openmap(menuplaces_.front());
  });
  copydecimalaction_ = command(QStringLiteral("复制坐标 (Copy as decimal degrees)"), "copyDecimal",
                               [this] { QGuiApplication::clipboard()->setText(decimallines(menuplaces_)); });
  copykmlaction_ = command(QStringLiteral("复制为 KML (Copy as KML)"), "copyKml", [this] {
    const QString kml = kmltext(menuplaces_, Text1->text().trimmed());
    auto* mime = new QMimeData;
    mime->setText(kml);
    mime->setData("application/vnd.google-earth.kml+xml", kml.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime);
  });
  savekmlaction_ = command(QStringLiteral("导出 KML… (Save results as KML)"), "saveKml", [this] { savekmlas(); });
  coordinatemenu_ = new QMenu(QStringLiteral("坐标格式 (Coordinates)"), this);
  coordinatemenu_->setObjectName("coordinatesMenu");
  coordinatestyle_ = static_cast<CoordinateStyle>(
      choicemenu(coordinatemenu_, coordinatestyles, coordinateskey, QStringLiteral("coordinates-"),
                 [this](std::size_t i) { setcoordinatestyle(static_cast<CoordinateStyle>(i)); }));
  mapmenu_ = new QMenu(QStringLiteral("地图 (Map)"), this);
  mapmenu_->setObjectName("mapMenu");
  mapservice_ = static_cast<MapService>(choicemenu(mapmenu_, mapservices, mapkey, QStringLiteral("map-"),
                                                   [this](std::size_t i) { setmapservice(static_cast<MapService>(i)); }));
  Text2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text2, &QWidget::customContextMenuRequested, this, &Form1::showresultmenu);
}

void Form1::start() {
  show();
  setWindowTitle(QStringLiteral("Tessavon2.0"));
}

std::unique_ptr<QTranslator> loadqttranslations(const QLocale& locale) {
  if (locale.language() != QLocale::Chinese) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

std::function<void(const QString&, const QString&)> Form1::mapfailed() {
  return [this](const QString& text, const QString& english) { showstatus(text, english); };
}

void Form1::openmap(const Place& place) { openinmap(this, place, mapservice_, geohandler_.found(), mapfailed()); }

void Form1::showquerymenu(const QPoint& position) {
  QMenu* menu = Text1->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(exactaction_);
  menu->addAction(fuzzyaction_);
  menu->addAction(resizableaction_);
  menu->addAction(geocodeaction_);
  menu->popup(Text1->mapToGlobal(position));
}

void Form1::showresultmenu(const QPoint& position) {
  menuplaces_ = chosenplaces(&position);
  const bool chosen = !menuplaces_.empty();
  openmapaction_->setEnabled(chosen);
  copydecimalaction_->setEnabled(chosen);
  copykmlaction_->setEnabled(chosen);
  savekmlaction_->setEnabled(!places_.empty());
  QMenu* menu = Text2->createStandardContextMenu(position);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addActions({openmapaction_, copydecimalaction_, copykmlaction_, savekmlaction_});
  menu->addSeparator();
  menu->addMenu(coordinatemenu_);
  menu->addMenu(mapmenu_);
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

ListFiles listfiles(const QString& chosen) {
  QString base = chosen;
  for (const QString& ending : {QStringLiteral(".csv"), QStringLiteral(".kml")}) {
    if (base.endsWith(ending, Qt::CaseInsensitive)) {
      base.chop(ending.size());
      break;
    }
  }
  return {base + QStringLiteral(".csv"), base + QStringLiteral(".kml"), base + QStringLiteral("-report.csv")};
}

bool Form1::askbeforereplacing(const QStringList& files) {
  QStringList lines;
  bool replacing = false;
  for (const QString& file : files) {
    const bool exists = QFileInfo::exists(file);
    replacing = replacing || exists;
    lines << QFileInfo(file).fileName() + (exists ? QStringLiteral("（已存在，将被替换 / exists, will be replaced）") : QString());
  }
  if (!replacing) return true;
  return QMessageBox::question(this, QStringLiteral("批量查询 (Geocode a list)"),
                               QStringLiteral("将写入这些文件：\nThese files will be written:\n\n%1\n\n替换已有的文件吗？\n"
                                              "Replace the files that exist?")
                                   .arg(lines.join(QStringLiteral("\n")))) == QMessageBox::Yes;
}

void Form1::geocodelistas() {
  const QString input = QFileDialog::getOpenFileName(this, QStringLiteral("批量查询：选择地名表 (Geocode a list: choose a CSV)"),
                                                     QString(), QStringLiteral("CSV (*.csv);;* (*)"));
  if (input.isEmpty()) return;
  const QFileInfo file(input);
  // The dialog does not ask about the table alone: the question below
  // names every file that will be written.
  const QString output = QFileDialog::getSaveFileName(
      this, QStringLiteral("批量查询：保存结果 (Geocode a list: save the result)"),
      file.dir().filePath(file.completeBaseName() + QStringLiteral("-geocoded.csv")), QStringLiteral("CSV (*.csv)"),
      nullptr, QFileDialog::DontConfirmOverwrite);
  if (output.isEmpty()) return;
  const ListFiles files = listfiles(output);
  if (askbeforereplacing({files.table, files.kml, files.report})) geocodelist(input, output);
}

bool Form1::geocodelist(const QString& input, const QString& output) {
  if (listjob_.isRunning()) return false;
  listfiles_ = listfiles(output);
  TableJob job;
  job.input = input.toStdString();
  job.output = listfiles_.table.toStdString();
  job.kml = listfiles_.kml.toStdString();
  job.report = listfiles_.report.toStdString();
  job.bom = true;
  job.excelsafe = true;
  job.placefile = chooseplacefile().path.string();
  // The job tells its rows and reads whether to stop; it ends by this, and
  // writes nothing.
  struct Cancelled {};
  cancellist_ = false;
  listrows_ = 0;
  job.progress = [this](std::size_t rows) {
    listrows_ = rows;
    if (cancellist_) throw Cancelled{};
  };
  // Its progress, shown after half a second, without holding the window.
  listprogress_ = new QProgressDialog(QStringLiteral("批量查询… (Geocoding…)"), QStringLiteral("取消 (Cancel)"), 0, 0, this);
  listprogress_->setAttribute(Qt::WA_DeleteOnClose);
  listprogress_->setWindowModality(Qt::NonModal);
  listprogress_->setMinimumDuration(500);
  connect(listprogress_, &QProgressDialog::canceled, this, [this] { cancellist_ = true; });
  auto* ticks = new QTimer(listprogress_);
  connect(ticks, &QTimer::timeout, listprogress_, [this, dialog = listprogress_] {
    if (dialog->wasCanceled()) cancellist_ = true;
    dialog->setLabelText(QStringLiteral("已处理 %1 行 (%1 rows done)").arg(listrows_.load()));
  });
  ticks->start(100);
  listjob_.setFuture(QtConcurrent::run([job = std::move(job)] {
    ListResult result;
    try {
      result.counts = geocodetable(job);
    } catch (const Cancelled&) {
      result.cancelled = true;
    } catch (const std::exception& error) {
      result.error = error.what();
    }
    return result;
  }));
  return true;
}

void Form1::listended() {
  const ListResult result = listjob_.result();
  if (listprogress_) {
    // Its cancel, when it is closed now, is no longer the job's.
    listprogress_->disconnect(this);
    listprogress_->close();
    listprogress_ = nullptr;
  }
  if (result.cancelled) {
    showstatus(QStringLiteral("批量查询已取消"), QStringLiteral("Geocoding was cancelled; nothing was written."));
    emit listgeocoded(false);
    return;
  }
  if (!result.error.empty()) {
    QMessageBox::warning(this, QStringLiteral("批量查询 (Geocode a list)"),
                         QStringLiteral("无法完成批量查询：%1\nThe list could not be geocoded: %1")
                             .arg(QString::fromStdString(result.error)));
    emit listgeocoded(false);
    return;
  }
  const TableCounts& counts = result.counts;
  const QString summary = QString::fromStdString(summarytext(counts));
  showstatus(QStringLiteral("批量查询 %1 行：%2 唯一，%3 多处，%4 省市不符，%5 未找到")
                 .arg(counts.rows)
                 .arg(counts.unique)
                 .arg(counts.ambiguous)
                 .arg(counts.hintconflicts)
                 .arg(counts.notfound),
             summary + QStringLiteral("\n") + listfiles_.table + QStringLiteral("\n") + listfiles_.kml);
  if (counts.unique != counts.rows &&
      QMessageBox::question(this, QStringLiteral("批量查询 (Geocode a list)"),
                            QStringLiteral("%1\n有些行没有唯一的地名，要打开报告吗？\nSome rows did not find one "
                                           "place: open the report?")
                                .arg(summary)) == QMessageBox::Yes) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(listfiles_.report));
  }
  emit listgeocoded(true);
}

void Form1::setexactmatch(bool exact) {
  if (exact == exactmatch_) return;
  exactmatch_ = exact;
  exactaction_->setChecked(exact);
  settings().setValue(exactkey, exact);
  followchoice();
}

void Form1::followchoice() {
  // The list that shows follows the choice, and the status says it.
  if (Text1->text().isEmpty()) {
    showstatus(QString(), QString());
  } else {
    lookupname();
  }
}

void Form1::setcoordinatestyle(CoordinateStyle style) {
  const auto index = static_cast<std::size_t>(style);
  coordinatemenu_->actions().at(static_cast<qsizetype>(index))->setChecked(true);
  if (style == coordinatestyle_) return;
  coordinatestyle_ = style;
  settings().setValue(coordinateskey, QLatin1String(coordinatestyles[index].first));
  followchoice();
}

void Form1::setmapservice(MapService service) {
  const auto index = static_cast<std::size_t>(service);
  mapmenu_->actions().at(static_cast<qsizetype>(index))->setChecked(true);
  mapservice_ = service;
  settings().setValue(mapkey, QLatin1String(mapservices[index].first));
}

void Form1::setresizable(bool resizable) {
  resizableaction_->setChecked(resizable);
  if (resizable == resizable_) return;
  resizable_ = resizable;
  settings().setValue(resizablekey, resizable);
  const bool shown = isVisible();
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::MSWindowsFixedSizeDialogHint, !resizable);
  flags.setFlag(Qt::WindowMaximizeButtonHint, resizable);
  flags.setFlag(Qt::WindowMinimizeButtonHint, resizable);
  setWindowFlags(flags);  // hides a shown window
  if (resizable) {
    setMinimumSize(designedsize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    showNormal();
    setFixedSize(designedsize);
    Text2->setGeometry(designedresults);
  }
  if (shown) show();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!resizable_) return;
  // The result box keeps its margins to the right and bottom edges.
  Text2->setGeometry(designedresults.adjusted(0, 0, width() - designedsize.width(), height() - designedsize.height()));
}

void Form1::closeEvent(QCloseEvent* event) {
  if (resizable_) settings().setValue(sizekey, size());
  QWidget::closeEvent(event);
}

void Form1::setfuzzymatch(bool fuzzy) {
  if (fuzzy == fuzzymatch_) return;
  fuzzymatch_ = fuzzy;
  fuzzyaction_->setChecked(fuzzy);
  settings().setValue(fuzzykey, fuzzy);
  followchoice();
}

void Form1::lookupname() {
  const PlaceFileChoice choice = chooseplacefile();
  sample_ = choice.sample;
  samplepath_ = path(choice.path);
  ResultBox box(Text2);
  const std::u16string query = Text1->text().toStdU16String();
  const Matching matching = exactmatch_ ? Matching::exact : fuzzymatch_ ? Matching::fuzzy : Matching::wide;
  const Answer answer = answerquery(query, matching, choice.path, box, &index_, coordinatestyle_);
  places_ = answer.places;
  showstatus(statusof(answer, query));
  showwhere();
  emit lookedup();
}

void Form1::showstatus(const Status& status) {
  QString text = qtext(status.text);
  if (text.contains(QStringLiteral("%1"))) {
    // The query as far as it fits beside the rest of the status.
    const QFontMetrics metrics(Label4->font());
    const int room = Label4->width() - metrics.horizontalAdvance(statustext(text.arg(QString()))) - 4;
    text = text.arg(metrics.elidedText(qtext(status.query), Qt::ElideRight, room));
  }
  showstatus(text, qtext(status.english));
}

QString Form1::statustext(const QString& text) const {
  QStringList parts;
  if (!text.isEmpty()) parts << text;
  // A way of matching that the user chose, and that lasts from one start
  // to the next, is never on unseen.
  if (exactmatch_) {
    parts << QStringLiteral("只按原文匹配");
  } else if (fuzzymatch_) {
    parts << QStringLiteral("含相近拼写");
  }
  if (coordinatestyle_ == CoordinateStyle::decimal) parts << QStringLiteral("十进制度");
  if (coordinatestyle_ == CoordinateStyle::dms) parts << QStringLiteral("度分秒");
  if (sample_) parts << qtext(samplenotice());
  return parts.join(QStringLiteral(" · "));
}

void Form1::showstatus(const QString& text, const QString& tooltip) {
  QStringList explained;
  if (!tooltip.isEmpty()) explained << tooltip;
  if (exactmatch_) {
    explained << QStringLiteral("Exact match only (只按原文匹配) is on: names that begin with the query as "
                                "typed, nothing read as pinyin; switch it off on the query box's context menu.");
  } else if (fuzzymatch_) {
    explained << QStringLiteral("Similar spellings (也列出拼写相近的地名) are listed after the other matches.");
  }
  if (coordinatestyle_ != CoordinateStyle::original) {
    explained << QStringLiteral("The lines show coordinates as ") +
                     (coordinatestyle_ == CoordinateStyle::decimal ? QStringLiteral("decimal degrees")
                                                                   : QStringLiteral("degrees, minutes and seconds")) +
                     QStringLiteral(", as maps read them (坐标格式 on the result box's context menu).");
  }
  if (sample_) {
    explained << qtext(samplenoticeenglish(samplepath_.toStdString()));
  } else if (!samplepath_.isEmpty()) {
    explained << QStringLiteral("Place file: ") + QFileInfo(samplepath_).absoluteFilePath();
  }
  // One line, cut short with an ellipsis where it is longer than the
  // label; the whole of it leads the tooltip then.
  const QString full = statustext(text);
  const QString shown = QFontMetrics(Label4->font()).elidedText(full, Qt::ElideRight, Label4->width());
  if (shown != full) explained.prepend(full);
  Label4->setText(shown);
  Label4->setToolTip(plaintip(explained.join(QStringLiteral("\n"))));
}

void Form1::showwhere() {
  const int line = Text2->textCursor().blockNumber();
  const bool known = line >= 0 && static_cast<std::size_t>(line) < places_.size();
  Label5->setText(known ? qtext(wheretext(places_[static_cast<std::size_t>(line)])) : QString());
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
      openmap(chosen);
      return true;
    }
  }
  if (watched == Text2->viewport() && event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const Place* place = placeat(help->pos());
    const QString where = place ? qtext(wheretext(*place)) : QString();
    if (where.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), plaintip(where), Text2->viewport());
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tessavon

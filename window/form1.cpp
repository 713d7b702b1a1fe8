#include "window/form1.h"

#include <QFont>
#include <QMenu>
#include <QSettings>

#include "lookup/lookup.h"
#include "placedata/placefile.h"
#include "window/help.h"

namespace tessavon {

namespace {

// Positions in the window are laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height) {
  return {left / 15, top / 15, width / 15, height / 15};
}

QFont songfont() {
  QFont font;
  // SimSun where it is installed, else a Song/Ming face; fontconfig finds
  // any CJK font for the glyphs that these lack.
  font.setFamilies({"SimSun", "宋体", "AR PL UMing CN", "AR PL UMing", "Noto Serif CJK SC",
                    "Noto Sans CJK SC", "WenQuanYi Zen Hei"});
  font.setPointSizeF(14.25);
  return font;
}

// The result box, grown by a line for every place.
class ResultBox : public PlaceSink {
 public:
  explicit ResultBox(QPlainTextEdit* box) : box_(box) { box_->setPlainText(QString()); }
  bool place(const Place& place) override {
    text_ += resultline(place.fields);
    box_->setPlainText(QString::fromStdU16String(text_));
    return true;
  }

 private:
  QPlainTextEdit* box_;
  std::u16string text_;
};

QSettings settings() { return QSettings(QStringLiteral("Tessavon"), QStringLiteral("tessavon")); }
constexpr const char* exactkey = "lookup/exact";

QString path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

QString describe(const PlaceFileError& error) {
  const QString file = path(error.path());
  switch (error.fault()) {
    case PlaceFileFault::notfound:
      return QStringLiteral("找不到地名文件 %1\n(The place file is missing.)").arg(file);
    case PlaceFileFault::noaccess:
      return QStringLiteral("没有读取地名文件 %1 的权限\n(The place file may not be read.)").arg(file);
    case PlaceFileFault::notregular:
      return QStringLiteral("%1 不是地名文件，而是文件夹或设备\n(This is not a place file.)").arg(file);
    case PlaceFileFault::badheader:
      return QStringLiteral("地名文件 %1 已损坏：%2\n(The place file is damaged.)")
          .arg(file, QString::fromStdString(error.reason()));
    case PlaceFileFault::readerror:
      break;
  }
  return QStringLiteral("读取地名文件 %1 时出错：%2\n(The place file could not be read.)")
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
      Label4(new QLabel(this)) {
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

  // Beside the result box's label, small and grey: the sample table answered.
  Label4->setObjectName("Label4");
  Label4->setGeometry(twips(4800, 1680, 3735, 375));
  Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont small = font();
  small.setPointSizeF(9);
  Label4->setFont(small);
  Label4->setStyleSheet("color: gray");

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

  connect(Text1, &QLineEdit::textChanged, this, &Form1::lookupname);
  connect(Command1, &QPushButton::clicked, this, [this] { showhelp(this); });
}

void Form1::showquerymenu(const QPoint& position) {
  QMenu* menu = Text1->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(exactaction_);
  menu->popup(Text1->mapToGlobal(position));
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
  try {
    PlaceFile file(choice.path);
    ResultBox box(Text2);
    lookupplaces(Text1->text().toStdU16String(), file, box,
                 {exactmatch_ ? Matching::exact : Matching::wide, maxresultlines});
    Label4->setText(choice.sample ? QStringLiteral("示例地名表 (sample table)") : QString());
    Label4->setToolTip(choice.sample ? path(choice.path) : QString());
  } catch (const PlaceFileError& error) {
    Text2->setPlainText(describe(error));
    Label4->clear();
  } catch (const std::exception& error) {
    Text2->setPlainText(QStringLiteral("查找失败：%1\n(The lookup failed.)").arg(error.what()));
    Label4->clear();
  }
  emit lookedup();
}

}  // namespace tessavon

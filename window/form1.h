// The lookup window: a query box, a result box and a help button. Every
// change of the query runs one lookup and shows its result text; beside the
// result box's label, the window says how the lookup went and where the
// place of the line with the text cursor lies. Its controls are found by
// their names (Text1, Text2, Label2...), as the window system names them.
#pragma once

#include <QAction>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "geocode/table.h"
#include "window/answer.h"
#include "window/map.h"

class QProgressDialog;

namespace tessavon {

// Loads Qt's own translations (the standard menus and dialogs: Copy,
// Select All, Save) for a Chinese locale, from Debian's
// qt6-translations-l10n; the window's own texts are Chinese already.
// They stay installed while what it returns lives; null when none were
// loaded.
std::unique_ptr<QTranslator> loadqttranslations(const QLocale& locale);

// The files that a list geocoded into a result file writes: the table, its
// KML and its report, named from the result's name without a .csv or .kml
// ending (res.kml: res.csv, res.kml, res-report.csv).
struct ListFiles {
  QString table;
  QString kml;
  QString report;
};
ListFiles listfiles(const QString& chosen);

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // What the program does at its start: shows the window, then sets its
  // caption to Tessavon2.0 (the designed caption is Tessavon).
  void start();

  // Reads Text1 and replaces the text of Text2.
  void lookupname();

  // Waits until the index of a large table, made beside the window, is
  // made: the keystrokes before it scan the file. For tests and
  // benchmarks.
  void waitforindex() { index_.wait(); }

  // Whether only the names that begin with the query as typed are listed,
  // without pinyin, initials or traditional characters. Kept in the
  // settings; switched from the query box's context menu.
  bool exactmatch() const { return exactmatch_; }
  void setexactmatch(bool exact);

  // Whether names one slip of the pinyin away are listed after every other
  // match, and not only when nothing else matches. Kept in the settings;
  // switched from the query box's context menu.
  bool fuzzymatch() const { return fuzzymatch_; }
  void setfuzzymatch(bool fuzzy);

  // How result lines show coordinates: 原格式 (the program's own text, the
  // default), 十进制度 or 度分秒; what is shown is what is copied. Kept in
  // the settings; chosen on the result box's context menu (坐标格式).
  CoordinateStyle coordinatestyle() const { return coordinatestyle_; }
  void setcoordinatestyle(CoordinateStyle style);

  // Whether the window may be resized and maximised, the result box growing
  // with it and every other control keeping its place; off, the window has
  // its fixed designed geometry exactly. Kept in the settings with the
  // window's size; switched from the query box's context menu.
  bool resizable() const { return resizable_; }
  void setresizable(bool resizable);

  // The web map that 在地图中打开 opens where the desktop has no program
  // for geo: URIs: OpenStreetMap (the default), 高德地图 or 百度地图. Kept in
  // the settings; chosen on the result box's context menu (地图).
  MapService mapservice() const { return mapservice_; }
  void setmapservice(MapService service);

  // The places of the result lines, in their order.
  const std::vector<Place>& places() const { return places_; }

  // Writes every place listed as KML; false, with a message box, when the
  // file cannot be written.
  bool savekml(const QString& path);

  // Starts geocoding the CSV at input into the files of listfiles(output)
  // on a thread of its own: the table as CSV with a byte order mark, safe
  // for spreadsheets, and a KML and a report of the rows to settle beside
  // it, all or none. The window answers queries meanwhile; a progress
  // dialog with cancel shows for jobs of more than half a second, and
  // cancel leaves no file. When the job has ended, the summary goes to the
  // status line and listgeocoded says whether the files were written.
  // False where a job runs already.
  bool geocodelist(const QString& input, const QString& output);
  // Where some of these files exist, asks whether to replace them, naming
  // each file; true when none exists or the answer is yes.
  bool askbeforereplacing(const QStringList& files);

 signals:
  // A lookup has set its last result text (or shown its error).
  void lookedup();
  // A list's geocoding has ended; written: whether its files were written.
  void listgeocoded(bool written);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The window built in parts: its controls as designed, the two status
  // lines, the query box's and the result box's context menus.
  void makecontrols();
  void makestatus();
  void makequerymenu();
  void makeresultmenu();

  void showquerymenu(const QPoint& position);
  void showresultmenu(const QPoint& position);
  // Lists again, or says the status again, after a choice has changed.
  void followchoice();
  // What a map that could not be opened says: the status line.
  std::function<void(const QString&, const QString&)> mapfailed();
  void openmap(const Place& place);
  void geocodelistas();
  // The end of a list's geocoding, on the GUI thread.
  void listended();
  // The places of the selected lines, else of the line at a point of the
  // result box, else of the line with the text cursor.
  std::vector<Place> chosenplaces(const QPoint* point) const;
  void savekmlas();
  // The status, with the sample table's notice where it answers.
  QString statustext(const QString& text) const;
  void showstatus(const QString& text, const QString& tooltip);
  void showstatus(const Status& status);
  void showwhere();
  // The place of the result line at a point of the result box, or null.
  const Place* placeat(const QPoint& point) const;

  QLabel* Label2;
  QLineEdit* Text1;       // the query
  QPushButton* Command1;  // help
  QLabel* Label3;
  QPlainTextEdit* Text2;  // the result, read-only
  QLabel* Label4;         // how the lookup went, and which place file answered
  QLabel* Label5;         // where the place of the line with the text cursor lies

  // The query box's choices and commands.
  QAction* exactaction_ = nullptr;
  QAction* fuzzyaction_ = nullptr;
  QAction* resizableaction_ = nullptr;
  QAction* geocodeaction_ = nullptr;
  // The result box's commands: open the place in a map (a double click on
  // a line does too), copy the places' decimal degrees or KML, save every
  // place listed as KML. They act on the lines of the selection, else on
  // the line the menu was opened on.
  QAction* openmapaction_ = nullptr;
  QAction* copydecimalaction_ = nullptr;
  QAction* copykmlaction_ = nullptr;
  QAction* savekmlaction_ = nullptr;
  QMenu* coordinatemenu_ = nullptr;
  QMenu* mapmenu_ = nullptr;

  KeptIndex index_;
  GeoHandler geohandler_;
  bool exactmatch_ = false;
  bool fuzzymatch_ = false;
  bool resizable_ = false;
  CoordinateStyle coordinatestyle_ = CoordinateStyle::original;
  MapService mapservice_ = MapService::openstreetmap;
  bool sample_ = false;
  QString samplepath_;
  std::vector<Place> places_;
  std::vector<Place> menuplaces_;  // what the result box's menu acts on

  // A list being geocoded: its files, its progress, whether it is to stop,
  // and its end.
  struct ListResult {
    TableCounts counts;
    std::string error;
    bool cancelled = false;
  };
  ListFiles listfiles_;
  std::atomic<bool> cancellist_ = false;
  std::atomic<std::size_t> listrows_ = 0;
  QProgressDialog* listprogress_ = nullptr;
  QFutureWatcher<ListResult> listjob_;
};

}  // namespace tessavon

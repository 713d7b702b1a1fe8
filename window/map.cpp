#include "window/map.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "writers/writers.h"

namespace tessavon {

GeoHandler::GeoHandler(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("geoHandler"));
  const QString xdgmime = QStandardPaths::findExecutable("xdg-mime");
  if (xdgmime.isEmpty()) {
    answered_ = true;
    return;
  }
  auto* query = new QProcess(this);
  connect(query, &QProcess::finished, this, [this, query](int code, QProcess::ExitStatus status) {
    found_ = status == QProcess::NormalExit && code == 0 && !query->readAllStandardOutput().trimmed().isEmpty();
    answered_ = true;
    query->deleteLater();
  });
  connect(query, &QProcess::errorOccurred, this, [this, query](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    answered_ = true;
    query->deleteLater();
  });
  query->start(xdgmime, {"query", "default", "x-scheme-handler/geo"});
}

GeoHandler::~GeoHandler() {
  // A question still asked is let go of.
  for (QProcess* query : findChildren<QProcess*>()) {
    query->disconnect(this);
    query->kill();
    query->waitForFinished(1000);
  }
}

namespace {

// Opens an address with Qt's desktop services, or says that nothing can.
void openwithqt(QWidget* parent, const QString& address) {
  if (QDesktopServices::openUrl(QUrl(address))) return;
  QMessageBox::warning(parent, QStringLiteral("在地图中打开"),
                       QStringLiteral("无法打开 %1：没有找到打开网址的程序。请安装 xdg-utils。\n"
                                      "%1 could not be opened: no program opens addresses. "
                                      "Install xdg-utils.")
                           .arg(address));
}

}  // namespace

void openinmap(QWidget* parent, const Place& place, MapService service, bool geouri,
               const std::function<void(const QString& text, const QString& english)>& failed) {
  const QString address = QString::fromStdString(mapaddress(place.fields, service, geouri));
  if (address.isEmpty()) {
    QMessageBox::information(parent, QStringLiteral("在地图中打开"),
                             QStringLiteral("这个地方没有有效的坐标。\nThis place has no position."));
    return;
  }
  const QString xdgopen = QStandardPaths::findExecutable("xdg-open");
  if (xdgopen.isEmpty()) {
    openwithqt(parent, address);
    return;
  }
  // xdg-open hands the address on and ends; it ends in failure where no
  // program takes it, which would otherwise be said on stderr alone.
  auto* opener = new QProcess(parent);
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(opener, &QProcess::finished, parent,
                   [opener, address, failed](int code, QProcess::ExitStatus status) {
                     opener->deleteLater();
                     if ((status == QProcess::NormalExit && code == 0) || !failed) return;
                     failed(QStringLiteral("无法打开地图：没有能打开网址的程序"),
                            QStringLiteral("The map could not be opened: xdg-open found no program for %1 "
                                           "(exit status %2). Install a web browser, such as firefox-esr "
                                           "(请安装浏览器).")
                                .arg(address)
                                .arg(code));
                   });
  QObject::connect(opener, &QProcess::errorOccurred, parent, [opener, parent, address](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    opener->deleteLater();
    openwithqt(parent, address);
  });
  opener->start(xdgopen, {address});
}

QString decimallines(const std::vector<Place>& places) {
  QString text;
  for (const Place& place : places) {
    if (haspoint(place.fields)) text += QString::fromStdString(decimaltext(place.fields)) + '\n';
  }
  return text;
}

QString kmltext(const std::vector<Place>& places, const QString& title) {
  WriterOptions options;
  options.title = title.toStdString();
  options.distances = !places.empty() && places.front().distancekm.has_value();
  return QString::fromStdString(document(Format::kml, places, options));
}

}  // namespace tessavon

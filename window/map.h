// Taking places from the window to a map: the point in the desktop's map
// program, or in the browser, and the places as text for other programs.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "lookup/lookup.h"
#include "writers/writers.h"

namespace tessavon {

// Whether the desktop names a program for geo: URIs, as xdg-mime says:
// asked once, when this is made, and never waited for; until the answer
// has come, none is taken to.
class GeoHandler : public QObject {
  Q_OBJECT

 public:
  explicit GeoHandler(QObject* parent = nullptr);
  ~GeoHandler() override;
  GeoHandler(const GeoHandler&) = delete;
  GeoHandler& operator=(const GeoHandler&) = delete;
  bool found() const { return found_; }
  // Whether xdg-mime has answered (or was not there to ask).
  bool answered() const { return answered_; }

 private:
  bool found_ = false;
  bool answered_ = false;
};

// Opens the place: gives a geo: URI where the desktop has a program for
// one, else the place's marker on the web map of service, to xdg-open (as
// an argument of its own: no shell reads it); where xdg-open cannot be
// started, to Qt's desktop services. Nothing is waited for. When nothing
// can be opened, a message box under parent says so; when xdg-open ends in
// failure (no browser), failed is told what to say and what to install.
void openinmap(QWidget* parent, const Place& place, MapService service, bool geouri,
               const std::function<void(const QString& text, const QString& english)>& failed = {});

// The places' decimal degrees, "39.92021, 116.48032", one place a line.
QString decimallines(const std::vector<Place>& places);

// The places as a KML document.
QString kmltext(const std::vector<Place>& places, const QString& title);

}  // namespace tessavon

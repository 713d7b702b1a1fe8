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

// Opens the place: asks xdg-mime whether a program takes geo: URIs, and
// gives such a URI, else the place's marker on the web map of service, to
// xdg-open (as arguments of its own: no shell reads them); without
// xdg-open, to Qt's desktop services. When nothing can be
// opened, a message box under parent says so; when xdg-open ends in
// failure (no browser), failed is told what to say and what to install.
void openinmap(QWidget* parent, const Place& place, MapService service,
               const std::function<void(const QString& text, const QString& english)>& failed = {});

// The places' decimal degrees, "39.92021, 116.48032", one place a line.
QString decimallines(const std::vector<Place>& places);

// The places as a KML document.
QString kmltext(const std::vector<Place>& places, const QString& title);

}  // namespace tessavon

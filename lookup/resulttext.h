// The result text of the lookup: a result line a place, the name, "=",
// the latitude text, "n", ",", the longitude text and "e", ended by CR LF;
// and lookupname, which sets the whole text as a scan of the place file
// finds the places, line by line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lookup/lookup.h"
#include "placedata/placefile.h"

namespace tessavon {

// How a result line shows its coordinates: as this program always has
// (39 53.59'n,116 23.24'e, where 53.59' is 53 minutes 59 seconds), or as
// maps and spreadsheets read them: decimal degrees (39.90000, 116.39000)
// or degrees, minutes and seconds (39°53′59″N, 116°23′24″E).
enum class CoordinateStyle : std::uint8_t { original, decimal, dms };

// The coordinates of a result line, after its "=": 39 53.59'n,116 23.24'e.
// The coordinates are as stored, in 1/200 degree.
std::string coordinatetext(float latitude, float longitude,
                           CoordinateStyle style = CoordinateStyle::original);

// One result line: 北京=39 53.59'n,116 23.24'e followed by CR LF. With
// marked, control characters in the name show as U+FFFD, so that the line
// stays one line whatever the name holds.
std::u16string resultline(const PlaceRecord& place, bool marked = false,
                          CoordinateStyle style = CoordinateStyle::original);

// Receives the result text. The lookup only ever sets the whole text: first
// to empty, then once more for every line it adds.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void settext(const std::u16string& text) = 0;
};

// The result text, grown by a result line for every place a scan gives.
class ResultText : public PlaceSink {
 public:
  explicit ResultText(ResultSink& sink, bool marked = false, CoordinateStyle style = CoordinateStyle::original)
      : sink_(sink), marked_(marked), style_(style) {}
  bool place(const Place& place) override;
  const std::u16string& text() const { return text_; }

 private:
  ResultSink& sink_;
  bool marked_;
  CoordinateStyle style_;
  std::u16string text_;
};

// The result box's text for a query: the places of lookupplaces as result
// lines, at most maxresultlines of them, exact matches alone unless asked
// for the wide match. Returns the number of lines; the sink has been given
// nothing when the file could not be opened.
int lookupname(std::u16string_view query, const std::filesystem::path& placefile, ResultSink& sink,
               Matching matching = Matching::exact);

}  // namespace tessavon

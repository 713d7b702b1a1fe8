// What a scan gives, kept for the tests, the fuzz targets and the
// benchmarks to look at: every place and the summary; and every text a
// lookup sets.
#pragma once

#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "placedata/text.h"
#include "writers/writers.h"

namespace tessavon::testing {

class PlaceList : public PlaceSink {
 public:
  bool place(const Place& place) override {
    ++count;
    if (keep) places.push_back(place);
    return count != stopafter;
  }
  void finish(const ScanSummary& given) override {
    summary = given;
    ++finished;
  }

  // name#record:match for each place, as a line of words.
  std::string listed() const {
    std::string text;
    for (const Place& place : places) {
      text += toutf8(blanktrim(place.fields.name)) + "#" + std::to_string(place.record) + ":" +
              std::string(foundtext(place)) + " ";
    }
    return text;
  }

  std::vector<Place> places;
  bool keep = true;           // keep the places, or only count them
  std::size_t count = 0;
  std::size_t stopafter = 0;  // say stop after this many; 0: never
  ScanSummary summary;
  int finished = 0;
};

class TextList : public ResultSink {
 public:
  void settext(const std::u16string& text) override { texts.push_back(text); }
  std::vector<std::u16string> texts;
};

}  // namespace tessavon::testing

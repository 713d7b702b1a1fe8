// The lookup: the places whose names begin with a query, as the text of
// the result box.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessavon {

// Receives the result text. The lookup only ever sets the whole text: first
// to empty, then once more for every line it adds.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void settext(const std::u16string& text) = 0;
};

inline constexpr int maxresultlines = 20;

// One result line: 北京=39 53.59'n,116 23.24'e followed by CR LF. The
// coordinates are as stored, in 1/200 degree.
std::u16string resultline(std::u16string_view name, float latitude, float longitude);

// Scans the place file for names that begin with the query, blanks around
// it ignored, and gives the sink the first maxresultlines result lines in
// file order. An empty query matches nothing; a query of blanks only
// matches every place. Returns the number of lines. Throws PlaceFileError
// when the file cannot be read; the sink has then been given the text as
// far as it got, or nothing when the file could not be opened.
int lookupname(std::u16string_view query, const std::filesystem::path& placefile,
               ResultSink& sink);

}  // namespace tessavon

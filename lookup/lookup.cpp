#include "lookup/lookup.h"

#include "placedata/cp936.h"
#include "placedata/dms.h"
#include "placedata/placefile.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

void appendascii(std::u16string& out, std::string_view text) {
  out.append(text.begin(), text.end());
}

}  // namespace

std::u16string resultline(std::u16string_view name, float latitude, float longitude) {
  const std::string longitudetext = oridegtodms(degrees(longitude));
  const std::string latitudetext = oridegtodms(degrees(latitude));
  std::u16string line(blanktrim(name));
  line += u'=';
  appendascii(line, blanktrim(std::string_view(latitudetext)));
  line += u"n,";
  appendascii(line, blanktrim(std::string_view(longitudetext)));
  line += u"e\r\n";
  return line;
}

int lookupname(std::u16string_view query, const std::filesystem::path& placefile,
               ResultSink& sink) {
  PlaceFile file(placefile);
  std::u16string text;
  sink.settext(text);
  if (query.empty()) return 0;

  const FieldPrefix prefix(blanktrim(query));
  int lines = 0;
  // Nothing after the last line that is shown can change the text.
  while (lines < maxresultlines) {
    const auto block = file.nextblock();
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size() && lines < maxresultlines; at += recordsize) {
      const RecordBytes record(block.data() + at, recordsize);
      const auto name = fieldbytes(record, fields::name);
      if (!prefix.matches(name)) continue;
      text += resultline(decodefield(name), storedcoordinate(record, fields::latitude),
                         storedcoordinate(record, fields::longitude));
      ++lines;
      sink.settext(text);
    }
  }
  return lines;
}

}  // namespace tessavon

// An index of a place file, made in one scan, that answers lookups and the
// places nearest a point without reading the file again. Its one contract:
// for every query, the places and their order are exactly those of the
// scan (lookupplaces, nearestplaces). It holds each place's name field,
// its records grouped by the first two bytes of their names and by the
// characters their names hold further in, and the places on the Earth in
// narrow strips of latitude by longitude, and which notes each has (the notes themselves once
// for all the places that share them): some 52 bytes a place. Places are read from the file
// again, by number, only when they are given.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "index/countingsort.h"
#include "lookup/lookup.h"
#include "match/matcher.h"
#include "match/query.h"
#include "placedata/placefile.h"

namespace tessavon {

// An allocator that makes a vector's new elements without a value: for
// arrays that are written whole as soon as they are made.
template <typename T>
struct WrittenLater : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = WrittenLater<U>;
  };
  WrittenLater() = default;
  template <typename U>
  WrittenLater(const WrittenLater<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// What an index is made for, besides each place's name, position and
// notes (all the geocoder asks): the lookup (places grouped by their
// names' characters), the places nearest a point (strips of latitude).
struct IndexParts {
  bool lookup = true;
  bool nearest = true;
};

// Made once, an index never changes: every method that reads it is const,
// and any number of threads may read it at once. What one lookup works
// with lives in that lookup.
class PlaceIndex {
 public:
  // Reads the place file once, a large one in two halves on two threads,
  // and makes the parts asked for. Throws PlaceFileError, and
  // std::runtime_error that says so where there is not enough memory for
  // its places.
  explicit PlaceIndex(const std::filesystem::path& path, IndexParts parts = {});

  // Whether the path still names the file that was indexed, unchanged:
  // the same device, inode, size, modification and change times.
  bool current() const;

  const std::filesystem::path& path() const { return path_; }
  // What the file was when it was indexed: device, inode, size and times.
  const struct stat& identity() const { return file_.identity(); }
  std::uint64_t places() const { return count_; }

  // What lookupplaces gives for this file. Throws PlaceFileError when a
  // place cannot be read again; std::logic_error where the index was not
  // made for the lookup.
  ScanSummary lookup(std::u16string_view query, PlaceSink& sink, const LookupOptions& options = {}) const;

  // What nearestplaces gives for this file. Throws as lookup does, where
  // the index was not made for the places nearest a point.
  ScanSummary nearest(GeoPoint point, PlaceSink& sink, std::size_t limit = defaultnearby) const;
  // The same places, by their record numbers, not read again; every place
  // on the Earth for limit 0.
  std::vector<NearPlace> nearestof(GeoPoint point, std::size_t limit) const;

  // What the index holds of a place (numbered from 0): its name field, its
  // notes, and the place with its name, position and notes (the other
  // fields of its record left empty).
  Bytes name(std::uint32_t place) const {
    return Bytes(names_.data() + std::size_t{place} * fields::name.width, fields::name.width);
  }
  const Notes& notes(std::uint32_t place) const { return notes_[notesof_[place]]; }
  Place brief(std::uint32_t place) const;

  // The places whose names may match in one of these ways, in file order.
  std::vector<std::uint32_t> candidates(const std::vector<NameFilter>& filters) const;

 private:
  // Records grouped by a two-byte code, each group in file order.
  struct Groups {
    std::vector<std::uint32_t> starts;  // 65,537: where each code's records begin
    std::vector<std::uint32_t> records; // place numbers, from 0
  };

  // Reads the file into the index.
  void read(IndexParts parts);
  // The lookup, similarifnone passed over.
  ScanSummary lookuponce(std::u16string_view query, PlaceSink& sink, const LookupOptions& options) const;
  // Marks the places that the filters let through, a bit a place.
  void mark(const std::vector<NameFilter>& filters, std::vector<std::uint64_t>& marks) const;
  // Groups the places by their names' characters.
  void group();
  // Throws std::logic_error where a part was not made.
  void need(bool made, const char* what) const;

  std::filesystem::path path_;
  PlaceFile file_;
  std::uint64_t count_ = 0;
  std::vector<unsigned char, WrittenLater<unsigned char>> names_;  // every name field, in file order
  std::vector<float, WrittenLater<float>> positions_;              // latitude and longitude as stored
  Groups byfirst_;                         // by the first two bytes of the name
  std::vector<std::uint16_t> seconds_;     // the next two bytes, beside byfirst_.records
  std::vector<std::uint16_t> thirds_;      // and the two after those
  Groups byfurther_;                       // by two-byte characters behind the first
  // Places on the Earth in strips of latitude, each strip by longitude.
  static constexpr double stripdegrees = 0.05;
  static constexpr std::size_t strips = 3600;
  struct Strips {
    std::vector<std::uint32_t> starts;  // strips + 1
    std::vector<std::uint32_t> places;
    std::vector<double> longitudes;     // beside places: each place's longitude round the Earth
  };
  // The strips of places at these positions (latitude and longitude as
  // stored, a place after another).
  static Strips stripsof(std::span<const float> positions);
  Strips strips_;
  // Places read from the file into the arrays of names, positions and
  // notes' numbers.
  struct PlacesRead;
  std::vector<std::uint32_t, WrittenLater<std::uint32_t>> notesof_;  // each place's notes, by their number in notes_
  std::vector<Notes> notes_;               // the notes places have, each once
  IndexParts parts_;
};

}  // namespace tessavon

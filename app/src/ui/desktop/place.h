// The pages of the home page, by number.
#pragma once

namespace brimgorn {

enum class Place {
  tasks = 0,
  calendar = 1,
  world = 2,
  settings = 3,
  more = 4,
  plan = 5,
  focus = 6,
  habits = 7,
  splits = 8
};

namespace place {

// The page number of a place.
constexpr int page(Place place) { return static_cast<int>(place); }
// The place of a page number; tasks for any number that is none.
constexpr Place of(int page) { return page >= 0 && page <= 8 ? static_cast<Place>(page) : Place::tasks; }

}  // namespace place

}  // namespace brimgorn

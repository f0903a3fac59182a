// The pages of the home page, by number.
#pragma once

namespace brimgorn {

enum class Place { tasks = 0, calendar = 1, world = 2, settings = 3, more = 4, plan = 5, focus = 6, habits = 7, splits = 8 };

}  // namespace brimgorn

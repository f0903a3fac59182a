// The store's in-memory sort: ties keep the order in which the rows came. Not std::stable_sort,
// whose buffer libstdc++ 12 takes through a call that clang refuses as deprecated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace gornbrim::store {

// Sorts by `less`; items that neither precedes keep their order.
template <typename T, typename Less>
void stable_sort(std::vector<T> &items, Less less) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (less(items[a], items[b])) return true;
    if (less(items[b], items[a])) return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace gornbrim::store

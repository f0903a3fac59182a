/*
 * Checks the reader against a table of texts, then the writer and reader together. Each table row
 * compares the whole optional, so a refused text and an empty list cannot pass for each other. The
 * round trip compares the lists read and written, not their text.
 */
#include "core/bridge/api/pinned_filters.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::api::filters {
namespace {

using bridge::PinnedFilterDto;
using bridge::TaskFilterDto;

// The default filter has to equal what the reader produces when every criterion is missing or
// null, as row "B" shows.
PinnedFilterDto named(std::string name, TaskFilterDto filter = {}) { return {.name = std::move(name), .filter = filter}; }

TEST(PinnedFilters, ReadTheStoredFormLenientlyButRefuseWhatIsNotIt) {
  using Filters = std::vector<PinnedFilterDto>;
  struct Case {
    std::string_view text;
    std::optional<Filters> want;
  };
  // Repeated keys appear both inside a filter and under the unknown key "x", because the reader
  // refuses them even in objects it otherwise ignores.
  for (const Case &c : std::initializer_list<Case>{
           {"[]", Filters{}},
           {" \n[ ]\t", Filters{}},
           {R"([{"name":"A","filter":{"overdue":true,"starred":true,"high_priority":true,"list_id":"L"}}])",
            Filters{named("A", {.overdue = true, .starred = true, .high_priority = true, .list_id = "L"})}},
           {R"([{"filter":{"list_id":null},"extra":{"a":[1,{"b":2}]},"name":"B"}])", Filters{named("B")}},
           {R"([{"name":"C","filter":{"high_priority":true}}])", Filters{named("C", {.high_priority = true})}},
           {"", std::nullopt},
           {"{}", std::nullopt},
           {"null", std::nullopt},
           {"[1]", std::nullopt},
           {R"([{"name":"A"}])", std::nullopt},
           {R"([{"filter":{}}])", std::nullopt},
           {R"([{"name":1,"filter":{}}])", std::nullopt},
           {R"([{"name":"A","filter":[]}])", std::nullopt},
           {R"([{"name":"A","filter":{"starred":"yes"}}])", std::nullopt},
           {R"([{"name":"A","filter":{"list_id":7}}])", std::nullopt},
           {R"([{"name":"A","filter":{"overdue":true,"overdue":true}}])", std::nullopt},
           {R"([{"name":"A","filter":{},"x":{"k":1,"k":2}}])", std::nullopt},
           {R"([{"name":"A","filter":{}},{"name":"B","filter":{}}]])", std::nullopt},
           {"[] []", std::nullopt},
       }) {
    // All rows share one expectation, so the trace tells which text failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_pinned_filters(c.text), c.want);
  }
}

TEST(PinnedFilters, ReadWhatWasWrittenWithoutTheWritersLimits) {
  // Neither direction checks the number of entries, the length of a name or the form of a list_id.
  std::vector<PinnedFilterDto> many(25, named(std::string(80, 'n'), {.starred = true, .list_id = "not an id"}));
  // JSON must escape the control character, tab and backslash; the accented letter and the emoji
  // are multi-byte UTF-8.
  many.push_back(named("\x01 tab\t \\ / \u00e9 \U0001F331"));
  auto text = pinned_filters_text(many);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_pinned_filters(*text), many);
  EXPECT_EQ(pinned_filters_text({}), "[]");
  // The byte 0xff never occurs in UTF-8, so the dump throws and the writer returns none.
  EXPECT_EQ(pinned_filters_text(std::vector{named("\xff")}), std::nullopt) << "not UTF-8";
}

}  // namespace
}  // namespace gornbrim::api::filters

// The events members of a bill-sharing group send each other (one compact JSON object each,
// tagged by "t"), and the fold of a group's log into its picture: the group's name, its members'
// names, the shared bills and each debtor's payment request. The fold trusts nothing it reads:
// an event counts only when it is well formed and comes from the device entitled to send it, and
// is otherwise dropped without a trace, so every device folding the same log in the same order
// builds the same picture. Device ids and bill ids are compared byte for byte. Plain values and
// pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/split_body.h"

namespace gornbrim {

// In this order on the bridge (RequestStatusDto).
enum class RequestStatus : std::uint8_t { Pending, Accepted, Rejected, Paid, Received, Cancelled };

// What one debtor's device owes a bill's creator.
struct Request {
  std::string device;
  std::string reason;       // of the last rejection; empty otherwise
  std::int64_t amount = 0;  // the debt's amount, then each revision's
  std::uint32_t rev = 0;
  RequestStatus status = RequestStatus::Pending;
  bool operator==(const Request &) const = default;
};

struct GroupBill {
  std::string id;
  std::string title;
  Date date{};
  std::string creator;               // the payer's device, which published it
  std::vector<std::string> devices;  // one per person of the body, in its order
  SplitBody body;
  std::vector<Request> requests;  // one per debt of the body, in its order

  // The grand total of the body's shares, moved by each request's amount minus the share of
  // that request's person (the first person whose device it is; none found adds nothing); every
  // step held at the i64 bounds.
  std::int64_t total_now() const;

  bool operator==(const GroupBill &) const = default;
};

struct GroupView {
  std::string name;                          // empty until a valid group_name event
  std::vector<GroupBill> bills;              // in the order they were accepted
  std::map<std::string, std::string> names;  // sender → name of its last valid hello
  bool operator==(const GroupView &) const = default;
};

struct GroupEvent {
  struct Hello {
    std::string name;
    bool operator==(const Hello &) const = default;
  };
  struct GroupName {
    std::string name;
    bool operator==(const GroupName &) const = default;
  };
  struct Bill {
    std::string id;
    std::string title;
    Date date{};
    std::vector<std::string> devices;
    SplitBody body;
    bool operator==(const Bill &) const = default;
  };
  struct Rename {
    std::string bill;
    std::string title;
    bool operator==(const Rename &) const = default;
  };
  struct Revise {
    std::string bill;
    std::string debtor;
    std::int64_t amount = 0;
    bool operator==(const Revise &) const = default;
  };
  struct Reply {
    std::string bill;
    std::uint32_t rev = 0;
    bool accept = false;
    std::string reason;
    bool operator==(const Reply &) const = default;
  };
  struct Paid {
    std::string bill;
    bool operator==(const Paid &) const = default;
  };
  struct Received {
    std::string bill;
    std::string debtor;
    bool operator==(const Received &) const = default;
  };
  struct Cancel {
    std::string bill;
    std::string debtor;
    bool operator==(const Cancel &) const = default;
  };

  // Alternatives in the order of their tags, group_event::tags.
  std::variant<Hello, GroupName, Bill, Rename, Revise, Reply, Paid, Received, Cancel> kind;

  bool operator==(const GroupEvent &) const = default;
};

namespace group_event {

// The value of "t" of each kind, in the order of GroupEvent::kind's alternatives.
inline constexpr std::string_view tags[] = {"hello", "group_name", "bill",     "rename", "revise",
                                            "reply", "paid",       "received", "cancel"};

// One JSON object, white space around it allowed, nested at most json::document_depth levels
// counted from the object. "t" anywhere, once, naming a kind; that kind's keys each once with
// their type (a missing "reason" is empty; "rev" a u32 and "amount" an i64, written as plain
// integers; "date" exactly "YYYY-MM-DD" naming a real day; "body" an object read by the split
// body's reader of captured values, so its own keys are refused twice too); other keys skipped
// whatever they hold. None for anything else: the caller skips the text and folds the rest.
std::optional<GroupEvent> read(std::string_view text);

// Compact: "t" first, then the kind's keys in their order, "body" by the split body's writer.
// Texts escape only the quotation mark, the backslash and U+0000 to U+001F; every other
// character, U+007F included, stands as itself. None when a text is not UTF-8.
std::optional<std::string> write(const GroupEvent &event);

// The rules an event must meet whatever the log holds, the first that fails: a hello's or group
// name's name not blank, one line of at most 100 characters; a bill's id 1 to 64 bytes, its
// title (empty allowed) and a rename's title, like a reply's reason, at most 200 characters and
// no control character, its body valid by the split's rules, one device per person; a revise's
// amount 1 to 10^12. The fold drops an event that fails; the writers of events refuse it.
std::expected<void, ValidationError> check(const GroupEvent &event);

// Applies one event from `sender` (the device the group engine authenticated) to the view, or
// leaves the view exactly as it was when the event breaks a rule. Never removes a bill or a
// request; a bill is accepted whole, with all its requests, or not at all.
void apply(GroupView &view, std::string_view sender, GroupEvent event);

// At most `max_chars` Unicode scalar values, none of them a control character (U+0000 to U+001F,
// U+007F to U+009F). The empty text passes.
bool text_ok(std::string_view text, std::size_t max_chars);

}  // namespace group_event
}  // namespace gornbrim

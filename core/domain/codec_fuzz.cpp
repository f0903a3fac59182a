// Record documents come from the database file, the sync server and backups: any bytes. The
// first byte picks the mode.
//  - Even: the rest is a record document. Both readers must agree, and whatever they accept
//    must write back and read back unchanged; the task reader's in-place path must agree with
//    the record reader wherever it answers, and answer for the codec's own form of a task.
//  - Odd: the rest, decoded as a record, is read as a split and as a contact, as stored and
//    retyped to each kind (so that any fields reach the views). Nothing may crash; an accepted
//    view writes a record that reads back as the same view.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "core/domain/codec.h"
#include "core/domain/contact.h"
#include "core/domain/split.h"
#include "core/domain/task.h"

using namespace gornbrim;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_codec(std::span<const std::uint8_t> bytes) {
  auto any = codec::decode_any(bytes);
  auto strict = codec::decode_record(bytes);

  const auto *known = any ? std::get_if<codec::Known>(&*any) : nullptr;
  require(strict.has_value() == (known != nullptr));
  require(any || any.error() == strict.error());
  // The task reader's in-place path gives a task only where the record reader gives the same.
  if (auto fast = Task::from_written(bytes)) {
    require(strict.has_value());
    auto slow = Task::from_record(*strict);
    require(slow && *slow == *fast);
  }
  if (!strict) return;
  require(known->record == *strict);

  auto written = codec::encode_record(*strict);
  require(written.has_value());
  auto back = codec::decode_record(*written);
  require(back && *back == *strict);
  auto again = codec::encode_record(*back);
  require(again && *again == *written);
  // And it reads every task in the codec's own form.
  if (auto task = Task::from_record(*strict)) {
    auto fast = Task::from_written(*written);
    require(fast && *fast == *task);
  }
}

template <typename View>
void check_view(const Record &record) {
  auto view = View::from_record(record);
  if (!view) return;
  (void)view->validate();
  const Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};
  auto back = View::from_record(view->to_record(stamp));
  require(back && *back == *view);
}

void check_views(std::span<const std::uint8_t> bytes) {
  auto record = codec::decode_record(bytes);
  if (!record) return;
  check_view<Split>(*record);
  check_view<Contact>(*record);
  for (RecordKind kind : {RecordKind::Split, RecordKind::Contact}) {
    Record retyped = *record;
    retyped.kind = kind;
    check_view<Split>(retyped);
    check_view<Contact>(retyped);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    check_codec(rest);
  } else {
    check_views(rest);
  }
  return 0;
}

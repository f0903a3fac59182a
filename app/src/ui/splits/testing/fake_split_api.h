// The splits the core would list, as a test sets them, with the reads counted; a list that fails
// when asked.
#pragma once

#include <QList>

#include <stdexcept>

#include "app/src/ui/splits/splits_services.h"

namespace brimgorn::splits::testing {

class FakeSplitApi final : public SplitApi {
 public:
  state::Future<QList<bridge::SplitDto>> list() override {
    ++reads;
    if (fails) {
      return state::Future<QList<bridge::SplitDto>>::failed(std::make_exception_ptr(std::runtime_error("no list")));
    }
    return state::Future<QList<bridge::SplitDto>>::ready(splits);
  }
  bridge::SplitSumsDto sums(const bridge::SplitDto &) override { return {}; }

  QList<bridge::SplitDto> splits;
  bool fails = false;
  int reads = 0;
};

}  // namespace brimgorn::splits::testing

// The exchange's texts arrive pasted or scanned: any text. The input is the shown card's text,
// then after the first NUL byte the answer's (the same text without one). connect_is_code never
// fails and says whether card_in finds a card; connect_answered succeeds exactly when both texts
// hold one; the reading side's answer to a shown card gives the code that connect_answered then
// gives for it, with the shown card's session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_core/api.h"
#include "core/bridge/api/connect_texts.h"

using namespace gornbrim;
using namespace gornbrim::api::groups;

namespace {

const connect::Card &this_device() {
  static const connect::Card card{
      .device = "b0b0b0b0-0000-4000-8000-00000000000b", .key = std::string(64, 'a'), .session = "", .name = ""};
  return card;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string shown_text(input.substr(0, nul));
  const std::string answer_text(nul == std::string_view::npos ? input : input.substr(nul + 1));

  auto shown = card_in(shown_text);
  auto answer = card_in(answer_text);
  check(connect_is_code(shown_text) == shown.has_value());
  check(connect_is_code(answer_text) == answer.has_value());
  if (!shown) check(shown.error().message == "not a connection code");

  auto answered = connect_answered(shown_text, answer_text);
  check(answered.has_value() == (shown && answer));
  if (answered) {
    check(answered->code.size() == 6 && answered->code.find_first_not_of("0123456789") == std::string::npos);
    check(answered->device == answer->device && answered->session == shown->session);
    check(answered->name.empty() && answered->card.empty());
  }

  if (!shown) return 0;
  connect::Card mine = this_device();
  mine.session = shown->session;
  auto peer = answer_peer(*shown, mine);
  if (shown->device == mine.device) {
    check(!peer && peer.error().message == "this is your own code");
    return 0;
  }
  // The session comes from outside; a card that holds no UTF-8 is not written.
  if (!peer) {
    check(peer.error().message == "could not write the card");
    return 0;
  }
  check(connect::Card::decode(peer->card) == mine);
  auto back = connect_answered(shown_text, peer->card);
  check(back && back->code == peer->code && back->session == peer->session);
  check(peer->device == shown->device && peer->key == shown->key && peer->name == shown->name);
  return 0;
}

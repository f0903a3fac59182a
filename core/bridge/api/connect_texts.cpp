/*
 * Turns the texts of the card exchange into cards and builds what each side learns of the other.
 * The reading side passes the shown card and its own to answer_peer, which returns the answer's
 * text; the showing side gives that text and its own card to connect_answered. Both work out the
 * code from the same two cards, shown card first, so the users see the same code. Nothing is
 * stored here.
 */
#include "core/bridge/api/connect_texts.h"

#include <string>
#include <utility>

#include "bridge_core/api.h"

namespace gornbrim::api::groups {

using bridge::FfiError;
using connect::Card;

FfiError card_unwritten() { return FfiError::of(bridge::ErrorCode::internal, "could not write the card"); }

std::expected<Card, FfiError> card_in(std::string_view text) {
  auto card = Card::decode(text);
  if (!card) return std::unexpected(FfiError::of(bridge::ErrorCode::invalid, "not a connection code"));
  return std::move(*card);
}

// The result describes the device that showed the card, while its card field holds the answering
// side's own text, to be handed back. Equal device ids are refused before anything is encoded.
std::expected<bridge::ConnectPeerDto, FfiError> answer_peer(const Card &shown, const Card &answer) {
  if (answer.device == shown.device) {
    return std::unexpected(FfiError::of(bridge::ErrorCode::invalid, "this is your own code"));
  }
  // Encoding can fail because the answer may carry a session taken from the shown card, and text
  // that is not UTF-8 is not written.
  auto text = answer.encode();
  if (!text) return std::unexpected(card_unwritten());
  return bridge::ConnectPeerDto{.device = shown.device,
                                .key = shown.key,
                                .name = shown.name,
                                .code = connect::code(shown, answer),
                                .session = shown.session,
                                .card = std::move(*text)};
}

// The answer's session is not compared with the own one, and its name is not used: the codes
// the two users compare are what vouch for the answer.
std::expected<bridge::ConnectPeerDto, FfiError> connect_answered(std::string card, std::string answer) {
  auto own = card_in(card);
  if (!own) return std::unexpected(std::move(own.error()));
  auto other = card_in(answer);
  if (!other) return std::unexpected(std::move(other.error()));
  // Worked out before the result is built, because the fields of both cards are moved out there.
  std::string code = connect::code(*own, *other);
  return bridge::ConnectPeerDto{.device = std::move(other->device),
                                .key = std::move(other->key),
                                .name = {},
                                .code = std::move(code),
                                .session = std::move(own->session),
                                .card = {}};
}

// Uses the same decoding as card_in, so a text accepted here is one that connect_answered can
// read.
bool connect_is_code(std::string text) { return Card::decode(text).has_value(); }

}  // namespace gornbrim::api::groups

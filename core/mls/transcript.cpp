/*
 * Computes the two chained transcript hashes and the confirmation tag that ties a commit to the
 * chain. The confirmed hash absorbs the previous interim hash and the commit, and the next interim
 * hash absorbs that result and the tag. The tag is a MAC over the confirmed hash, so it can enter
 * the chain only at the interim step.
 */
#include "core/mls/transcript.h"

namespace gornbrim::mls {

std::expected<Bytes, MlsError> confirmed_transcript_hash(const CipherSuite &suite, ByteView interim_before,
                                                         const AuthenticatedContent &commit) {
  if (commit.content.content_type() != ContentType::commit) return std::unexpected(MlsError::ContentNotAllowed);
  Writer w;
  // Written raw, without a length, because the hash input is a plain concatenation; opaque() would
  // add a varint and change the result.
  w.raw(interim_before);
  w.u16(static_cast<std::uint16_t>(commit.wire_format));
  write(w, commit.content);
  w.opaque(commit.auth.signature);
  return suite.hash(w.view());
}

Bytes interim_transcript_hash(const CipherSuite &suite, ByteView confirmed, ByteView confirmation_tag) {
  Writer w;
  w.raw(confirmed);
  w.opaque(confirmation_tag);
  return suite.hash(w.view());
}

std::expected<TranscriptHashes, MlsError> next_transcript_hashes(const CipherSuite &suite, ByteView interim_before,
                                                                 const AuthenticatedContent &commit) {
  auto confirmed = confirmed_transcript_hash(suite, interim_before, commit);
  if (!confirmed) return std::unexpected(confirmed.error());
  // The tag is taken as the commit carries it; checking it needs the confirmation key and is left
  // to verify_confirmation_tag.
  Bytes interim = interim_transcript_hash(suite, *confirmed, commit.auth.confirmation_tag);
  return TranscriptHashes{std::move(*confirmed), std::move(interim)};
}

Bytes confirmation_tag(const CipherSuite &suite, ByteView confirmation_key, ByteView confirmed_transcript_hash) {
  return suite.mac(confirmation_key, confirmed_transcript_hash);
}

bool verify_confirmation_tag(const CipherSuite &suite, ByteView confirmation_key, ByteView confirmed_transcript_hash,
                             ByteView tag) {
  return suite.verify_mac(confirmation_key, confirmed_transcript_hash, tag);
}

}  // namespace gornbrim::mls

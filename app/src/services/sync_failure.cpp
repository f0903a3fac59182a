/*
 * Gives sync errors their two renderings: a fixed identifier, which becomes part of what() when
 * the failure is built, and a text looked up in the localizations when a screen asks for it.
 * failureMessage takes an exception of unknown type, rethrows it to sort it by type, and sends the
 * problems it recognizes through the same lookup as SyncFailure::message. Whatever it does not
 * recognize ends in one general text, so no exception type leaves the caller without a message.
 */
#include "app/src/services/sync_failure.h"

#include "app/l10n/texts/sync.h"
#include "app/src/core/clock.h"
#include "app/src/services/http.h"

namespace brimgorn {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// SyncProblem grows. A value outside the enum gets an empty string.
QString syncProblemText(const l10n::AppLocalizations &texts, SyncProblem problem) {
  const l10n::SyncTexts &t = l10n::SyncTexts::of(texts);
  switch (problem) {
    case SyncProblem::wrongCredentials:
      return t.wrongCredentials;
    case SyncProblem::wrongCode:
      return t.wrongCode;
    case SyncProblem::wrongResetCode:
      return t.wrongResetCode;
    case SyncProblem::network:
      return t.networkProblem;
    case SyncProblem::server:
      return t.serverProblem;
    case SyncProblem::signedOut:
      return t.signedOut;
    case SyncProblem::rateLimited:
      return t.rateLimited;
    case SyncProblem::keyRotated:
      return t.keyRotated;
    case SyncProblem::passphraseChanged:
      return t.passphraseChanged;
    case SyncProblem::wrongPassphrase:
      return t.wrongPassphrase;
    case SyncProblem::wrongRecoveryKey:
      return t.wrongRecoveryKey;
    case SyncProblem::vaultFull:
      return t.vaultFull;
  }
  return {};
}

}  // namespace

// The names become part of what(), so changing one changes the text of the exception too. A new
// enumerator needs a case here as well as in syncProblemText.
QString problemName(SyncProblem problem) {
  switch (problem) {
    case SyncProblem::wrongCredentials:
      return QStringLiteral("wrongCredentials");
    case SyncProblem::wrongCode:
      return QStringLiteral("wrongCode");
    case SyncProblem::wrongResetCode:
      return QStringLiteral("wrongResetCode");
    case SyncProblem::network:
      return QStringLiteral("network");
    case SyncProblem::server:
      return QStringLiteral("server");
    case SyncProblem::signedOut:
      return QStringLiteral("signedOut");
    case SyncProblem::rateLimited:
      return QStringLiteral("rateLimited");
    case SyncProblem::keyRotated:
      return QStringLiteral("keyRotated");
    case SyncProblem::passphraseChanged:
      return QStringLiteral("passphraseChanged");
    case SyncProblem::wrongPassphrase:
      return QStringLiteral("wrongPassphrase");
    case SyncProblem::wrongRecoveryKey:
      return QStringLiteral("wrongRecoveryKey");
    case SyncProblem::vaultFull:
      return QStringLiteral("vaultFull");
  }
  return {};
}

QString keptChoiceName(KeptChoice choice) {
  return choice == KeptChoice::add ? QStringLiteral("KeptChoice.add") : QStringLiteral("KeptChoice.erase");
}

// The text is built once and kept in the object, because what() hands out a pointer into it that
// has to last as long as the exception.
SyncFailure::SyncFailure(SyncProblem problem)
    : _problem(problem), _text("SyncFailure(" + problemName(problem).toStdString() + ")") {}

// Status 0 is no HTTP status but stands for a request without an answer. Success is not
// recognized: 200 would give server just as 500 does, so this is for statuses already known to be
// failures.
SyncFailure SyncFailure::fromStatus(int status) {
  switch (status) {
    case 0:
      return SyncFailure(SyncProblem::network);
    case 401:
      return SyncFailure(SyncProblem::wrongCredentials);
    case 429:
      return SyncFailure(SyncProblem::rateLimited);
    default:
      return SyncFailure(SyncProblem::server);
  }
}

QString SyncFailure::message(const l10n::AppLocalizations &texts) const { return syncProblemText(texts, _problem); }

QString failureMessage(const l10n::AppLocalizations &texts, std::exception_ptr error) {
  try {
    // A null pointer skips the rethrow, since rethrowing null is undefined behaviour, and gets the
    // general text at the end.
    if (error) std::rethrow_exception(error);
  } catch (const SyncFailure &failure) {
    return failure.message(texts);
  } catch (const NotAPairingCode &) {
    return l10n::SyncTexts::of(texts).notAPairingCode;
  } catch (const PairingFailure &) {
    return l10n::SyncTexts::of(texts).pairingFailed;
  } catch (const NetworkError &network) {
    // A TLS failure is not reported as a lost connection: it leaves this handler without returning
    // and reaches the general text below.
    if (network.kind() != NetworkError::Kind::tls) return syncProblemText(texts, SyncProblem::network);
  } catch (const TimeLimitExceeded &) {
    // A request that ran out of time got no answer, as one that lost its connection.
    return syncProblemText(texts, SyncProblem::network);
  } catch (...) {
  }
  return l10n::SyncTexts::of(texts).didNotWork;
}

}  // namespace brimgorn

// Steps shared by the account flows and pairing (defined in account_flows.cpp).
#pragma once

#include <QString>

#include <optional>

#include "app/src/services/http.h"
#include "app/src/services/sync_failure.h"
#include "app/src/state/future.h"

namespace brimgorn::account_steps {

// 200 passes; a 401 fails with `on401` when given; any other status with its SyncFailure.
void replyOk(const HttpResponse &response, std::optional<SyncProblem> on401 = std::nullopt);

using CoreStep = state::Future<void> (*)();

// The answer to a request sent after a prepare step. Any status but 200 abandons what was
// prepared (`cancel`) before the caller fails on it; a request without any HTTP answer (time
// limit, connection) abandons it too, then passes its own error on.
state::Future<HttpResponse> okOrCancel(state::Future<HttpResponse> request, CoreStep cancel);

// An id as one path segment, percent-encoded so that no id ("a/b", "x?y", "%1") can reach
// another path or add a query; none for "", "." and "..", which no encoding keeps a plain segment.
std::optional<QString> pathSegment(const QString &id);

}  // namespace brimgorn::account_steps

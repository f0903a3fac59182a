/*
 * Takes the default sync address from a build macro and hands out a container's services and their
 * sync run through providers.
 */
#include "app/src/services/app_services.h"

#include <stdexcept>

#ifndef GB_SYNC_SERVER
#define GB_SYNC_SERVER ""
#endif

namespace brimgorn {

QString defaultSyncServer() { return QStringLiteral(GB_SYNC_SERVER); }

const state::Provider<std::shared_ptr<AppServices>> appServicesProvider([](state::Ref) -> std::shared_ptr<AppServices> {
  throw std::logic_error("no services in this container: the composition root or the test gives them");
});

const state::Provider<RunSync> syncRunProvider([](state::Ref ref) -> RunSync {
  // The returned function holds a raw pointer, so it must not be called once the services are
  // gone.
  SyncService *sync = ref.watch(appServicesProvider)->sync.get();
  return [sync] { return sync->run().syncNow(); };
});

}  // namespace brimgorn

// Module types: the empty partial edits, each field absent and each clearing flag false, so that
// a caller builds an edit from them by setting only what changes.
#include "bridge_core/api.h"

namespace gornbrim::api::types {

bridge::ListEditDto list_edit_dto_default() { return {}; }

bridge::SettingsEditDto settings_edit_dto_default() { return {}; }

bridge::TaskEditDto task_edit_dto_default() { return {}; }

}  // namespace gornbrim::api::types

#include "app/src/services/notifications.h"

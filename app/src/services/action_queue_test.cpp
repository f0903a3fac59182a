#include "app/src/services/action_queue.h"

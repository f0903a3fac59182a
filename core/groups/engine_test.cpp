#include "core/groups/engine.h"

#include <gtest/gtest.h>

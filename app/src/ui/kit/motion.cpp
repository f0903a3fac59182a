#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit::motion {
namespace {
bool g_enabled = true;  // read and written on the interface thread only
}  // namespace

int duration(int ms) { return g_enabled ? ms : 0; }
void setEnabled(bool on) { g_enabled = on; }
bool enabled() { return g_enabled; }

}  // namespace brimgorn::kit::motion

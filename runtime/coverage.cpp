// Placeholder until coverage capture lands: capture stays off.
#include "runtime/coverage.h"

static bool s_title_default;

void tier2_set_title_default(bool on) { s_title_default = on; }

// Coverage capture ("tier2"): records every fallback into the interpreter.
#pragma once

void tier2_set_title_default(bool on);

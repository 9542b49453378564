// File picker requests (see the header). The pickers and the self-test are
// the game pages'; until they exist the self-test never runs.
#include "launcher/media/file_picker.h"

bool oui_picker_selftest() { return false; }

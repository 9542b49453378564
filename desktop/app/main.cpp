// The program: one title, one descriptor.
#include "desktop/desktop_main.h"

int main(int argc, char** argv) { return korvane_desktop_main(&g_title_descriptor, argc, argv); }

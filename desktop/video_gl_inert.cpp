// Stand-ins for the OpenGL back end until it exists: installing it leaves
// the SDL back end in place (with a log line), and it is never active.
#include "desktop/video.h"
#include "runtime/state/host_log.h"

void video_gl_install_backend() { host_log("OpenGL back end not available in this build; using SDL"); }
bool video_gl_active() { return false; }
void video_gl_request_screenshot() {}

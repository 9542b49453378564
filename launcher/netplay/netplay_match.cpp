#include "launcher/netplay/netplay_match.h"

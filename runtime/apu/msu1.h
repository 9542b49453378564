// MSU-1 audio and data streaming.
#pragma once

void msu1_init();

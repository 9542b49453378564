// korvane_audio_probe: can SDL open a sound device here? Opens the default
// playback device the way the program does (signed 16-bit stereo) and closes
// it again. Exit 0 and the driver's name on stdout when it opens; exit 1 and
// SDL's reason on stdout when it does not. run.sh asks it before starting
// the program, so that a machine without sound plays on SDL's dummy driver
// instead of stopping. It plays nothing and touches no file.
#include <SDL.h>

#include <cstdio>

int main()
{
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::printf("%s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want = {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have = {};
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        std::printf("%s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("%s\n", driver ? driver : "(unknown driver)");
    SDL_CloseAudioDevice(dev);
    SDL_Quit();
    return 0;
}

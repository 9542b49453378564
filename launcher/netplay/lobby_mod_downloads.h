// Mods offered by the lobby's host: nothing is fetched before the player
// agrees, a copy already installed here is replaced only after a second
// yes, and what arrives is installed through the mod provider's installer,
// which checks it like any package the player installs by hand. A file the
// provider hands over for a row the player never agreed to is ignored.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetplayHooks;
struct ModProviderOps;

enum { NETPLAY_LOBBY_MOD_MAX = 256 };

enum NetplayDownloadStage : int32_t {
    NETPLAY_DOWNLOAD_IDLE = 0,
    NETPLAY_DOWNLOAD_ASK = 1,       // "Download ... from the host?"
    NETPLAY_DOWNLOAD_ASK_REPLACE = 2,  // "Replace your installed copy?"
};

struct NetplayDownloads {
    int32_t stage;                     // NetplayDownloadStage
    int32_t index;                     // the row asked about, -1 every missing mod
    bool replaces;                     // the ask includes an installed copy
    char what[256];                    // "Name 1.0, Other 2.0": what the ask names
    bool approved[NETPLAY_LOBBY_MOD_MAX];   // rows whose download the player agreed to
    bool replace_ok[NETPLAY_LOBBY_MOD_MAX]; // rows whose installed copy may be replaced
};

// Opens the question for one row (index >= 0) or every missing row (-1).
void netplay_downloads_ask(NetplayDownloads* d, const NetplayHooks* hooks, int32_t index);
// The player's answer to the open question. A yes to the last question
// starts the download; failures go to status.
void netplay_downloads_answer(NetplayDownloads* d, const NetplayHooks* hooks, bool yes, char* status,
                              size_t status_size);
// Installs every finished download of an agreed row; called every frame
// while the Lobby Mods modal is open. Returns the number installed.
int32_t netplay_downloads_install(NetplayDownloads* d, const NetplayHooks* hooks, const ModProviderOps* mods,
                                  char* status, size_t status_size);

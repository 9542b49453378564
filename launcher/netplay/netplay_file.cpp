// Filling a buffer from a netplay file's descriptor (see the header).
#include "launcher/netplay/netplay_file.h"

#include <unistd.h>

#include <cerrno>

size_t netplay_read_fd(int fd, std::string* text)
{
    size_t got = 0;
    while (got < text->size()) {
        ssize_t r = read(fd, &(*text)[got], text->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    text->resize(got);
    return got;
}

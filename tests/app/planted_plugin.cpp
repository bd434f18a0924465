// A module that stands for a plug-in planted in the current directory: its
// constructor runs when it is loaded, and leaves the file PLANTED-RAN in the
// current directory to say so. qwfx must never load it.
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted() {
    int fd = open("PLANTED-RAN", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

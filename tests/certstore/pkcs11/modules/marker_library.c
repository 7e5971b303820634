/* A library that leaves a mark when it is loaded: its constructor creates the
 * file that QS_LOADED_MARKER names. It is no PKCS #11 module; a test that
 * finds the mark knows that its code ran. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
    const char* path = getenv("QS_LOADED_MARKER");
    if (path == NULL) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

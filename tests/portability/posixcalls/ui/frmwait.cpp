// A window file that sleeps and reads the user id through POSIX calls: the
// portability check must refuse both, and the call that only looks like one.
#include <unistd.h>

void frmWait()
{
    usleep(1000);
    (void)::getuid();
    // fork() named in a comment is no call.
}

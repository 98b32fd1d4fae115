// The platform layer may call the system directly.
#include <unistd.h>

void Sleep() { usleep(1000); }

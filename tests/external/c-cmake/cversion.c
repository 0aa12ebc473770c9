/* cversion: prints the library's version text, from a C program linked with
 * the static library by a CMake project that enables only C. */
#include <stdio.h>

#include "talvik.h"

int main(void)
{
    char version[OS_VERSION_SIZE];
    if (OSVersion(version) != 0) {
        fputs("OSVersion failed\n", stderr);
        return 1;
    }
    printf("talvik %s\n", version);
    return 0;
}

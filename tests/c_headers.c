/* c_headers.c - the public headers from plain C: this program compiles as
 * C99 (-pedantic -Werror) and as C++17, and links against the library. */
#include <stdio.h>
#include <string.h>

#include "talvik.h"

/* A message handler as a C program writes one. */
static void CountMessage(const char* text, int kind, void* user)
{
    if (text[0] != '\0' && (kind & TALVIK_MESSAGE_ERROR) != 0) ++*(int*)user;
}

int main(void)
{
    int errors = 0;
    TalvikMessageHandler handler = CountMessage;
    char copy[4];
    char line[] = "ok\r\n";
    const char* out = OSExecute("echo c99");
    OSStrcpy_n(copy, "abcdef", 3);
    OSTrimline(line);
    /* The module globals are reachable by their names. */
    if (strcmp(out, "c99") != 0 || strcmp(copy, "abc") != 0 || strcmp(line, "ok") != 0) return 1;
    if (SERType != 0 || SERBaud[1] != 115200 || SERPathInit != 0 || USBPATH2[0] != '\0' || fd != -1) return 1;
    TalvikSetMessageHandler(handler, &errors);
    if (HDTValidate("/nonexistent/hdt.txt") != -1 || errors != 1) return 1;
    TalvikSetMessageHandler(TalvikPrintMessage, NULL);
    /* The camera's globals, and a capture with no camera open fails. */
    if (CAMWidth != 0 || CAMHeight != 0 || CAMTimeout != 1000 || CAMFrameTime != 0 || CAM_HDT != -1) return 1;
    if (CAMCapture(NULL, 0, 0) != -1 || strcmp(CAMError(), "the camera is not open") != 0) return 1;
    puts("c headers ok");
    return 0;
}

#include "app/entry.h"

int RunZendal(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

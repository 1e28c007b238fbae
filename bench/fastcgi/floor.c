/* The FastCGI floor: the least a libfcgi program can do per request.
 *
 *     floor ANSWER_FILE
 *
 * Started like Zendal's FastCGI mode (a listening socket as standard input,
 * spawn-fcgi's convention), it reads ANSWER_FILE once, the CGI header and
 * body that Zendal writes for the benchmark's query, and answers every
 * request with those bytes from memory: no file, no parsing, no picture
 * work. Zendal's FastCGI requests per second over this program's is the
 * share of the FastCGI path that Zendal's own work leaves. */
#include <fcgiapp.h>

#include <stdio.h>
#include <stdlib.h>

/* The whole of path in a buffer of its own size; NULL when it cannot be
 * read or holds nothing. The caller frees it. */
static char* ReadWholeFile(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return NULL;
    }
    char* bytes = NULL;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) > 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)size);
        if (bytes != NULL && fread(bytes, 1, (size_t)size, file) != (size_t)size) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    *length = bytes != NULL ? (size_t)size : 0;
    return bytes;
}

int main(int argc, char** argv) {
    size_t length = 0;
    char* answer = argc == 2 ? ReadWholeFile(argv[1], &length) : NULL;
    if (answer == NULL || length > (1u << 30)) {
        fprintf(stderr, "usage: floor ANSWER_FILE (a readable, non-empty file)\n");
        return 2;
    }
    FCGX_Request request;
    if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0) {
        return 1;
    }
    while (FCGX_Accept_r(&request) >= 0) {
        FCGX_PutStr(answer, (int)length, request.out);
        FCGX_Finish_r(&request);
    }
    free(answer);
    return 0;
}

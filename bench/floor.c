/* The floor of the start-up benchmark: the smallest CGI program that answers
 * with given bytes. run-bench compiles it statically, once with the bytes of
 * Zendal's count answer and once with those of its time answer
 * (-DANSWER_BYTES="file" names a list of byte values, comma-separated). */
#include <unistd.h>

static const unsigned char answer[] = {
#include ANSWER_BYTES
};

int main(void) {
    const unsigned char* next = answer;
    size_t left = sizeof answer;
    while (left > 0) {
        ssize_t written = write(STDOUT_FILENO, next, left);
        if (written <= 0) {
            return 1;
        }
        next += written;
        left -= (size_t)written;
    }
    return 0;
}

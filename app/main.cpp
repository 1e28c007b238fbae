#include "app/entry.h"

#ifdef ZENDAL_FASTCGI
#include "app/picture_cache.h"
#include "cgi/fastcgi/fastcgi.h"
#endif

int main(int argc, char** argv) {
#ifdef ZENDAL_FASTCGI
    // Started by a FastCGI process manager: one process, many requests.
    if (StartedAsFastCgi()) {
        EnablePictureCache(true);
        return ServeFastCgi(argc > 0 ? argv[0] : nullptr, AnswerRequest);
    }
#endif
    return RunZendal(argc, argv);
}

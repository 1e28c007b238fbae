// Digit pictures kept between the requests of a long-running process (the
// FastCGI mode): each is read and converted once, then joined from memory.
//
// - Checked against its file: every use compares the file's size and time of
//   modification with those it was read with, and reads it again when they
//   differ, so a replaced picture shows at once.
// - Bounded: at most MAX_CACHED_PICTURES pictures and MAX_CACHED_BYTES bytes
//   of picture memory. When a new picture would pass either bound, the least
//   recently used pictures are dropped until it fits; a picture larger than
//   MAX_CACHED_BYTES on its own is used for one join and not kept.
// - Only pictures that load are kept: a name that finds no file (a made-up
//   style) costs one failed lookup and nothing else.
//
// A CGI process answers one request and has no use for it: it is off until
// EnablePictureCache.
#ifndef ZENDAL_APP_PICTURE_CACHE_H
#define ZENDAL_APP_PICTURE_CACHE_H

#include <cstddef>

#include "bitmap/bitmap_image.h"

constexpr size_t MAX_CACHED_PICTURES = 64;
constexpr size_t MAX_CACHED_BYTES = 4u << 20;

// Turns the cache on (or off, dropping every picture).
void EnablePictureCache(bool enabled);

// Whether the cache is on.
bool PictureCacheEnabled();

// How a lookup went.
enum class CachedLoad {
    Ready,       // *picture is loaded (converted where its layout asks), ready to join
    Missing,     // no regular file of that name
    Unloadable,  // the file is there but does not load
};

// The picture of the file name, ready to join. With Ready, *picture points
// either into the cache (valid until the next lookup) or, for a picture too
// large to keep, to spare, which then holds it. The picture must not be
// released by the caller; it may be joined as the source of AppendRight.
CachedLoad FindCachedPicture(const char* name, BitmapImage& spare, BitmapImage** picture);

// The pictures kept and the bytes they hold, for tests.
size_t CachedPictureCount();
size_t CachedPictureBytes();

#endif

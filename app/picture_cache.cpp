#include "app/picture_cache.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct CachedPicture {
    std::string name;
    FileStamp stamp;
    std::unique_ptr<BitmapImage> image;
    size_t bytes;
    uint64_t lastUse;
};

bool cacheEnabled = false;
std::vector<CachedPicture> pictures;
size_t heldBytes = 0;
uint64_t useClock = 0;

void Drop(size_t index) {
    heldBytes -= pictures[index].bytes;
    pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(index));
}

// Drops least recently used pictures until one of bytes more fits.
void MakeRoomFor(size_t bytes) {
    while (!pictures.empty() &&
           (pictures.size() >= MAX_CACHED_PICTURES || heldBytes + bytes > MAX_CACHED_BYTES)) {
        size_t oldest = 0;
        for (size_t i = 1; i < pictures.size(); ++i) {
            if (pictures[i].lastUse < pictures[oldest].lastUse) {
                oldest = i;
            }
        }
        Drop(oldest);
    }
}

// Loads name into image and converts a palette picture, or one of a layout
// that is converted before joining, so that every later join copies rows
// that are ready.
bool LoadReady(const char* name, BitmapImage& image) {
    if (!image.Load(name).Ok()) {
        return false;
    }
    // A picture the engine cannot convert stays as it is: the join refuses
    // it as it would refuse it uncached.
    image.ConvertTo24Bit();
    return true;
}

}  // namespace

void EnablePictureCache(bool enabled) {
    cacheEnabled = enabled;
    if (!enabled) {
        pictures.clear();
        heldBytes = 0;
    }
}

bool PictureCacheEnabled() {
    return cacheEnabled;
}

CachedLoad FindCachedPicture(const char* name, BitmapImage& spare, BitmapImage** picture) {
    *picture = nullptr;
    FileStamp stamp{};
    if (name == nullptr || !ReadFileStamp(name, &stamp)) {
        return CachedLoad::Missing;
    }
    ++useClock;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].name != name) {
            continue;
        }
        // A join over the size limit gives its source back; such a picture
        // is read again like a changed one.
        if (pictures[i].stamp.size == stamp.size && pictures[i].stamp.modified == stamp.modified &&
            pictures[i].image->IsLoaded()) {
            pictures[i].lastUse = useClock;
            *picture = pictures[i].image.get();
            return CachedLoad::Ready;
        }
        // The file changed since it was read (or the picture was given back).
        Drop(i);
        break;
    }

    std::unique_ptr<BitmapImage> image(new (std::nothrow) BitmapImage);
    if (image == nullptr) {
        // No room to keep it: it is used once, from the caller's spare.
        if (!LoadReady(name, spare)) {
            return CachedLoad::Unloadable;
        }
        *picture = &spare;
        return CachedLoad::Ready;
    }
    if (!LoadReady(name, *image)) {
        return CachedLoad::Unloadable;
    }
    const size_t bytes = image->HeldBytes();
    if (bytes > MAX_CACHED_BYTES) {
        spare.Release();
        if (!LoadReady(name, spare)) {
            return CachedLoad::Unloadable;
        }
        *picture = &spare;
        return CachedLoad::Ready;
    }
    MakeRoomFor(bytes);
    BitmapImage* kept = image.get();
    try {
        // Everything that can run out of memory comes before the picture
        // changes hands: after the reserve, the moves cannot fail.
        pictures.reserve(pictures.size() + 1);
        CachedPicture entry{name, stamp, nullptr, bytes, useClock};
        entry.image = std::move(image);
        pictures.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // No room in the list: the picture is used once, from the spare.
        image.reset();
        if (!LoadReady(name, spare)) {
            return CachedLoad::Unloadable;
        }
        *picture = &spare;
        return CachedLoad::Ready;
    }
    heldBytes += bytes;
    *picture = kept;
    return CachedLoad::Ready;
}

size_t CachedPictureCount() {
    return pictures.size();
}

size_t CachedPictureBytes() {
    return heldBytes;
}

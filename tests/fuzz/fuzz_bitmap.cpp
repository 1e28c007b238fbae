// BitmapImage on any picture files: Load, a chain of AppendRight, WriteTo.
//
// Input layout: the first byte gives the number of pictures (1 to 10); each
// picture but the last is a 2-byte little-endian length and that many bytes;
// the last picture takes whatever remains.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "platform/platform.h"

namespace {

// Thrown in place of ending the process, so that the exits for an oversize
// join (255) and for lack of memory (1) are seen and the fuzzer goes on.
struct ProcessEnded {
    int code;
};

void ThrowInsteadOfExit(int code) {
    throw ProcessEnded{code};
}

std::filesystem::path Folder() {
    static std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("zendal-fuzz-bmp-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

std::vector<std::string> WritePictures(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    if (size == 0) {
        return names;
    }
    size_t count = 1 + data[0] % 10;
    size_t at = 1;
    for (size_t i = 0; i < count && at <= size; ++i) {
        size_t length = size - at;
        if (i + 1 < count) {
            if (size - at < 2) {
                break;
            }
            length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
            at += 2;
            if (length > size - at) {
                length = size - at;
            }
        }
        std::string name = (Folder() / (std::to_string(i) + ".bmp")).string();
        FILE* file = fopen(name.c_str(), "wb");
        if (file == nullptr) {
            break;
        }
        fwrite(data + at, 1, length, file);
        fclose(file);
        names.push_back(name);
        at += length;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetProcessExitHook(ThrowInsteadOfExit);
    // The answers the engine writes (pictures, error pages) are not looked at.
    if (freopen("/dev/null", "wb", stdout) == nullptr) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> names = WritePictures(data, size);
    try {
        BitmapImage result;
        std::vector<BitmapImage> pieces(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            if (pieces[i].Load(names[i].c_str()) == 0) {
                result.AppendRight(pieces[i]);
            }
            pieces[i].Release();
        }
        FILE* sink = tmpfile();
        if (sink != nullptr) {
            result.WriteTo(sink);
            fclose(sink);
        }
    } catch (const ProcessEnded& ended) {
        if (ended.code != 1 && ended.code != 255) {
            abort();
        }
    }
    return 0;
}

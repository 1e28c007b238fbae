// BitmapImage on any picture files: Load, a chain of AppendRight, WriteTo,
// and the PNG file of the result.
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
#include "bitmap/png_writer.h"
#include "platform/platform.h"

namespace {

// The engine returns its failures and never ends the process itself.
[[noreturn]] void AbortInsteadOfExit(int) {
    abort();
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
    SetProcessExitHook(AbortInsteadOfExit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> names = WritePictures(data, size);
    BitmapImage result;
    std::vector<BitmapImage> pieces(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (pieces[i].Load(names[i].c_str()).Ok()) {
            BitmapResult joined = result.AppendRight(pieces[i]);
            if (joined.status == BitmapStatus::TooLarge) {
                // Both images were released; the program would end here.
                if (result.HeldBytes() != 0 || pieces[i].HeldBytes() != 0) {
                    abort();
                }
                break;
            }
        }
        pieces[i].Release();
    }
    FILE* sink = tmpfile();
    if (sink != nullptr) {
        result.WriteTo(sink);
        fclose(sink);
    }
    std::string encoded;
    result.AppendBmpTo(encoded);
    std::string png;
    AppendPngTo(result, png);
    return 0;
}

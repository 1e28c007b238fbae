// The INI lookup on any file contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "config/ini.h"

static std::string IniPath() {
    // One file per fuzzing process, so that parallel jobs do not share it.
    static std::string path =
        (std::filesystem::temp_directory_path() / ("zendal-fuzz-" + std::to_string(std::random_device()()) + ".ini"))
            .string();
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the section and key asked for; the rest is the file.
    static const char* const keys[][2] = {{"Config", "CGIHelp"}, {"config", "cgihelp"}, {"", "x"}, {"a", "b"}};
    const auto& key = keys[data[0] % (sizeof keys / sizeof keys[0])];
    FILE* file = fopen(IniPath().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    fwrite(data + 1, 1, size - 1, file);
    fclose(file);

    const char* value = IniReadValue(IniPath().c_str(), key[0], key[1]);
    if (value != nullptr && strlen(value) > 255) {
        abort();
    }
    bool hasValue = value != nullptr && value[0] != '\0';  // the next lookup reuses the buffer
    int flag = -1;
    int found = IniReadBool(IniPath().c_str(), key[0], key[1], &flag);
    if ((found != 0 && found != 1) || (flag != 0 && flag != 1) || 
        (found == 1) != hasValue) {
        abort();
    }
    return 0;
}

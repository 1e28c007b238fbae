// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#ifndef ZENDAL_TESTS_UNIT_SCRATCH_FOLDER_H
#define ZENDAL_TESTS_UNIT_SCRATCH_FOLDER_H

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = base / ("zendal-unit-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no scratch folder could be made");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // The full name of an entry in the folder, as text.
    std::string Name(const std::string& relative) const { return (path_ / relative).string(); }

    // Writes bytes, untranslated, to a file in the folder; returns its name.
    std::string Write(const std::string& relative, const std::string& bytes) const {
        std::string name = Name(relative);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + name);
        }
        return name;
    }

    std::string MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(path_ / relative);
        return Name(relative);
    }

private:
    std::filesystem::path path_;
};

#endif

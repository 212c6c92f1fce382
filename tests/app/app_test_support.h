// Small tools of the application's unit tests.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

// Runs f on a new thread: its rand() sequence starts from the seed, as the
// window thread's and the render thread's do in the program.
inline void onFreshThread(const std::function<void()>& f) {
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

// The C runtime generator the program relies on, written out here on its own.
class CrtSequence {
public:
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state = 1;
};

// The current directory for one scope.
class InFolder {
public:
    explicit InFolder(const std::string& path) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

// A fresh empty folder under the test's temporary folder, removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// format: PNG_FORMAT_GRAY, PNG_FORMAT_RGB, …; samples packed by rows.
inline bool writePng(const std::string& path, int width, int height, uint32_t format,
                     const std::vector<uint8_t>& samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    return png_image_write_to_file(&image, path.c_str(), 0, samples.data(), 0, nullptr) != 0;
}

}  // namespace tavrin::test

// The programs themselves, in a real X server: start-up, the picture they
// show, the mouse, clicks with and without audio, closing, and every way the
// data files can be missing or broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e_support.h"

namespace tavrin::e2e {
namespace {

using capture::Picture;

constexpr int kWidth = 1366;
constexpr int kHeight = 768;
constexpr double kStartSeconds = 60;  // scene construction in a sanitizer build on a busy machine

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Rgb {
    int r, g, b;
    int operator[](int c) const { return c == 0 ? r : c == 1 ? g : b; }
};

Rgb split(uint32_t p) { return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)}; }

// Per-channel median: a snowflake or two inside a region changes nothing.
Rgb median(std::vector<Rgb> values) {
    auto mid = [&](int c) {
        std::vector<int> v;
        for (const Rgb& x : values) v.push_back(x[c]);
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {mid(0), mid(1), mid(2)};
}

// A small patch of the window whose two planes are known: plane 0 one colour
// of the fixed picture, plane 1 the picture of "load.gra" stretched to the full
// width. Plane 1 is composed over plane 0 by the transition level, which no
// test can know in advance; the patches are chosen where neither bouncing
// picture comes between 65 and 400 periods after start.
struct Patch {
    const char* name;
    int x0, y0, x1, y1;
    uint32_t plane0;
};

const Patch kRedSquare{"red square", 52, 52, 65, 65, 0xFF0000};
const Patch kTopRight{"top right", 1320, 30, 1333, 43, 0xFFFFFF};
const Patch kBottomLeft{"bottom left", 52, 703, 65, 716, 0xFFFFFF};

enum class Fault { Clean, FlippedRows, SwappedChannels };

Rgb measure(const Picture& shot, const Patch& patch, Fault fault = Fault::Clean) {
    std::vector<Rgb> values;
    for (int y = patch.y0; y < patch.y1; ++y) {
        for (int x = patch.x0; x < patch.x1; ++x) {
            Rgb p = split(shot.at(x, fault == Fault::FlippedRows ? kHeight - 1 - y : y));
            if (fault == Fault::SwappedChannels) std::swap(p.r, p.b);
            values.push_back(p);
        }
    }
    return median(values);
}

// Plane 1 over the patch: the picture at the full width, its aspect kept.
Rgb plane1(const Picture& picture, const Patch& patch) {
    const int shownHeight = static_cast<int>(static_cast<uint32_t>(picture.height) * kWidth / picture.width);
    std::vector<Rgb> values;
    for (int y = patch.y0; y < patch.y1; ++y) {
        for (int x = patch.x0; x < patch.x1; ++x) {
            const int sx = std::min(picture.width - 1, static_cast<int>((x + 0.5) * picture.width / kWidth));
            const int sy = std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / shownHeight));
            values.push_back(split(picture.at(sx, sy)));
        }
    }
    return median(values);
}

Rgb composed(const Rgb& p0, const Rgb& p1, int level) {
    const double a = ((level * 129) >> 7) / 256.0;
    return {int(std::lround(p0.r + (p1.r - p0.r) * a)), int(std::lround(p0.g + (p1.g - p0.g) * a)),
            int(std::lround(p0.b + (p1.b - p0.b) * a))};
}

struct Fit {
    int level = 0;
    int error = 1 << 20;  // largest channel difference at that level
};

// The transition level that explains the patches best.
Fit fitLevel(const Picture& shot, const Picture& loadGra, const std::vector<Patch>& patches, Fault fault) {
    Fit best;
    for (int level = 0; level <= 255; ++level) {
        int error = 0;
        for (const Patch& patch : patches) {
            const Rgb want = composed(split(patch.plane0), plane1(loadGra, patch), level);
            const Rgb got = measure(shot, patch, fault);
            for (int c = 0; c < 3; ++c) error = std::max(error, std::abs(want[c] - got[c]));
        }
        if (error < best.error) best = Fit{level, error};
    }
    return best;
}

// Every program of this build, separated by '|'.
std::vector<std::string> programs() {
    std::vector<std::string> list;
    std::string all = PROGRAMS;
    for (size_t start = 0; start <= all.size();) {
        const size_t end = std::min(all.find('|', start), all.size());
        if (end > start) list.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

std::string programName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(info.param.find_last_of('/') + 1);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class RunningProgram : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        display = ensureDisplay();
        if (display.empty()) GTEST_SKIP() << "no X display and no Xvfb";
        lock = std::make_unique<DisplayLock>(display);
        screen = std::make_unique<XSession>();
        ASSERT_NE(screen->display(), nullptr);
        // The pointer waits outside the window, so no particles are born yet.
        movePointerAway();
        loadGra = loadPicture(data.path() + "/load.gra");
        ASSERT_GT(loadGra.width, 0);
    }

    void movePointerAway() {
        Display* x = screen->display();
        screen->movePointer(0, DisplayWidth(x, DefaultScreen(x)) - 5, DisplayHeight(x, DefaultScreen(x)) - 5);
    }

    // Starts the program and waits for its window.
    Window start(const std::string& binary, std::map<std::string, std::string> env = {}) {
        env.emplace("SDL_AUDIODRIVER", "dummy");
        const std::vector<Window> before = screen->windows();
        program = std::make_unique<Program>(binary, data.path(), env);
        const Window window = screen->waitForNewWindow(before, kStartSeconds);
        EXPECT_NE(window, 0u) << "no window; the program wrote: " << program->errorOutput();
        return window;
    }

    void closeAndExpectExit(Window window) {
        screen->requestClose(window);
        const std::optional<int> status = program->waitExit(30);
        ASSERT_TRUE(status.has_value()) << "still running after the close request";
        EXPECT_EQ(*status, 0) << program->errorOutput();
    }

    std::string display;
    std::unique_ptr<DisplayLock> lock;
    std::unique_ptr<XSession> screen;
    DataFolder data;
    Picture loadGra;
    std::unique_ptr<Program> program;
};

TEST_P(RunningProgram, ShowsTheSceneFollowsTheMouseAndClosesCleanly) {
    const Window window = start(GetParam());
    ASSERT_NE(window, 0u);

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(screen->display(), window, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);

    // The picture: some transition level must explain every patch at once.
    const std::vector<Patch> patches = {kRedSquare, kTopRight, kBottomLeft};
    sleepSeconds(2.0);
    Picture shot;
    Fit fit;
    for (int attempt = 0; attempt < 6 && fit.error > 24; ++attempt) {
        if (attempt > 0) sleepSeconds(0.5);
        ASSERT_TRUE(screen->capture(window, shot));
        fit = fitLevel(shot, loadGra, patches, Fault::Clean);
    }
    EXPECT_LE(fit.error, 24) << "best level " << fit.level;
    // The same check refuses that very picture upside down or with red and blue swapped.
    // (Over every level, the closest either comes is about 55.)
    EXPECT_GE(fitLevel(shot, loadGra, patches, Fault::FlippedRows).error, 40);
    EXPECT_GE(fitLevel(shot, loadGra, patches, Fault::SwappedChannels).error, 40);

    // The mouse: particles (added light) gather under the pointer in the red
    // square, beyond what the two planes alone would show there. Plane 0 shows
    // less as the level rises, so a few periods are watched.
    bool particlesSeen = false;
    int strongest = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; !particlesSeen && std::chrono::steady_clock::now() - start < std::chrono::seconds(8); ++step) {
        screen->movePointer(window, 58 + step % 2, 58);
        sleepSeconds(0.2);
        ASSERT_TRUE(screen->capture(window, shot));
        const Fit level = fitLevel(shot, loadGra, {kTopRight, kBottomLeft}, Fault::Clean);
        const Rgb want = composed(split(kRedSquare.plane0), plane1(loadGra, kRedSquare), level.level);
        const Rgb got = measure(shot, kRedSquare);
        const int gain = std::max(got.g - want.g, got.b - want.b);
        strongest = std::max(strongest, gain);
        particlesSeen = gain >= 60;
    }
    EXPECT_TRUE(particlesSeen) << "largest gain under the pointer " << strongest;
    movePointerAway();

    closeAndExpectExit(window);
    const std::vector<Window> left = screen->windows();
    EXPECT_TRUE(std::find(left.begin(), left.end(), window) == left.end()) << "the window outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Programs, RunningProgram, testing::ValuesIn(programs()), programName);

// ---- sound

std::vector<float> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(raw.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

float peak(const std::vector<float>& samples) {
    float most = 0;
    for (float s : samples) most = std::max(most, std::fabs(s));
    return most;
}

// Waits until the disk driver wrote seconds more output (48000 stereo frames a second).
size_t waitForOutput(const std::string& path, size_t from, double seconds) {
    const size_t wanted = from + static_cast<size_t>(seconds * 48000 * 2);
    const auto start = std::chrono::steady_clock::now();
    size_t now = 0;
    while ((now = readSamples(path).size()) < wanted && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        sleepSeconds(0.02);
    return now;
}

using SoundTest = RunningProgram;

TEST_F(SoundTest, AClickPlaysTheClickThroughTheAudioEngine) {
    const std::string output = data.path() + "/output.raw";
    const Window window = start(PROGRAM_PORTABLE, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", output}});
    ASSERT_NE(window, 0u);
    size_t written = waitForOutput(output, 0, 0.3);
    EXPECT_EQ(peak(readSamples(output)), 0.0f) << "sound before any click";

    screen->click(window, 400, 400);
    waitForOutput(output, written, 0.5);
    // The click's peak is 0.8 of full scale at its start.
    EXPECT_GT(peak(readSamples(output)), 0.2f);
    closeAndExpectExit(window);
}

TEST_F(SoundTest, WithoutAnyAudioTheProgramRunsSilently) {
    const Window window = start(PROGRAM_PORTABLE, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    ASSERT_NE(window, 0u);
    screen->click(window, 400, 400);
    screen->click(window, 410, 400);
    sleepSeconds(0.5);
    EXPECT_FALSE(program->waitExit(0).has_value()) << program->errorOutput();
    closeAndExpectExit(window);
}

// ---- failures at start-up

struct BrokenData {
    const char* name;
    const char* file;
    const char* contents;  // null: the file is missing
    const char* message;   // what standard error must contain
};

std::string pngHead(size_t bytes) {
    std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/load.gra", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, bytes);
}

class StartupFailure : public testing::TestWithParam<BrokenData> {};

TEST_P(StartupFailure, EndsWithAClearMessageAndAFailureStatus) {
    const BrokenData& c = GetParam();
    if (ensureDisplay().empty()) GTEST_SKIP() << "no X display and no Xvfb";
    DataFolder data;
    if (c.contents == nullptr) {
        data.remove(c.file);
    } else if (std::strcmp(c.contents, "truncated png") == 0) {
        data.write(c.file, pngHead(200));
    } else {
        data.write(c.file, c.contents);
    }
    Program program(PROGRAM_PORTABLE, data.path(), {{"SDL_AUDIODRIVER", "dummy"}});
    const std::optional<int> status = program.waitExit(kStartSeconds);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_GE(*status, 1);
    EXPECT_LT(*status, 128) << "ended by a signal, not by a clean exit";
    EXPECT_NE(program.errorOutput().find(c.message), std::string::npos) << program.errorOutput();
}

const char* const kNoFile = "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.";

INSTANTIATE_TEST_SUITE_P(
    DataFiles, StartupFailure,
    testing::Values(
        BrokenData{"MissingClick", "click.wav", nullptr, kNoFile},
        BrokenData{"CorruptClick", "click.wav", "RIFF-not-a-wave-file", "Invalid file format in"},
        BrokenData{"MissingPicture", "load.gra", nullptr, kNoFile},
        BrokenData{"TruncatedPicture", "load.gra", "truncated png",
                   "Invalid file format in tavrin::PngLoader::loadImpl method."},
        BrokenData{"CorruptFlake", "snow.png", "this is not a PNG file at all",
                   "Invalid file format in tavrin::PngLoader::PngLoader method."},
        BrokenData{"MissingSmallFlake", "snow2.png", nullptr, kNoFile},
        BrokenData{"MissingParticle", "particle.png", nullptr, kNoFile},
        BrokenData{"CorruptParticle2", "particle2.png", "\x89PNG\r\n\x1a\n broken",
                   "Invalid file format in tavrin::PngLoader::PngLoader method."}),
    [](const testing::TestParamInfo<BrokenData>& info) { return std::string(info.param.name); });

TEST(StartupWithoutDisplay, SaysSoAndFails) {
    DataFolder data;
    Program program(PROGRAM_PORTABLE, data.path(), {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", ":31987"}});
    const std::optional<int> status = program.waitExit(kStartSeconds);
    ASSERT_TRUE(status.has_value()) << "still running without a window";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(program.errorOutput().find("CreateWindowExW API failed in WinMain method."), std::string::npos)
        << program.errorOutput();
}

}  // namespace
}  // namespace tavrin::e2e

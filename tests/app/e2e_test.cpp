// The programs themselves, in a real X server: start-up, the picture they
// show, the mouse, clicks with and without audio, closing, and every way the
// data files can be missing or broken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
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

// A sanitizer build of a program reports on standard error; a report is a
// failure even when the program went on to end as it should.
void expectNoSanitizerReport(const std::string& errorOutput) {
    for (const char* mark : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(errorOutput.find(mark), std::string::npos) << errorOutput;
}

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

    // Once the program has run for a while, some transition level must explain
    // every patch at once; a few captures are tried, as the picture moves on.
    // Leaves the last capture in shot.
    void expectScene(Window window, const std::vector<Patch>& patches, Picture& shot) {
        sleepSeconds(2.0);
        Fit fit;
        for (int attempt = 0; attempt < 6 && fit.error > 24; ++attempt) {
            if (attempt > 0) sleepSeconds(0.5);
            ASSERT_TRUE(screen->capture(window, shot));
            fit = fitLevel(shot, loadGra, patches, Fault::Clean);
        }
        EXPECT_LE(fit.error, 24) << "best level " << fit.level;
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
        expectNoSanitizerReport(program->errorOutput());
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
    Picture shot;
    ASSERT_NO_FATAL_FAILURE(expectScene(window, patches, shot));
    // The same check refuses that very picture upside down or with red and blue swapped.
    // (Over every level, the closest either comes is about 55.)
    EXPECT_GE(fitLevel(shot, loadGra, patches, Fault::FlippedRows).error, 40);
    EXPECT_GE(fitLevel(shot, loadGra, patches, Fault::SwappedChannels).error, 40);

    // The mouse: particles (added light) gather under the pointer in the red
    // square, beyond what the two planes alone would show there. Plane 0 shows
    // less as the level rises, so it is watched until the level comes down
    // again: up to a whole transition cycle, which in a sanitizer build takes
    // far longer than the 8.5 seconds of a full-speed one. Without particles
    // the gain stays within the fit's error (24 at most); a slow sanitizer
    // build on a busy machine spawns fewer of them, hence the margin of 40.
    bool particlesSeen = false;
    int strongest = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; !particlesSeen && std::chrono::steady_clock::now() - start < std::chrono::seconds(90); ++step) {
        screen->movePointer(window, 58 + step % 2, 58);
        sleepSeconds(0.2);
        ASSERT_TRUE(screen->capture(window, shot));
        const Fit level = fitLevel(shot, loadGra, {kTopRight, kBottomLeft}, Fault::Clean);
        const Rgb want = composed(split(kRedSquare.plane0), plane1(loadGra, kRedSquare), level.level);
        const Rgb got = measure(shot, kRedSquare);
        const int gain = std::max(got.g - want.g, got.b - want.b);
        strongest = std::max(strongest, gain);
        particlesSeen = gain >= 40;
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
class ClickSound : public RunningProgram {};

TEST_P(ClickSound, AClickPlaysTheClickThroughTheAudioEngine) {
    const std::string output = data.path() + "/output.raw";
    const Window window = start(GetParam(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", output}});
    ASSERT_NE(window, 0u);
    size_t written = waitForOutput(output, 0, 0.3);
    EXPECT_EQ(peak(readSamples(output)), 0.0f) << "sound before any click";

    screen->click(window, 400, 400);
    waitForOutput(output, written, 0.5);
    // The click's peak is 0.8 of full scale at its start.
    EXPECT_GT(peak(readSamples(output)), 0.2f);
    closeAndExpectExit(window);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClickSound, testing::ValuesIn(programs()), programName);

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

// The ways a data file can be broken: gone, empty, cut in half, or with
// sixteen bytes overwritten; and a few files replaced by other contents.
enum class Damage { Missing, Empty, Truncated, Corrupted, Replaced };

std::string realFile(const std::string& file) {
    std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/" + file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Applies the damage to one file of the folder.
void damage(DataFolder& data, const std::string& file, Damage kind, const std::string& replacement = {}) {
    std::string bytes = realFile(file);
    ASSERT_GE(bytes.size(), 64u) << file;
    switch (kind) {
        case Damage::Missing:
            data.remove(file);
            return;
        case Damage::Empty:
            bytes.clear();
            break;
        case Damage::Truncated:
            bytes.resize(bytes.size() / 2);
            break;
        case Damage::Corrupted: {
            // A PNG in the middle of its compressed pixels, which zlib and the
            // chunk checksums guard; a WAV in its header, since any bytes in
            // its samples are just another sound.
            const size_t at = file.size() > 4 && file.substr(file.size() - 4) == ".wav" ? 12 : bytes.size() / 2;
            for (size_t i = 0; i < 16; ++i) bytes[at + i] = static_cast<char>(0xDE + 0x11 * (i % 4));
            break;
        }
        case Damage::Replaced:
            bytes = replacement;
            break;
    }
    data.write(file, bytes);
}

struct BrokenData {
    std::string name;
    std::string file;
    Damage kind;
    std::string message;      // what standard error must contain
    std::string replacement;  // Damage::Replaced only
};

const char* const kNoFile = "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.";
const char* const kBadPngStart = "Invalid file format in tavrin::PngLoader::PngLoader method.";
const char* const kBadPngPixels = "Invalid file format in tavrin::PngLoader::loadImpl method.";

// Every required file in every way, with the message each case gives.
struct RequiredFile {
    const char* file;
    const char* name;
    const char* empty;  // null: an empty file is accepted
    const char* truncated;
    const char* corrupted;
};

const RequiredFile kRequiredFiles[] = {
    {"click.wav", "Click", nullptr, "Invalid file format in tavrin::XAudio2Sound::XAudio2Sound method.",
     "Invalid file format in tavrin::WaveDataReader::WaveDataReader method."},
    {"load.gra", "Picture", kBadPngStart, kBadPngPixels, kBadPngPixels},
    {"snow.png", "Flake", kBadPngStart, kBadPngPixels, kBadPngPixels},
    {"snow2.png", "SmallFlake", kBadPngStart, kBadPngPixels, kBadPngPixels},
    {"particle.png", "Particle", kBadPngStart, kBadPngPixels, kBadPngPixels},
    {"particle2.png", "Particle2", kBadPngStart, kBadPngPixels, kBadPngPixels},
};

std::vector<BrokenData> brokenDataCases() {
    std::vector<BrokenData> cases;
    for (const RequiredFile& f : kRequiredFiles) {
        const std::string name = f.name;
        cases.push_back({"Missing" + name, f.file, Damage::Missing, kNoFile, {}});
        if (f.empty != nullptr) cases.push_back({"Empty" + name, f.file, Damage::Empty, f.empty, {}});
        cases.push_back({"Truncated" + name, f.file, Damage::Truncated, f.truncated, {}});
        cases.push_back({"Corrupted" + name, f.file, Damage::Corrupted, f.corrupted, {}});
    }
    cases.push_back({"ClickNotAWave", "click.wav", Damage::Replaced, "Invalid file format in", "RIFF-not-a-wave-file"});
    cases.push_back({"FlakeNotAPng", "snow.png", Damage::Replaced, kBadPngStart, "this is not a PNG file at all"});
    cases.push_back({"Particle2OnlyASignature", "particle2.png", Damage::Replaced, kBadPngStart,
                     std::string("\x89PNG\r\n\x1a\n broken")});
    return cases;
}

// Waits for the program to end while watching the display: a program that
// fails at start-up must never show a window, half-built or otherwise.
std::optional<int> waitExitShowingNoWindow(Program& program, XSession* screen, const std::vector<Window>& before,
                                           bool& windowShown) {
    windowShown = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kStartSeconds)) {
        if (const std::optional<int> status = program.waitExit(0.05)) return status;
        if (screen != nullptr && screen->waitForNewWindow(before, 0) != 0) windowShown = true;
    }
    return program.waitExit(0);
}

void expectCleanFailure(const std::optional<int>& status, const Program& program, const std::string& message) {
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_GE(*status, 1);
    EXPECT_LT(*status, 128) << "ended by a signal, not by a clean exit";
    EXPECT_NE(program.errorOutput().find(message), std::string::npos) << program.errorOutput();
    expectNoSanitizerReport(program.errorOutput());
}

class StartupFailure : public testing::TestWithParam<BrokenData> {};

TEST_P(StartupFailure, EndsWithAClearMessageAndAFailureStatus) {
    const BrokenData& c = GetParam();
    if (ensureDisplay().empty()) GTEST_SKIP() << "no X display and no Xvfb";
    DataFolder data;
    damage(data, c.file, c.kind, c.replacement);
    Program program(PROGRAM_PORTABLE, data.path(), {{"SDL_AUDIODRIVER", "dummy"}});
    expectCleanFailure(program.waitExit(kStartSeconds), program, c.message);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, StartupFailure, testing::ValuesIn(brokenDataCases()),
                         [](const testing::TestParamInfo<BrokenData>& info) { return info.param.name; });

// Every program, with the picture broken: the scene fails inside the window's
// creation, and the window must not be seen.
class StartupFailureOfEachProgram : public testing::TestWithParam<std::string> {};

TEST_P(StartupFailureOfEachProgram, ShowsNoWindowAndEndsWithAClearMessage) {
    const std::string display = ensureDisplay();
    if (display.empty()) GTEST_SKIP() << "no X display and no Xvfb";
    DisplayLock lock(display);
    XSession screen;
    ASSERT_NE(screen.display(), nullptr);
    DataFolder data;
    damage(data, "load.gra", Damage::Truncated);
    const std::vector<Window> before = screen.windows();
    Program program(GetParam(), data.path(), {{"SDL_AUDIODRIVER", "dummy"}});
    bool windowShown = false;
    const std::optional<int> status = waitExitShowingNoWindow(program, &screen, before, windowShown);
    expectCleanFailure(status, program, kBadPngPixels);
    EXPECT_FALSE(windowShown);
}

INSTANTIATE_TEST_SUITE_P(Programs, StartupFailureOfEachProgram, testing::ValuesIn(programs()), programName);

// The masks are optional: a missing or broken one ends the list, and the
// program runs as ever.
struct BrokenMask {
    const char* name;
    const char* file;
    Damage kind;
};

class BrokenMaskRun : public RunningProgram {};

TEST_F(BrokenMaskRun, AMissingOrBrokenMaskEndsTheListAndTheProgramRunsOn) {
    const BrokenMask cases[] = {
        {"missing first", "trans0.png", Damage::Missing},
        {"empty second", "trans1.png", Damage::Empty},
        {"truncated third", "trans2.png", Damage::Truncated},
        {"corrupted first", "trans0.png", Damage::Corrupted},
    };
    for (const BrokenMask& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder masks;
        damage(masks, c.file, c.kind);
        const std::vector<Window> before = screen->windows();
        program = std::make_unique<Program>(PROGRAM_PORTABLE, masks.path(),
                                            std::map<std::string, std::string>{{"SDL_AUDIODRIVER", "dummy"}});
        const Window window = screen->waitForNewWindow(before, kStartSeconds);
        ASSERT_NE(window, 0u) << program->errorOutput();
        sleepSeconds(1.0);
        Picture shot;
        EXPECT_TRUE(screen->capture(window, shot));
        EXPECT_FALSE(program->waitExit(0).has_value()) << program->errorOutput();
        closeAndExpectExit(window);
    }
}

// An empty click file loads no sound at all: the program runs as ever, and
// clicks play nothing.
class EmptyClickFile : public RunningProgram {};

TEST_F(EmptyClickFile, TheProgramShowsItsPictureIgnoresClicksAndClosesCleanly) {
    damage(data, "click.wav", Damage::Empty);
    const std::string output = data.path() + "/output.raw";
    const Window window = start(PROGRAM_PORTABLE, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", output}});
    ASSERT_NE(window, 0u);

    Picture shot;
    ASSERT_NO_FATAL_FAILURE(expectScene(window, {kRedSquare, kTopRight, kBottomLeft}, shot));

    const size_t written = waitForOutput(output, 0, 0.3);
    screen->click(window, 400, 400);
    screen->click(window, 410, 400);
    waitForOutput(output, written, 0.5);
    EXPECT_EQ(peak(readSamples(output)), 0.0f) << "a click played something";
    EXPECT_FALSE(program->waitExit(0).has_value()) << program->errorOutput();
    closeAndExpectExit(window);
}

// ---- signals

// Interrupting the program from its terminal, or stopping it as a service
// manager does, ends it at once.
using SignalTest = RunningProgram;

TEST_F(SignalTest, InterruptAndTerminateEndTheProgram) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Window window = start(PROGRAM_PORTABLE);
        ASSERT_NE(window, 0u);
        ASSERT_EQ(kill(program->pid(), signal), 0);
        const std::optional<int> status = program->waitExit(30);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 128 + signal);
    }
}

TEST(StartupWithoutDisplay, SaysSoAndFails) {
    DataFolder data;
    Program program(PROGRAM_PORTABLE, data.path(), {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", ":31987"}});
    const std::optional<int> status = program.waitExit(kStartSeconds);
    ASSERT_TRUE(status.has_value()) << "still running without a window";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(program.errorOutput().find("CreateWindowExW API failed in WinMain method."), std::string::npos)
        << program.errorOutput();
}

// ---- the harness itself

// A test that dies (an assertion, Xlib's error handler, a time-out) must not
// leave its program running: an orphan keeps drawing on the shared display
// and, holding the display lock, stalls every test after it.
TEST(Harness, AProgramEndsWithTheTestProcessThatStartedIt) {
    DataFolder data;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        close(pipeFds[0]);
        std::error_code ignored;
        DisplayLock lock(":harness-test");
        Program program("/usr/bin/yes", data.path(), {});
        const pid_t started = program.pid();
        // Once the program runs: a test process dies at any time, not only at its start.
        const std::string exe = "/proc/" + std::to_string(started) + "/exe";
        for (int i = 0; i < 500 && std::filesystem::read_symlink(exe, ignored) != "/usr/bin/yes"; ++i) sleepSeconds(0.01);
        if (write(pipeFds[1], &started, sizeof started) != sizeof started) _exit(2);
        _exit(0);  // no destructor runs, as when the test process is killed
    }
    close(pipeFds[1]);
    pid_t started = 0;
    ASSERT_EQ(read(pipeFds[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
    close(pipeFds[0]);
    ASSERT_EQ(waitpid(tester, nullptr, 0), tester);
    const auto running = [started] {
        std::ifstream stat("/proc/" + std::to_string(started) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z" && state != "X";
    };
    for (int i = 0; i < 500 && running(); ++i) sleepSeconds(0.01);
    EXPECT_FALSE(running()) << "the program outlived its test process";
    if (running()) kill(started, SIGKILL);
    // The display lock went with the test process, not to the program.
    const int lock = open("/tmp/veltrane-platform-window-tests_harness_test", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the program still holds the display lock";
    close(lock);
}

// Another test's program may close its window between a listing and a look.
TEST(Harness, AWindowThatHasGoneIsNotViewable) {
    ensureDisplay();
    XSession session;
    ASSERT_NE(session.display(), nullptr);
    Display* x = session.display();
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, window);
    XSync(x, False);
    EXPECT_FALSE(capture::isViewable(x, window));
}

}  // namespace
}  // namespace tavrin::e2e

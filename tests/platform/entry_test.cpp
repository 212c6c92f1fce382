// The process entry hands over to WinMain and reports what escapes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string output;
};

// Runs ENTRY_PROGRAM with the arguments through the shell, with stderr merged into stdout so that
// the text of an escaping exception is captured.
Outcome run(const std::string& arguments) {
    const std::string command = std::string(ENTRY_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome result{-1, ""};
    // If the shell cannot start, status -1 and empty output fail every check.
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    const int status = pclose(pipe);
    // An exit gives its code, and death by a signal gives 128 plus the signal, so an abort cannot
    // pass for the status 1 that the test wants.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(ProcessEntry, CallsWinMainWithTheShowCommandAndCommandLine) {
    const Outcome result = run("a b");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "instance=1 previous=0 show=10 line=[a b]\n");
}

TEST(ProcessEntry, AnEscapingExceptionEndsWithItsTextAndAFailureStatus) {
    const Outcome result = run("throw");
    EXPECT_EQ(result.status, 1);  // not an abort
    EXPECT_EQ(result.output,
              "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.\n");
}

}  // namespace

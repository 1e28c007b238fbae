// Several requests answered one after another in one process, each compared
// byte for byte with a fresh process's answer to the same request: nothing
// one request learns may reach the next.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/entry.h"

namespace {

const std::string PROGRAM = std::string(ZENDAL_BINARY_DIR) + "/zendal";

struct Answer {
    std::string bytes;
    int exitCode;
};

void SetCgiEnvironment(const char* query) {
    setenv("SCRIPT_NAME", "/cgi-bin/zendal", 1);
    setenv("QUERY_STRING", query, 1);
}

std::string ReadAll(FILE* file) {
    std::string bytes;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    return bytes;
}

// The answer of RunZendal in this process, read back from standard output.
Answer AnswerInProcess(const char* query) {
    SetCgiEnvironment(query);
    FILE* capture = tmpfile();
    EXPECT_NE(capture, nullptr);
    fflush(stdout);
    int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    std::string program = PROGRAM;
    char* argv[] = {&program[0], nullptr};
    int code = RunZendal(1, argv);
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    rewind(capture);
    Answer answer{ReadAll(capture), code};
    fclose(capture);
    return answer;
}

// The answer of the built program, started afresh with the same request.
Answer AnswerOfFreshProcess(const char* query) {
    SetCgiEnvironment(query);
    FILE* pipe = popen(PROGRAM.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string bytes = ReadAll(pipe);
    int status = pclose(pipe);
    return Answer{bytes, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RunZendal, AnswersManyRequestsInOneProcessAsFreshProcessesDo) {
    // Neighbours differ in what they leave behind: a style, a unit, a
    // command, query items, an error page.
    const char* const queries[] = {
        "2019/12/25&unit=weeks&style=blue",
        "version",
        "2019/12/25",
        "",
        "12/25&style=nosuch",
        "1225",
        "style=blue",
        "date&unit=months",
        "hello&unit=weeks",
        "version&style=blue",
        "a&b&c&d&e&f",
        "2019/01/05&unit=years",
        "12/25&unit=weeks",
        "date",
    };
    for (int round = 0; round < 2; ++round) {
        for (const char* query : queries) {
            Answer inProcess = AnswerInProcess(query);
            Answer fresh = AnswerOfFreshProcess(query);
            EXPECT_EQ(inProcess.exitCode, fresh.exitCode) << query;
            EXPECT_EQ(inProcess.bytes, fresh.bytes) << "query '" << query << "'";
            EXPECT_FALSE(inProcess.bytes.empty()) << query;
        }
    }
    unsetenv("SCRIPT_NAME");
    unsetenv("QUERY_STRING");
}

}  // namespace

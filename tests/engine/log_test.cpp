// The log's echo: a terminal draws the colour tags, a file, a pipe and the captures keep the
// line as written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/log.h"

using namespace engine;

namespace {

// What one echoed line looks like with stderr on `fd`, read back through `readFd`.
std::string EchoThrough(int fd, int readFd, const std::string& text) {
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    Log::SetEcho(true);
    Log::Info(text);
    std::fflush(stderr);
    Log::SetEcho(false);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(readFd, buf, sizeof buf)) > 0;) {
        out.append(buf, size_t(n));
        if (out.find('\n') != std::string::npos) break;
    }
    return out;
}

}  // namespace

TEST(LogEcho, ATerminalShowsTheColourTagsAsColoursAndAPipeKeepsThemAsWritten) {
    const std::string line = "<color=purple>Deposit</color> paid <b>500</b>";
    LogCapture capture;

    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);  // no newline translation: the bytes come back as written
    ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    EXPECT_EQ(EchoThrough(slave, master, line),
              "[info] \x1b[38;2;128;0;128mDeposit\x1b[0m paid \x1b[1m500\x1b[0m\n");
    close(slave);
    close(master);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(EchoThrough(p[1], p[0], line), "[info] " + line + "\n");
    close(p[0]);
    close(p[1]);

    ASSERT_EQ(capture.lines().size(), 2u);
    for (const LogLine& l : capture.lines()) EXPECT_EQ(l.text, line);
}

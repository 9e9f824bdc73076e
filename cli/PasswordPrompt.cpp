/*
 * Prompts on standard error and reads one line from standard input, hiding what is typed when
 * asked to. Both readers share ReadInputLine; the secret one holds a TEchoOff while it reads,
 * whose destructor puts the terminal back.
 */
#include "cli/PasswordPrompt.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Turns terminal echo off for its lifetime, when standard input is a terminal.
class TEchoOff {
public:
    TEchoOff() {
#ifdef _WIN32
        FHandle = GetStdHandle(STD_INPUT_HANDLE);
        // Fails when input is not a console, such as a pipe; FActive then stays false and nothing
        // is restored.
        if (GetConsoleMode(FHandle, &FMode)) {
            FActive = SetConsoleMode(FHandle, FMode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
        }
#else
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &FSaved) == 0) {
            // Changes a copy, so FSaved keeps the settings to restore.
            termios quiet = FSaved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~TEchoOff() {
        if (!FActive)
            return;
#ifdef _WIN32
        SetConsoleMode(FHandle, FMode);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
#endif
        std::cerr << std::endl; // the Enter the operator typed was not echoed either
    }

private:
    bool FActive = false;
#ifdef _WIN32
    HANDLE FHandle = nullptr;
    DWORD FMode = 0;
#else
    termios FSaved{};
#endif
};

} // namespace

namespace {

std::optional<std::string> ReadInputLine() {
    std::string line;
    // Only ended input without text gives nullopt: an empty line gives an empty string, and a last
    // line without a line end is still returned.
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    // Must live until the line is read.
    TEchoOff echoOff;
    return ReadInputLine();
}

std::optional<std::string> ReadLine(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    return ReadInputLine();
}

#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

// Bytes cut into lines. A line ends at "\n" (a "\r" before it is dropped); the text after the
// last "\n" counts as a line when the input ends. A line longer than MaxLineBytes is cut there
// and marked with "..." at its end (whatever follows up to its "\n" is dropped), so endless
// input without a line end costs no more memory than that. After the end nothing more is
// delivered.
class TLineSplitter {
public:
    static constexpr std::size_t MaxLineBytes = 4096;

    TLineSplitter(std::function<void(const std::string& line)> onLine, std::function<void()> onEnd)
        : FOnLine(std::move(onLine)), FOnEnd(std::move(onEnd)) {}

    void Feed(const char* bytes, std::size_t count);
    void End();
    bool Ended() const { return FEnded; }

private:
    std::function<void(const std::string&)> FOnLine;
    std::function<void()> FOnEnd;
    std::string FPending;
    bool FOverlong = false;
    bool FEnded = false;
};

// At start-up, before the program opens any file: whether standard input was closed by whoever
// started the program ("<&-"). Descriptor 0 is then taken by /dev/null at once, so that the
// first file or socket the program opens (the event loop's own, a port, the history) does not
// become "standard input" and a command waits on it for ever. Later calls give the same answer.
bool StdinClosedAtStart();

// Standard input as lines (TLineSplitter), delivered on the thread of the event loop as they
// arrive, so that a command can read what a script or an operator types while its process
// runs. A read error counts as the end of the input.
class TStdinLines : public QObject {
public:
    TStdinLines(std::function<void(const std::string& line)> onLine, std::function<void()> onEnd);
    ~TStdinLines() override;
    TStdinLines(const TStdinLines&) = delete;
    TStdinLines& operator=(const TStdinLines&) = delete;

private:
    TLineSplitter FSplitter;
    struct TPlatform;
    std::unique_ptr<TPlatform> FPlatform;
};

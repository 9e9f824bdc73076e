#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Control lines of a simulator that serves a line: what the operator's pressure controller
// would do, given as text (baroskan-sim reads them on its standard input). One command a line:
//   apply <kPa>   the pressure applied to the modules with a source, a C-locale number
// Blank lines are passed over; a line may end in CR LF.

struct TSimControlCommand {
    double ApplyKPa = 0.0;
};

// Reads one line without its line end. true with the command; false with a message for the
// operator when the line is not a command (a blank line: false with an empty message).
bool SimParseControlLine(const std::string& line, TSimControlCommand& command, std::string& error);

// Cuts the control input into lines as it arrives in pieces, and hands each sound command and
// each complaint on. A line longer than MaxLineBytes is refused whole, however long it goes on,
// so that an endless line never grows the buffer.
class TSimControlInput {
public:
    using TOnCommand = std::function<void(const TSimControlCommand&)>;
    using TOnError = std::function<void(const std::string&)>;

    static constexpr std::size_t MaxLineBytes = 256;

    TSimControlInput(TOnCommand onCommand, TOnError onError)
        : FOnCommand(std::move(onCommand)), FOnError(std::move(onError)) {}

    void Feed(const char* bytes, std::size_t count);
    // The input has ended: a last line without its line end still counts.
    void Finish();

private:
    void EndLine();

    TOnCommand FOnCommand;
    TOnError FOnError;
    std::string FLine;
    bool FTooLong = false;
};

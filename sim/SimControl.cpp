/*
 * Cuts control text that arrives in arbitrary pieces into lines and turns each line into a
 * pressure command or a complaint. Feed gathers bytes in FLine until a line feed, then EndLine
 * runs SimParseControlLine and calls one of the two callbacks, or neither for a blank line. FLine
 * and FTooLong carry an unfinished line from one Feed to the next, so Finish has to be called when
 * the input ends, or a last line without a line feed is lost.
 */
#include "sim/SimControl.h"

#include "sim/SimScenario.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Runs of blanks count as one separator, so "  apply   12.5 " gives two words. An empty or
// all-blank line gives no words, which the parser takes as a blank line.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// A word as it may be shown on a terminal: control bytes become '?'. The complaint quotes what
// came in, which may be anything.
std::string Shown(const std::string& word) {
    std::string shown;
    for (char c : word) {
        // Unsigned, so that bytes from 0x80 up (UTF-8 text) do not compare as negative and turn
        // into '?'.
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return "\"" + shown + "\"";
}

} // namespace

bool SimParseControlLine(const std::string& line, TSimControlCommand& command, std::string& error) {
    error.clear();
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        return false;
    }
    if (words[0] != "apply") {
        error = "unknown command " + Shown(words[0]) + "; expected \"apply <kPa>\"";
        return false;
    }
    if (words.size() != 2) {
        error = "\"apply\" takes one pressure in kPa";
        return false;
    }
    // from_chars reads the C locale's numbers whatever the process locale is.
    const std::string& text = words[1];
    double kPa = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, kPa);
    const std::string outOfRange =
        "pressure " + Shown(text) + " out of range (at most 1000000 kPa either way)";
    // "1e999" is a well-formed number too large for a double and gets the range message; "1e999x"
    // stops before the x and is reported below as no number.
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
        error = outOfRange;
        return false;
    }
    if (result.ec != std::errc() || result.ptr != end) {
        error = Shown(text) + " is not a number in kPa (written as 12.5 or -3e2)";
        return false;
    }
    // from_chars also accepts "inf" and "nan". A NaN would slip through the range test that
    // follows, because its comparison is false.
    if (!std::isfinite(kPa)) {
        error = Shown(text) + " is not a finite pressure";
        return false;
    }
    if (std::fabs(kPa) > SimMaxAppliedKPa) {
        error = outOfRange;
        return false;
    }
    // Written only after every check has passed, so a refused line leaves the caller's command as
    // it was.
    command.ApplyKPa = kPa;
    return true;
}

void TSimControlInput::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            EndLine();
        } else if (FLine.size() < MaxLineBytes) {
            FLine += bytes[i];
        } else {
            FTooLong = true;
        }
    }
}

void TSimControlInput::Finish() {
    if (!FLine.empty() || FTooLong) {
        EndLine();
    }
}

void TSimControlInput::EndLine() {
    std::string line;
    // The buffer and the flag are reset before a callback runs, so a callback that throws leaves
    // no old text in front of the next line.
    line.swap(FLine);
    const bool tooLong = FTooLong;
    FTooLong = false;
    if (tooLong) {
        FOnError("control line longer than " + std::to_string(MaxLineBytes) + " bytes");
        return;
    }
    // Left in place, the CR would become part of the last word, and "apply 5" with CR LF would be
    // refused as no number.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    TSimControlCommand command;
    std::string error;
    if (SimParseControlLine(line, command, error)) {
        FOnCommand(command);
    } else if (!error.empty()) {
        FOnError(error);
    }
}

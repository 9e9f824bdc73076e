#pragma once

#include "sim/SimModule.h"
#include "sim/SimScenario.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// One burst of reply bytes, sent DelayBeforeMs after the previous burst (the first one: after
// the request).
struct TSimChunk {
    int DelayBeforeMs = 0;
    std::vector<std::uint8_t> Bytes;

    bool operator==(const TSimChunk& other) const {
        return DelayBeforeMs == other.DelayBeforeMs && Bytes == other.Bytes;
    }
};

enum class TSimDirection : std::uint8_t {
    Request, // a request the line brought in, as given to HandleRequest
    Reply,   // one burst that goes out, garbage included
};

// The line side of the simulator: takes one whole request frame and gives what the line sends
// back. It speaks both framings on one line, so that one scenario serves every device type:
// - direct: 02 addr cmd n data.. xor  ->  06 addr cmd m status code data.. xor, answered by the
//   scenario's line module at addr (address 0xFF: every line module carries the command out and
//   none answers);
// - controller: 02 00 AC k 03 addr cmd data.. xor, answered by the controller with the echo of
//   the wrapped request, the module's byte count, status bytes and data. A controller fault, an
//   absent or silent module (status 0x09) and a request it cannot forward (0x05, 0x40) get the
//   7-byte reply 06 00 AC 02 status 00 xor.
// A request with a bad delimiter, length or check byte gets no answer, as on a real line.
//
// Time is never read from a clock: nowMs is milliseconds since the scenario began. Not
// thread-safe; one caller at a time.
class TSimulator {
public:
    using TFrameLog =
        std::function<void(TSimDirection direction, const std::vector<std::uint8_t>& bytes)>;

    explicit TSimulator(const TSimScenario& scenario);

    // The reply to one request frame, as bursts; empty for silence.
    std::vector<TSimChunk> HandleRequest(const std::uint8_t* frame, std::size_t size,
                                         std::int64_t nowMs);

    void SetFrameLog(TFrameLog log) { FLog = std::move(log); }

    // Applies a pressure in kPa to every module with a source, on the line and behind the
    // controller alike (they share one pneumatic system); each settles towards it from the value
    // it has reached at nowMs. Returns how many modules took it: none for a pressure that is not
    // finite or beyond SimMaxAppliedKPa, or on a line without sources.
    int ApplyPressure(double kPa, std::int64_t nowMs);

    // true once the scenario's port loss has happened: the port is gone for good and every
    // later request is lost too.
    bool PortLost() const { return FPortLost; }
    // Requests received so far, lost ones included.
    std::size_t RequestCount() const { return FRequests; }

    const TSimScenario& Scenario() const { return FScenario; }
    // The module at address on the line or behind the controller; nullptr when there is none.
    TSimModule* LineModule(std::uint8_t address);
    TSimModule* ControllerModule(std::uint8_t address);

    // The longest request the program sends: byte count 35 (35 data bytes direct, 32 plus the
    // three wrapping bytes through the controller).
    static constexpr std::size_t MaxRequestByteCount = 35;

private:
    struct TFaultState {
        TSimFault Fault;
        int Seen = 0; // matching requests so far
        int Hits = 0; // of those, the ones it struck
    };

    // The faults struck by a request to address (module level, or 0 for the controller)
    // carrying command; each call counts as one request for the After and Times limits.
    std::vector<TSimFault> StrikeFaults(int address, int command, bool controllerLevel);

    std::vector<std::uint8_t> HandleDirect(const std::uint8_t* frame, std::size_t size,
                                           std::int64_t nowMs, std::vector<TSimFault>& faults);
    std::vector<std::uint8_t> HandleController(const std::uint8_t* frame, std::size_t size,
                                               std::int64_t nowMs, std::vector<TSimFault>& faults);
    std::vector<TSimChunk> Deliver(std::vector<std::uint8_t> reply,
                                   const std::vector<TSimFault>& faults);
    void Log(TSimDirection direction, const std::vector<std::uint8_t>& bytes) const;

    TSimScenario FScenario;
    std::vector<std::unique_ptr<TSimModule>> FLineModules;
    std::vector<std::unique_ptr<TSimModule>> FControllerModules;
    std::vector<TFaultState> FFaults;
    TFrameLog FLog;
    std::size_t FRequests = 0;
    bool FPortLost = false;
};

// Cuts a byte stream (as a pseudo-terminal delivers it, in arbitrary pieces) into request
// frames: a frame starts at the delimiter 0x02 and is byte count + 5 bytes long. Bytes before a
// delimiter are dropped; so is a delimiter whose byte count is beyond any request or whose
// frame fails its check byte, and the search resumes after it. Bytes that arrive more than
// GapMs after the previous ones end an unfinished frame (GapMs 0: never).
class TSimFrameAssembler {
public:
    explicit TSimFrameAssembler(int gapMs = 50) : FGapMs(gapMs) {}

    // Complete frames are set aside at once, so a gap can only cost an unfinished one.
    void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs);
    // Takes the oldest complete frame; false when there is none.
    bool Next(std::vector<std::uint8_t>& frame);
    void Clear();

    // Bytes of an unfinished frame (or of noise not yet judged).
    std::size_t Pending() const { return FBuffer.size(); }
    // Bytes thrown away so far.
    std::size_t Dropped() const { return FDropped; }

private:
    void Extract();

    int FGapMs;
    std::vector<std::uint8_t> FBuffer;
    std::deque<std::vector<std::uint8_t>> FReady;
    std::int64_t FLastByteMs = 0;
    std::size_t FDropped = 0;
};

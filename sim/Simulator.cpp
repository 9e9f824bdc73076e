/*
 * Answers simulated pressure module requests and cuts such requests out of a byte stream.
 * HandleRequest counts and logs a frame, checks it, and passes it to HandleController or
 * HandleDirect, which build a sealed reply from a module's answer. Both hand back the list of
 * faults struck by the request, so that Deliver can apply the ones that damage, delay or split the
 * bytes on their way out. Faults carry counters from one request to the next, so the order and
 * number of requests change later replies. The frame assembler shares no state with the simulator;
 * its caller feeds it bytes and passes each frame it yields to HandleRequest.
 */
#include "sim/Simulator.h"

#include "comm/RSCommTransaction.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kRequestDelimiter = 0x02;
constexpr std::uint8_t kReplyDelimiter = 0x06;
constexpr std::uint8_t kBroadcastAddress = 0xFF;
constexpr std::uint8_t kControllerAddress = 0x00;
constexpr std::uint8_t kForwardCommand = 0xAC;
constexpr std::uint8_t kForwardFunction = 0x03;
// Header bytes before the data: delimiter, address, command, byte count. A whole frame is the
// byte count + 5 bytes (header and check byte).
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kFrameOverhead = 5;
// The wrapped request inside a forwarding request: function 0x03, module address, command.
constexpr std::size_t kWrapSize = 3;

// The size test comes before any indexing, so frame[3] and the last byte exist when they are read.
// The length must match exactly: a byte count of 3 is accepted with 8 bytes, not with 7 or 9.
bool RequestFrameValid(const std::uint8_t* frame, std::size_t size) {
    return frame != nullptr && size >= kFrameOverhead && frame[0] == kRequestDelimiter &&
           size == std::size_t{frame[3]} + kFrameOverhead &&
           TRSCommTransaction::CheckByte(frame, size - 1) == frame[size - 1];
}

// Closes a reply frame with its check byte.
void Seal(std::vector<std::uint8_t>& frame) {
    // The check byte covers everything already in the frame, so this has to be the last append; a
    // byte changed afterwards needs the check byte computed again.
    frame.push_back(TRSCommTransaction::CheckByte(frame.data(), frame.size()));
}

// The controller answering on its own: status byte 1 only.
std::vector<std::uint8_t> ControllerShortReply(std::uint8_t command, std::uint8_t status) {
    std::vector<std::uint8_t> frame{kReplyDelimiter, kControllerAddress, command, 2, status, 0};
    Seal(frame);
    return frame;
}

// Gives the first fault of that kind in scenario order. Only a fault addressed to 0 counts as
// controller level; one with the wildcard address -1 is module level. The pointer refers into
// faults and lasts as long as that vector is unchanged.
const TSimFault* FindKind(const std::vector<TSimFault>& faults, TSimFaultKind kind,
                          bool controllerLevel) {
    for (const TSimFault& fault : faults) {
        if (fault.Kind == kind && (fault.Address == kControllerAddress) == controllerLevel) {
            return &fault;
        }
    }
    return nullptr;
}

// A negative ReplyAddress means the next address up: 5 becomes 6, and 0xFF wraps to 0.
std::uint8_t OtherAddress(const TSimFault& fault, std::uint8_t address) {
    return fault.ReplyAddress >= 0 ? static_cast<std::uint8_t>(fault.ReplyAddress)
                                   : static_cast<std::uint8_t>(address + 1);
}

} // namespace

TSimulator::TSimulator(const TSimScenario& scenario) : FScenario(scenario) {
    for (const TSimModuleSpec& moduleSpec : FScenario.Modules) {
        FLineModules.push_back(std::make_unique<TSimModule>(moduleSpec));
    }
    // Without a controller this list stays empty, and HandleRequest then treats address 0 as an
    // ordinary line address.
    if (FScenario.Controller.Present) {
        for (const TSimModuleSpec& moduleSpec : FScenario.Controller.Modules) {
            FControllerModules.push_back(std::make_unique<TSimModule>(moduleSpec));
        }
    }
    for (const TSimFault& fault : FScenario.Faults) {
        FFaults.push_back({fault, 0, 0});
    }
}

int TSimulator::ApplyPressure(double kPa, std::int64_t nowMs) {
    int taken = 0;
    for (const auto* modules : {&FLineModules, &FControllerModules}) {
        for (const auto& module : *modules) {
            if (module->ApplyPressure(kPa, nowMs)) {
                ++taken;
            }
        }
    }
    return taken;
}

// The first module with the address wins, so of two sharing one only the earlier answers, while a
// broadcast reaches both.
TSimModule* TSimulator::LineModule(std::uint8_t address) {
    for (const auto& module : FLineModules) {
        if (module->Address() == address) {
            return module.get();
        }
    }
    return nullptr;
}

TSimModule* TSimulator::ControllerModule(std::uint8_t address) {
    for (const auto& module : FControllerModules) {
        if (module->Address() == address) {
            return module.get();
        }
    }
    return nullptr;
}

void TSimulator::Log(TSimDirection direction, const std::vector<std::uint8_t>& bytes) const {
    // The log is optional, and calling an empty std::function would throw.
    if (FLog) {
        FLog(direction, bytes);
    }
}

// A fault strikes once After matching requests have passed, and then at most Times times; a
// negative Times sets no limit. With After 2 and Times 1, requests 1 and 2 pass, the third is
// struck and the fourth passes again. Address and Command of -1 match anything. Call this once per
// request, because each call advances the counters.
std::vector<TSimFault> TSimulator::StrikeFaults(int address, int command, bool controllerLevel) {
    std::vector<TSimFault> struck;
    for (TFaultState& state : FFaults) {
        const TSimFault& fault = state.Fault;
        const bool addressMatches = fault.Address == -1 || fault.Address == address ||
                                    (controllerLevel && fault.Address == kControllerAddress);
        if (!addressMatches || (fault.Command != -1 && fault.Command != command)) {
            continue;
        }
        ++state.Seen;
        if (state.Seen <= fault.After || (fault.Times >= 0 && state.Hits >= fault.Times)) {
            continue;
        }
        ++state.Hits;
        struck.push_back(fault);
    }
    return struck;
}

std::vector<TSimChunk> TSimulator::HandleRequest(const std::uint8_t* frame, std::size_t size,
                                                 std::int64_t nowMs) {
    // Counting comes before any check, so malformed and lost requests also move the line towards
    // its port loss. With PortLostAfterFrames 3, requests 1 to 3 are handled and the fourth finds
    // the port gone.
    ++FRequests;
    if (frame != nullptr) {
        Log(TSimDirection::Request, std::vector<std::uint8_t>(frame, frame + size));
    }
    if (!FPortLost && FScenario.PortLostAfterFrames >= 0 &&
        FRequests > static_cast<std::size_t>(FScenario.PortLostAfterFrames)) {
        FPortLost = true;
    }
    if (FPortLost || !RequestFrameValid(frame, size)) {
        return {};
    }
    std::vector<TSimFault> faults;
    std::vector<std::uint8_t> reply = frame[1] == kControllerAddress && FScenario.Controller.Present
                                          ? HandleController(frame, size, nowMs, faults)
                                          : HandleDirect(frame, size, nowMs, faults);
    // Silence ends here because Deliver reads the last byte of the reply, which an empty one does
    // not have.
    if (reply.empty()) {
        return {};
    }
    return Deliver(std::move(reply), faults);
}

std::vector<std::uint8_t> TSimulator::HandleDirect(const std::uint8_t* frame, std::size_t size,
                                                   std::int64_t nowMs,
                                                   std::vector<TSimFault>& faults) {
    const std::uint8_t address = frame[1];
    const std::uint8_t command = frame[2];
    const std::uint8_t* data = frame + kHeaderSize;
    const std::size_t dataSize = size - kFrameOverhead;
    // A broadcast returns before StrikeFaults, so it neither triggers faults nor counts towards
    // their limits. The same holds below for an address without a module.
    if (address == kBroadcastAddress) {
        for (const auto& module : FLineModules) {
            module->Execute(command, data, dataSize, nowMs);
        }
        return {};
    }
    TSimModule* module = LineModule(address);
    if (module == nullptr) {
        return {};
    }
    faults = StrikeFaults(address, command, false);
    // Silence is decided before Execute, so the module does not carry out the command either.
    if (FindKind(faults, TSimFaultKind::Silence, false) != nullptr) {
        return {};
    }
    TSimReply answer;
    // A refusal takes the place of Execute: the command has no effect, yet the reply shows the
    // module's own device status beside the fault's code.
    if (const TSimFault* refuse = FindKind(faults, TSimFaultKind::Refuse, false)) {
        answer.DeviceStatus = module->DeviceStatus();
        answer.ResponseCode = refuse->Code;
    } else {
        answer = module->Execute(command, data, dataSize, nowMs);
    }
    if (answer.Silent) {
        return {};
    }
    std::uint8_t replyAddress = address;
    if (const TSimFault* wrong = FindKind(faults, TSimFaultKind::WrongAddress, false)) {
        replyAddress = OtherAddress(*wrong, address);
    }
    // The byte count includes the two status bytes: 4 data bytes give a count of 6 and a frame of
    // 11 bytes.
    std::vector<std::uint8_t> reply{kReplyDelimiter,
                                    replyAddress,
                                    command,
                                    static_cast<std::uint8_t>(answer.Data.size() + 2),
                                    answer.DeviceStatus,
                                    answer.ResponseCode};
    reply.insert(reply.end(), answer.Data.begin(), answer.Data.end());
    Seal(reply);
    return reply;
}

std::vector<std::uint8_t> TSimulator::HandleController(const std::uint8_t* frame, std::size_t size,
                                                       std::int64_t nowMs,
                                                       std::vector<TSimFault>& faults) {
    const std::uint8_t byteCount = frame[3];
    // The byte count is tested before the function byte is read, since a shorter request may have
    // no such byte.
    const bool wrapped = frame[2] == kForwardCommand && byteCount >= kWrapSize &&
                         frame[kHeaderSize] == kForwardFunction;
    const int moduleAddress = wrapped ? frame[kHeaderSize + 1] : -1;
    const std::uint8_t moduleCommand = wrapped ? frame[kHeaderSize + 2] : frame[2];
    // One call strikes controller and module faults together, so the request counts once for each;
    // FindKind separates the levels afterwards. An unwrapped request passes -1, which matches
    // controller and wildcard faults but none tied to a module address.
    faults = StrikeFaults(moduleAddress, moduleCommand, true);

    std::vector<std::uint8_t> reply;
    const TSimFault* refuse = FindKind(faults, TSimFaultKind::Refuse, true);
    // The order of these branches is the precedence: silence beats the scenario's standing fault
    // code, which beats a refusal, which beats complaints about the request. None of them reaches
    // a module.
    if (FindKind(faults, TSimFaultKind::Silence, true) != nullptr) {
        return {};
    } else if (FScenario.Controller.FaultCode != 0) {
        reply = ControllerShortReply(frame[2], FScenario.Controller.FaultCode);
    } else if (refuse != nullptr) {
        reply = ControllerShortReply(frame[2], refuse->Code);
    } else if (frame[2] != kForwardCommand) {
        reply = ControllerShortReply(frame[2], SimControllerBadCommand);
    } else if (byteCount < kWrapSize) {
        reply = ControllerShortReply(frame[2], SimControllerTooFewData);
    } else if (!wrapped) {
        reply = ControllerShortReply(frame[2], SimControllerBadCommand);
    } else {
        const auto address = static_cast<std::uint8_t>(moduleAddress);
        const std::uint8_t* data = frame + kHeaderSize + kWrapSize;
        // Takes off the 5 frame bytes and the 3 wrapping bytes: a 12-byte request leaves 4 data
        // bytes for the module.
        const std::size_t dataSize = size - kFrameOverhead - kWrapSize;
        TSimReply answer;
        bool answered = true;
        // answer keeps its default status bytes here and answered stays true, so a broadcast gets
        // the full echo rather than the no-answer status.
        if (address == kBroadcastAddress) {
            // Nobody answers a broadcast; the controller still confirms the forwarding.
            for (const auto& module : FControllerModules) {
                module->Execute(moduleCommand, data, dataSize, nowMs);
            }
        } else if (TSimModule* module = ControllerModule(address);
                   module == nullptr ||
                   FindKind(faults, TSimFaultKind::Silence, false) != nullptr) {
            answered = false;
        } else if (const TSimFault* moduleRefuse = FindKind(faults, TSimFaultKind::Refuse, false)) {
            answer.DeviceStatus = module->DeviceStatus();
            answer.ResponseCode = moduleRefuse->Code;
        } else {
            answer = module->Execute(moduleCommand, data, dataSize, nowMs);
            answered = !answer.Silent;
        }
        if (!answered) {
            reply = ControllerShortReply(frame[2], SimControllerNoAnswer);
        } else {
            std::uint8_t echoedAddress = address;
            if (const TSimFault* wrong = FindKind(faults, TSimFaultKind::WrongAddress, false)) {
                echoedAddress = OtherAddress(*wrong, address);
            }
            const std::size_t n = dataSize;
            const std::size_t m = answer.Data.size() + 2;
            // The 6 covers two controller status bytes, function, address, command and the
            // module's own byte count. With n = 4 and two answer bytes, m is 4, the byte count 14
            // and the whole frame 19 bytes.
            reply = {kReplyDelimiter,
                     kControllerAddress,
                     kForwardCommand,
                     static_cast<std::uint8_t>(n + m + 6),
                     0,
                     0,
                     kForwardFunction,
                     echoedAddress,
                     moduleCommand};
            reply.insert(reply.end(), data, data + n);
            reply.push_back(static_cast<std::uint8_t>(m));
            reply.push_back(answer.DeviceStatus);
            reply.push_back(answer.ResponseCode);
            reply.insert(reply.end(), answer.Data.begin(), answer.Data.end());
            Seal(reply);
        }
    }
    // This changes the outer address of a reply already sealed, short replies included, so the
    // check byte is computed again over all but the last byte. A module-level fault of this kind
    // alters the echoed address instead.
    if (const TSimFault* wrong = FindKind(faults, TSimFaultKind::WrongAddress, true)) {
        reply[1] = OtherAddress(*wrong, kControllerAddress);
        reply.back() = TRSCommTransaction::CheckByte(reply.data(), reply.size() - 1);
    }
    return reply;
}

// Applies the transport faults of both levels alike; the kinds that fall to default were dealt
// with while the reply was built. Delays add up, garbage is joined in scenario order, and the
// first split fault wins. Nothing waits here: pauses are handed on in the chunks.
std::vector<TSimChunk> TSimulator::Deliver(std::vector<std::uint8_t> reply,
                                           const std::vector<TSimFault>& faults) {
    std::vector<std::uint8_t> garbage;
    int delay = 0;
    bool badCheckByte = false;
    const TSimFault* split = nullptr;
    for (const TSimFault& fault : faults) {
        switch (fault.Kind) {
        case TSimFaultKind::BadCheckByte:
            badCheckByte = true; // two such faults must not cancel out
            break;
        case TSimFaultKind::GarbagePrefix:
            garbage.insert(garbage.end(), fault.Garbage.begin(), fault.Garbage.end());
            break;
        case TSimFaultKind::Delay:
            delay += fault.PauseMs;
            break;
        case TSimFaultKind::SplitReply:
            split = split == nullptr ? &fault : split;
            break;
        default:
            break;
        }
    }
    if (badCheckByte) {
        // Inverting every bit guarantees a value different from the correct one.
        reply.back() ^= 0xFF;
    }
    std::vector<TSimChunk> chunks;
    TSimChunk first;
    first.DelayBeforeMs = delay;
    first.Bytes = garbage;
    if (split != nullptr && reply.size() > 1) {
        std::size_t at =
            split->SplitAt > 0 ? static_cast<std::size_t>(split->SplitAt) : reply.size() / 2;
        // Keeps at least one byte in each burst. An 11-byte reply splits 5 and 6 by default, and a
        // SplitAt of 40 becomes 10. The position counts reply bytes only, so garbage before them
        // does not shift it.
        at = std::clamp<std::size_t>(at, 1, reply.size() - 1);
        first.Bytes.insert(first.Bytes.end(), reply.begin(), reply.begin() + at);
        chunks.push_back(std::move(first));
        chunks.push_back(
            {split->PauseMs, std::vector<std::uint8_t>(reply.begin() + at, reply.end())});
    } else {
        first.Bytes.insert(first.Bytes.end(), reply.begin(), reply.end());
        chunks.push_back(std::move(first));
    }
    for (const TSimChunk& chunk : chunks) {
        Log(TSimDirection::Reply, chunk.Bytes);
    }
    return chunks;
}

// ---------------------------------------------------------------------------------------------

void TSimFrameAssembler::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs) {
    if (bytes == nullptr || count == 0) {
        return;
    }
    // The comparison is strict: with a gap of 50, bytes arriving 50 ms later still continue the
    // frame, and at 51 ms the old ones are dropped. This must happen before the new bytes are
    // appended, or they would go too.
    if (FGapMs > 0 && !FBuffer.empty() && nowMs - FLastByteMs > FGapMs) {
        FDropped += FBuffer.size();
        FBuffer.clear();
    }
    FBuffer.insert(FBuffer.end(), bytes, bytes + count);
    FLastByteMs = nowMs;
    Extract();
}

// One Feed can complete several frames, so callers repeat this until it returns false, which
// leaves frame untouched.
bool TSimFrameAssembler::Next(std::vector<std::uint8_t>& frame) {
    if (FReady.empty()) {
        return false;
    }
    frame = std::move(FReady.front());
    FReady.pop_front();
    return true;
}

// Cleared bytes are not added to the dropped count.
void TSimFrameAssembler::Clear() {
    FBuffer.clear();
    FReady.clear();
}

void TSimFrameAssembler::Extract() {
    for (;;) {
        // With no delimiter in the buffer, find returns the end, so all of it is dropped and the
        // size test below returns.
        const auto start = std::find(FBuffer.begin(), FBuffer.end(), kRequestDelimiter);
        FDropped += static_cast<std::size_t>(start - FBuffer.begin());
        FBuffer.erase(FBuffer.begin(), start);
        if (FBuffer.size() < kHeaderSize) {
            return;
        }
        const std::size_t byteCount = FBuffer[3];
        const std::size_t total = byteCount + kFrameOverhead;
        // Waits for the rest only when the byte count is plausible; otherwise a noise byte of 0xFF
        // would hold up the line for 260 bytes.
        if (byteCount <= TSimulator::MaxRequestByteCount && FBuffer.size() < total) {
            return;
        }
        // The size limit is tested first because an oversized frame may not be fully buffered, and
        // its check byte could lie past the end.
        if (byteCount > TSimulator::MaxRequestByteCount ||
            TRSCommTransaction::CheckByte(FBuffer.data(), total - 1) != FBuffer[total - 1]) {
            // Not a frame start after all: look for the next delimiter.
            ++FDropped;
            // Only the delimiter goes, since a real request may begin inside the false one. In 02
            // 02 05 80 00 xor the first 02 reads 0x80 as its byte count and is discarded; the next
            // pass finds the 5-byte frame behind it.
            FBuffer.erase(FBuffer.begin());
            continue;
        }
        const auto end = FBuffer.begin() + static_cast<std::ptrdiff_t>(total);
        FReady.emplace_back(FBuffer.begin(), end);
        FBuffer.erase(FBuffer.begin(), end);
    }
}

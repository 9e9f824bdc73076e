#include "comm/ThroughZkdConnectModuleTransaction.h"

#include <algorithm>

namespace {

constexpr std::uint8_t RequestDelimiter = 0x02;
constexpr std::uint8_t ControllerAddress = 0x00;
constexpr std::uint8_t ForwardCommand = 0xAC; // controller command: pass to a module
// Opens the forwarded part of the request; the controller echoes it in its reply.
constexpr std::uint8_t ForwardMarker = 0x03;
// A frame to this module address is taken by every module and answered by none (the
// controller still answers).
constexpr std::uint8_t NoReplyAddress = 0xFF;

// Request: the forwarded header (marker, module address, module command) follows the byte
// count and counts in it; the module's data come after it and may use the rest of the frame.
constexpr std::size_t ForwardedHeaderSize = 3;
constexpr std::size_t RequestDataStart = 7;
constexpr unsigned RequestDataRoom = 33;

// Reply: controller status bytes, then from byte 6 the echo of request bytes 4 .. 6+n, then
// the module's byte count, status bytes and data (positions below are for n = 0).
constexpr std::size_t ControllerStatusPos = 4;
constexpr std::size_t EchoStart = 6;
constexpr std::size_t RequestEchoedFrom = 4;
constexpr std::size_t ModuleCountPos = 9;
constexpr std::size_t ModuleStatusPos = 10;
constexpr std::size_t ModuleResponsePos = 11;
constexpr std::size_t ModuleDataStart = 12;
constexpr std::size_t MinReplyLength = 7; // a controller fault: header, status bytes, check
constexpr std::uint8_t StatusBytes = 2;   // counted in each byte count

// A controller fault travels as a response code with bit 7 set; a module's own code arrives
// with bit 7 cleared, so the two never mix.
constexpr std::uint8_t ControllerCodeFlag = 0x80;

} // namespace

bool TThroughZkdConnectModuleTransaction::ReplyFrameValid() const {
    if (FReplyLength < MinReplyLength || FReply[0] != ReplyDelimiter || FReply[1] != FRequest[1] ||
        FReply[2] != FRequest[2] || FReply[3] < StatusBytes ||
        FReplyLength != std::uint32_t{FReply[3]} + ReplyOverhead) {
        return false;
    }
    if (ControllerFault()) {
        return true; // nothing was forwarded, so there is no echo and no module reply
    }
    // The controller's count covers its status bytes, the echo of the forwarded request
    // (k = n + 3 bytes), the module's own count byte and the m bytes it counts.
    const int controllerCount = FReply[3];
    const int requestCount = FRequest[3];
    if (controllerCount < requestCount + 5 || !EchoMatches()) {
        return false;
    }
    const int moduleCount = ModuleByteCount();
    return moduleCount >= StatusBytes && controllerCount - requestCount - 3 == moduleCount;
}

bool TThroughZkdConnectModuleTransaction::ReplyHasError() const {
    return ControllerFault() || ReplyByte(ModuleResponsePos + FRequestData) != 0;
}

void TThroughZkdConnectModuleTransaction::PrepareWrite() {
    CopyRequestToWriteBuffer(FRequest, FRequestLength);
}

void TThroughZkdConnectModuleTransaction::TakeReply() {
    CopyReadBufferToReply(FReply, FReplyLength);
}

bool TThroughZkdConnectModuleTransaction::CheckByteValid() const {
    return FReplyLength > 0 && CheckByte(FReply, FReplyLength - 1) == FReply[FReplyLength - 1];
}

std::uint8_t TThroughZkdConnectModuleTransaction::GetResponseCode() const {
    if (ControllerFault()) {
        return static_cast<std::uint8_t>(ReplyByte(ControllerStatusPos) | ControllerCodeFlag);
    }
    return static_cast<std::uint8_t>(ReplyByte(ModuleResponsePos + FRequestData) &
                                     ~ControllerCodeFlag);
}

// A controller that could not forward sends no module reply: whatever follows its status
// bytes is neither a device status nor module data.
std::uint8_t TThroughZkdConnectModuleTransaction::GetDeviceStatus() const {
    return ControllerFault() ? 0 : ReplyByte(ModuleStatusPos + FRequestData);
}

std::uint8_t TThroughZkdConnectModuleTransaction::GetDataLength() const {
    if (ControllerFault()) {
        return 0;
    }
    const std::uint8_t count = ModuleByteCount();
    return count > StatusBytes ? static_cast<std::uint8_t>(count - StatusBytes) : 0;
}

std::uint8_t TThroughZkdConnectModuleTransaction::GetDataByte(unsigned index) const {
    return static_cast<std::uint8_t>(GetData(index, 1));
}

std::uint16_t TThroughZkdConnectModuleTransaction::GetDataWord(unsigned index) const {
    return static_cast<std::uint16_t>(GetData(index, 2));
}

std::uint32_t TThroughZkdConnectModuleTransaction::GetDataDWord(unsigned index) const {
    return GetData(index, 4);
}

float TThroughZkdConnectModuleTransaction::GetDataFloat(unsigned index) const {
    return BitsToFloat(GetData(index, 4));
}

std::string TThroughZkdConnectModuleTransaction::GetDataString(unsigned index,
                                                               unsigned length) const {
    if (!Fits(index, length, GetDataLength())) {
        return {};
    }
    return ReadText(FReply, FReplyLength, ModuleDataStart + FRequestData + index, length);
}

void TThroughZkdConnectModuleTransaction::SetDataByte(unsigned index, std::uint8_t value) {
    SetData(index, value, 1);
}

void TThroughZkdConnectModuleTransaction::SetDataWord(unsigned index, std::uint16_t value) {
    SetData(index, value, 2);
}

void TThroughZkdConnectModuleTransaction::SetDataDWord(unsigned index, std::uint32_t value) {
    SetData(index, value, 4);
}

void TThroughZkdConnectModuleTransaction::SetDataFloat(unsigned index, float value) {
    SetData(index, FloatToBits(value), 4);
}

void TThroughZkdConnectModuleTransaction::BuildRequest(std::uint8_t address, bool noReply,
                                                       std::uint8_t command, unsigned dataLength) {
    const unsigned n = std::min(dataLength, MaxRequestData);
    FRequest[0] = RequestDelimiter;
    FRequest[1] = ControllerAddress;
    FRequest[2] = ForwardCommand;
    FRequest[3] = static_cast<std::uint8_t>(n + ForwardedHeaderSize);
    FRequest[4] = ForwardMarker;
    FRequest[5] = noReply ? NoReplyAddress : address;
    FRequest[6] = command;
    FRequest[RequestDataStart + n] = CheckByte(FRequest, RequestDataStart + n);
    FRequestLength = static_cast<std::uint32_t>(RequestDataStart + n + 1);
    FRequestData = n;
    // The controller answers even when the module is told not to, and that answer must be
    // read off the line before the next request.
    FNoReply = false;
}

bool TThroughZkdConnectModuleTransaction::ControllerFault() const {
    return ReplyByte(ControllerStatusPos) != 0;
}

// The reply must repeat the forwarded request from its marker to its last data byte, so that
// an answer of another module or to another command is never taken for this one.
bool TThroughZkdConnectModuleTransaction::EchoMatches() const {
    const std::size_t echoed = ForwardedHeaderSize + FRequestData;
    if (EchoStart + echoed > FReplyLength) {
        return false;
    }
    return std::equal(FReply + EchoStart, FReply + EchoStart + echoed,
                      FRequest + RequestEchoedFrom);
}

std::uint8_t TThroughZkdConnectModuleTransaction::ModuleByteCount() const {
    return ReplyByte(ModuleCountPos + FRequestData);
}

void TThroughZkdConnectModuleTransaction::SetData(unsigned index, std::uint32_t value,
                                                  unsigned count) {
    if (Fits(index, count, RequestDataRoom)) {
        WriteBigEndian(FRequest, RequestDataStart + index, value, count);
    }
}

// Bounded by the module's data length: the positions depend on the echo, and a fixed bound
// would reach into the check byte or past the frame.
std::uint32_t TThroughZkdConnectModuleTransaction::GetData(unsigned index, unsigned count) const {
    if (!Fits(index, count, GetDataLength())) {
        return 0;
    }
    return ReadBigEndian(FReply, FReplyLength, ModuleDataStart + FRequestData + index, count);
}

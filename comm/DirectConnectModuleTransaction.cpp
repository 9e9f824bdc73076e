#include "comm/DirectConnectModuleTransaction.h"

#include <algorithm>

namespace {

constexpr std::uint8_t RequestDelimiter = 0x02;
// A frame to this address is taken by every module and answered by none.
constexpr std::uint8_t NoReplyAddress = 0xFF;

// Request: data start after delimiter, address, command and byte count; the setters may use
// the rest of the 40-byte frame (the check byte later takes the place after the data).
constexpr std::size_t RequestDataStart = 4;
constexpr unsigned RequestDataRoom = 36;

// Reply: data start after the header and the two status bytes; the getters are bounded by the
// frame, not by the byte count, and the commands compare GetDataLength first.
constexpr std::size_t DeviceStatusPos = 4;
constexpr std::size_t ResponseCodePos = 5;
constexpr std::size_t ReplyDataStart = 6;
constexpr unsigned ReplyDataRoom = 34;
constexpr std::size_t MinReplyLength = 7; // header, two status bytes, check byte
constexpr std::uint8_t StatusBytes = 2;   // counted in the byte count

} // namespace

bool TDirectConnectModuleTransaction::ReplyFrameValid() const {
    return FReplyLength >= MinReplyLength && FReply[0] == ReplyDelimiter &&
           FReply[1] == FRequest[1] && FReply[2] == FRequest[2] && FReply[3] >= StatusBytes &&
           FReplyLength == std::uint32_t{FReply[3]} + ReplyOverhead;
}

bool TDirectConnectModuleTransaction::ReplyHasError() const {
    return GetResponseCode() != 0;
}

void TDirectConnectModuleTransaction::PrepareWrite() {
    CopyRequestToWriteBuffer(FRequest, FRequestLength);
}

void TDirectConnectModuleTransaction::TakeReply() {
    CopyReadBufferToReply(FReply, FReplyLength);
}

bool TDirectConnectModuleTransaction::CheckByteValid() const {
    return FReplyLength > 0 && CheckByte(FReply, FReplyLength - 1) == FReply[FReplyLength - 1];
}

// The first status byte is the device status, the second the response code (not the HART
// reading of communication errors in the first).
std::uint8_t TDirectConnectModuleTransaction::GetResponseCode() const {
    return ReplyByte(ResponseCodePos);
}

std::uint8_t TDirectConnectModuleTransaction::GetDeviceStatus() const {
    return ReplyByte(DeviceStatusPos);
}

std::uint8_t TDirectConnectModuleTransaction::GetDataLength() const {
    const std::uint8_t count = ReplyByte(3);
    return count > StatusBytes ? static_cast<std::uint8_t>(count - StatusBytes) : 0;
}

std::uint8_t TDirectConnectModuleTransaction::GetDataByte(unsigned index) const {
    return static_cast<std::uint8_t>(GetData(index, 1));
}

std::uint16_t TDirectConnectModuleTransaction::GetDataWord(unsigned index) const {
    return static_cast<std::uint16_t>(GetData(index, 2));
}

std::uint32_t TDirectConnectModuleTransaction::GetDataDWord(unsigned index) const {
    return GetData(index, 4);
}

float TDirectConnectModuleTransaction::GetDataFloat(unsigned index) const {
    return BitsToFloat(GetData(index, 4));
}

std::string TDirectConnectModuleTransaction::GetDataString(unsigned index, unsigned length) const {
    if (!Fits(index, length, ReplyDataRoom)) {
        return {};
    }
    return ReadText(FReply, FReplyLength, ReplyDataStart + index, length);
}

void TDirectConnectModuleTransaction::SetDataByte(unsigned index, std::uint8_t value) {
    SetData(index, value, 1);
}

void TDirectConnectModuleTransaction::SetDataWord(unsigned index, std::uint16_t value) {
    SetData(index, value, 2);
}

void TDirectConnectModuleTransaction::SetDataDWord(unsigned index, std::uint32_t value) {
    SetData(index, value, 4);
}

void TDirectConnectModuleTransaction::SetDataFloat(unsigned index, float value) {
    SetData(index, FloatToBits(value), 4);
}

void TDirectConnectModuleTransaction::BuildRequest(std::uint8_t address, bool noReply,
                                                   std::uint8_t command, unsigned dataLength) {
    const unsigned n = std::min(dataLength, MaxRequestData);
    FRequest[0] = RequestDelimiter;
    FRequest[1] = noReply ? NoReplyAddress : address;
    FRequest[2] = command;
    FRequest[3] = static_cast<std::uint8_t>(n); // data bytes only, no status bytes in a request
    FRequest[RequestDataStart + n] = CheckByte(FRequest, RequestDataStart + n);
    FRequestLength = static_cast<std::uint32_t>(RequestDataStart + n + 1);
    FNoReply = noReply;
}

void TDirectConnectModuleTransaction::SetData(unsigned index, std::uint32_t value, unsigned count) {
    if (Fits(index, count, RequestDataRoom)) {
        WriteBigEndian(FRequest, RequestDataStart + index, value, count);
    }
}

std::uint32_t TDirectConnectModuleTransaction::GetData(unsigned index, unsigned count) const {
    if (!Fits(index, count, ReplyDataRoom)) {
        return 0;
    }
    return ReadBigEndian(FReply, FReplyLength, ReplyDataStart + index, count);
}

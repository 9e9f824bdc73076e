#pragma once

#include "comm/RSCommTransaction.h"

#include <cstdint>
#include <string>

// The framing for a module reached through the pressure controller. The PC speaks only to the
// controller (address 0) with its command 0xAC, whose data are the module's request without
// delimiter and check byte; the controller forwards it and answers with a frame that echoes
// the forwarded request and then carries the module's reply.
//
// Request (n request data bytes of the module command, at most 32):
//   02, 00, AC, k = n + 3, 03, module address (FF: no answer wanted), module command,
//   n data bytes, check byte.
// Reply (m = the module's byte count, module data bytes + 2):
//   06, 00, AC, n + m + 6, controller status 1, controller status 2,
//   03, module address, module command, the n request data bytes (echo),
//   m, module device status, module response code, m - 2 module data bytes, check byte.
// A controller that could not forward (controller status 1 not 0) answers with its header and
// status bytes alone. Check byte: XOR of every byte before it. Values are big-endian.
class TThroughZkdConnectModuleTransaction : public TRSCommTransaction {
public:
    // Data bytes a request can carry: 40 bytes less the controller header (4), the forwarded
    // header (3) and the check byte.
    static constexpr unsigned MaxRequestData = 32;

    bool ReplyFrameValid() const override;
    bool ReplyHasError() const override;
    void PrepareWrite() override;
    void TakeReply() override;
    bool CheckByteValid() const override;
    std::uint8_t GetResponseCode() const override;
    std::uint8_t GetDeviceStatus() const override;
    std::uint8_t GetDataLength() const override;
    std::uint8_t GetDataByte(unsigned index) const override;
    std::uint16_t GetDataWord(unsigned index) const override;
    std::uint32_t GetDataDWord(unsigned index) const override;
    float GetDataFloat(unsigned index) const override;
    std::string GetDataString(unsigned index, unsigned length) const override;
    void SetDataByte(unsigned index, std::uint8_t value) override;
    void SetDataWord(unsigned index, std::uint16_t value) override;
    void SetDataDWord(unsigned index, std::uint32_t value) override;
    void SetDataFloat(unsigned index, float value) override;
    void BuildRequest(std::uint8_t address, bool noReply, std::uint8_t command,
                      unsigned dataLength) override;

    // The frames as they stand, for traces and tests.
    const std::uint8_t* RequestFrame() const { return FRequest; }
    std::uint32_t RequestLength() const { return FRequestLength; }
    const std::uint8_t* ReplyFrame() const { return FReply; }
    std::uint32_t ReplyLength() const { return FReplyLength; }

private:
    bool ControllerFault() const;
    bool EchoMatches() const;
    std::uint8_t ModuleByteCount() const;
    void SetData(unsigned index, std::uint32_t value, unsigned count);
    std::uint32_t GetData(unsigned index, unsigned count) const;
    std::uint8_t ReplyByte(std::size_t pos) const { return pos < FReplyLength ? FReply[pos] : 0; }

    std::uint8_t FRequest[FrameSize] = {};
    std::uint32_t FRequestLength = 0;
    unsigned FRequestData = 0; // n of the last request; positions in the reply depend on it
    std::uint8_t FReply[FrameSize] = {};
    std::uint32_t FReplyLength = 0;
};

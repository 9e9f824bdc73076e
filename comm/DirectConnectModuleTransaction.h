#pragma once

#include "comm/RSCommTransaction.h"

#include <cstdint>
#include <string>

// The framing for a module wired directly to the PC: a HART short frame without preambles.
//
// Request: 02, address (FF when no answer is wanted), command, byte count n (data bytes only,
// at most 35 so that the frame fits its 40 bytes), n data bytes, check byte.
// Reply:   06, address, command, byte count m, device status, response code, m - 2 data
// bytes, check byte. The byte count includes the two status bytes. The check byte is the XOR
// of every byte before it. Multi-byte values are big-endian.
class TDirectConnectModuleTransaction : public TRSCommTransaction {
public:
    // Data bytes a request can carry: 40 bytes less delimiter, address, command, count and
    // check byte.
    static constexpr unsigned MaxRequestData = 35;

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
    void SetData(unsigned index, std::uint32_t value, unsigned count);
    std::uint32_t GetData(unsigned index, unsigned count) const;
    std::uint8_t ReplyByte(std::size_t pos) const { return pos < FReplyLength ? FReply[pos] : 0; }

    std::uint8_t FRequest[FrameSize] = {};
    std::uint32_t FRequestLength = 0;
    std::uint8_t FReply[FrameSize] = {};
    std::uint32_t FReplyLength = 0;
};

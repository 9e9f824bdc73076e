#pragma once

#include "comm/BytePort.h"
#include "comm/TransactionResult.h"

#include <cstdint>
#include <functional>
#include <string>

// One request/response exchange with a module. The base owns the raw buffers, runs the
// write/read loop on the worker thread and carries the two callbacks back to the UI thread;
// a framing subclass supplies the eighteen operations that lay out the request and judge and
// decode the reply. A framing never knows a command's payload, a command never touches a frame
// byte.
class TRSCommTransaction {
public:
    static constexpr std::size_t BufferSize = 100;

    // The command's answer handler; gets the finished transaction.
    using CompletionCallback = std::function<void(TRSCommTransaction&)>;
    // The process's continuation; an empty function counts as unset.
    using UserCallback = std::function<void()>;

    TRSCommTransaction() = default;
    virtual ~TRSCommTransaction() = default;
    TRSCommTransaction(const TRSCommTransaction&) = delete;
    TRSCommTransaction& operator=(const TRSCommTransaction&) = delete;

    // --- framing operations, in the order every framing implements them ---
    virtual bool ReplyFrameValid() const = 0;
    virtual bool ReplyHasError() const = 0;
    virtual void PrepareWrite() = 0;
    virtual void TakeReply() = 0;
    virtual bool CheckByteValid() const = 0;
    virtual std::uint8_t GetResponseCode() const = 0;
    virtual std::uint8_t GetDeviceStatus() const = 0;
    virtual std::uint8_t GetDataLength() const = 0;
    virtual std::uint8_t GetDataByte(unsigned index) const = 0;
    virtual std::uint16_t GetDataWord(unsigned index) const = 0;
    virtual std::uint32_t GetDataDWord(unsigned index) const = 0;
    virtual float GetDataFloat(unsigned index) const = 0;
    // Raw bytes of the reply, ending early at a zero byte; no code page conversion.
    virtual std::string GetDataString(unsigned index, unsigned length) const = 0;
    virtual void SetDataByte(unsigned index, std::uint8_t value) = 0;
    virtual void SetDataWord(unsigned index, std::uint16_t value) = 0;
    virtual void SetDataDWord(unsigned index, std::uint32_t value) = 0;
    virtual void SetDataFloat(unsigned index, float value) = 0;
    virtual void BuildRequest(std::uint8_t address, bool noReply, std::uint8_t command,
                              unsigned dataLength) = 0;

    // --- worker thread ---
    // Runs the exchange on an open line and records the result. Never throws.
    void RunExchange(IBytePort& port);

    // --- UI thread ---
    void SetCallbacks(CompletionCallback completion, UserCallback user);
    void DispatchCompletion();
    void CallUserCallback();

    TTransactionResult Result() const { return FResult; }
    bool NoReply() const { return FNoReply; }
    int Attempts() const { return FAttempts; }
    std::uint32_t PostWriteDelay() const { return FPostWriteDelay; }

    // What went over the line in the last exchange, for traces and tests.
    const std::uint8_t* WriteBuffer() const { return FWriteBuffer; }
    std::uint32_t WriteLength() const { return FWriteLength; }
    const std::uint8_t* ReadBuffer() const { return FReadBuffer; }
    std::uint32_t BytesRead() const { return FBytesRead; }

    // XOR of count bytes starting from 0: the check byte of both framings.
    static std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t count);

protected:
    std::uint8_t FWriteBuffer[BufferSize] = {};
    std::uint8_t FReadBuffer[BufferSize] = {};
    std::uint32_t FWriteLength = 0;
    std::uint32_t FBytesRead = 0;
    bool FNoReply = false;
    std::uint32_t FPostWriteDelay = 0;
    int FAttempts = 1;
    TTransactionResult FResult = trOk;

private:
    // Reads one reply into the read buffer (see the .cpp for the rules that end a read).
    // Returns false on a port failure.
    bool ReadReply(IBytePort& port);

    CompletionCallback FCompletion;
    UserCallback FUser;
};

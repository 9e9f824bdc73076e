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
    // Both framings keep one request and one reply of at most this many bytes; a reply frame
    // never fills the read buffer, so a longer read can only be noise or a foreign frame.
    static constexpr std::size_t FrameSize = 40;

    // Reply delimiter and the header both framings share: delimiter, address, command, byte
    // count. The byte count counts what follows it up to, not including, the check byte, so a
    // whole reply is byte count + 5 bytes (header 4, check byte 1).
    static constexpr std::uint8_t ReplyDelimiter = 0x06;
    static constexpr std::size_t ReplyHeaderSize = 4;
    static constexpr std::size_t ReplyOverhead = 5;

    // True when count bytes starting at index lie below limit. Written so that an index near
    // the top of the unsigned range cannot wrap around and pass.
    static bool Fits(unsigned index, unsigned count, unsigned limit) {
        return count <= limit && index <= limit - count;
    }
    // The count (1..4) bytes at pos of a frame holding length bytes, most significant first, as
    // the line carries them; 0 unless all of them are there.
    static std::uint32_t ReadBigEndian(const std::uint8_t* frame, std::size_t length,
                                       std::size_t pos, unsigned count);
    // Writes the low count (1..4) bytes of value at pos, most significant first. The caller has
    // checked that they fit the frame.
    static void WriteBigEndian(std::uint8_t* frame, std::size_t pos, std::uint32_t value,
                               unsigned count);
    // At most count bytes from pos of a frame holding length bytes, ending early at a zero byte
    // or at the end of the frame.
    static std::string ReadText(const std::uint8_t* frame, std::size_t length, std::size_t pos,
                                unsigned count);
    // A float travels as its IEEE-754 single-precision bit pattern.
    static std::uint32_t FloatToBits(float value);
    static float BitsToFloat(std::uint32_t bits);

    // The shared halves of PrepareWrite and TakeReply: the request frame goes out whole, of the
    // received bytes only the first FrameSize are kept.
    void CopyRequestToWriteBuffer(const std::uint8_t* request, std::uint32_t requestLength);
    void CopyReadBufferToReply(std::uint8_t* reply, std::uint32_t& replyLength) const;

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

    // How far the bytes received so far are from a complete reply frame, judged on the header
    // alone (a delimiter with the rest of the header missing counts as more bytes due); the one
    // place that decides whether a pause may end a read.
    enum class TReplyProgress { NotAFrameStart, MoreBytesDue, FrameComplete };
    static TReplyProgress JudgeReplyProgress(const std::uint8_t* bytes, std::size_t count);

    CompletionCallback FCompletion;
    UserCallback FUser;
};

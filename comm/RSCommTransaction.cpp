#include "comm/RSCommTransaction.h"

#include "props/GeneralError.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

void TRSCommTransaction::RunExchange(IBytePort& port) {
    PrepareWrite();
    FBytesRead = 0;
    FResult = trOk;

    // A missing, noisy or foreign answer may be asked again; a port fault, a write fault and a
    // reply that the module itself marks as an error may not.
    const int attempts = std::max(FAttempts, 1);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // A late reply to an earlier request must not pass for the answer to this one.
        if (!port.PurgeInput()) {
            FResult = trPortError;
            return;
        }
        const std::uint32_t length = std::min<std::uint32_t>(FWriteLength, BufferSize);
        const std::int64_t written = port.Write(FWriteBuffer, length);
        if (written < 0 || static_cast<std::uint64_t>(written) < length) {
            FResult = trWriteError;
            return;
        }
        if (FNoReply) {
            if (FPostWriteDelay != 0) {
                port.SleepMs(static_cast<int>(std::min<std::uint32_t>(FPostWriteDelay, INT_MAX)));
            }
            FResult = trOk;
            return;
        }
        if (!ReadReply(port)) {
            FResult = trPortError;
            return;
        }
        if (FBytesRead == 0) {
            FResult = trNoReply;
            continue;
        }
        TakeReply();
        if (!ReplyFrameValid()) {
            FResult = trBadFrame;
            continue;
        }
        if (!CheckByteValid()) {
            FResult = trBadCheckByte;
            continue;
        }
        if (ReplyHasError()) {
            FResult = trDeviceError;
            return;
        }
        // Whatever followed the reply is noise; the next exchange starts on a quiet line. A
        // failure here does not undo the valid reply already in hand, and the next exchange's
        // own purge reports a port that has gone bad.
        port.PurgeAll();
        FResult = trOk;
        return;
    }
}

// The module answers as soon as it has the request and sends its reply without pauses; the
// line then falls silent. The end of a reply is therefore found from the pause after it, as the
// serial time-outs of the line define: the first byte is awaited up to the total time-out,
// measured from the start of the read; after that the read ends at the first gap longer than
// the interval time-out, at a full buffer, or at the total time-out.
//
// A USB serial adapter does not pass bytes on as they arrive but in bursts (an FTDI chip holds
// them up to its 16 ms latency timer), so a pause can fall inside one reply, far above the 2 ms
// gap of a directly wired module, and it falls anywhere, within the four header bytes too
// (about one reply in ten at 19200 bit/s). Hence: while the bytes so far are a reply delimiter
// followed by an incomplete header, or a header whose byte count announces more bytes, a gap
// does not end the read (the total time-out still does); once the announced bytes are all
// there the read ends at once, without waiting for the pause. Bytes that do not start with the
// delimiter are noise and end at the first gap as before.
bool TRSCommTransaction::ReadReply(IBytePort& port) {
    FBytesRead = 0;
    const std::int64_t start = port.NowMs();
    const std::int64_t deadline = start + std::max(port.TotalTimeoutMs(BufferSize), 0);
    const std::int64_t interval = std::max(port.IntervalTimeoutMs(), 0);
    std::int64_t lastByteAt = start;

    while (FBytesRead < BufferSize) {
        const TReplyProgress progress = JudgeReplyProgress(FReadBuffer, FBytesRead);
        if (progress == TReplyProgress::FrameComplete) {
            break;
        }
        std::int64_t waitUntil = deadline;
        if (FBytesRead > 0 && progress == TReplyProgress::NotAFrameStart) {
            waitUntil = std::min(deadline, lastByteAt + interval);
        }
        const std::int64_t now = port.NowMs();
        if (now >= waitUntil) {
            break;
        }
        const std::size_t room = BufferSize - FBytesRead;
        const std::int64_t got =
            port.ReadSome(FReadBuffer + FBytesRead, room, static_cast<int>(waitUntil - now));
        if (got < 0) {
            return false;
        }
        if (got > 0) {
            // A port that claims more than it was given room for is not believed.
            FBytesRead += static_cast<std::uint32_t>(std::min<std::uint64_t>(got, room));
            lastByteAt = port.NowMs();
        }
    }
    return true;
}

TRSCommTransaction::TReplyProgress TRSCommTransaction::JudgeReplyProgress(const std::uint8_t* bytes,
                                                                          std::size_t count) {
    if (count == 0 || bytes[0] != ReplyDelimiter) {
        return TReplyProgress::NotAFrameStart;
    }
    // The byte count is still on its way: the delimiter alone says a reply has begun.
    if (count < ReplyHeaderSize) {
        return TReplyProgress::MoreBytesDue;
    }
    const std::size_t announced = std::size_t{bytes[3]} + ReplyOverhead;
    // A byte count beyond the largest frame cannot belong to a reply of ours: such bytes are
    // left to the pause like any other noise instead of holding the line to the total time-out.
    if (announced > FrameSize) {
        return TReplyProgress::NotAFrameStart;
    }
    return count < announced ? TReplyProgress::MoreBytesDue : TReplyProgress::FrameComplete;
}

void TRSCommTransaction::SetCallbacks(CompletionCallback completion, UserCallback user) {
    if (!completion) {
        throw EGeneralError(
            "Не инициализирован указатель на устанавливаемую callback-функцию транзакции.");
    }
    FCompletion = std::move(completion);
    if (!user) {
        throw EGeneralError("Не инициализирован указатель на устанавливаемую пользовательскую "
                            "callback-функцию команды.");
    }
    FUser = std::move(user);
}

// Both callbacks run from a copy: the chain completion → command → process usually starts the
// next command, whose SetCallbacks replaces the stored closures while the old ones still run.
void TRSCommTransaction::DispatchCompletion() {
    if (!FCompletion) {
        throw EGeneralError("Не инициализирована callback-функция транзакции.");
    }
    const CompletionCallback completion = FCompletion;
    completion(*this);
}

void TRSCommTransaction::CallUserCallback() {
    if (!FUser) {
        throw EGeneralError("Не инициализирована пользовательская callback-функция.");
    }
    const UserCallback user = FUser;
    user();
}

std::uint8_t TRSCommTransaction::CheckByte(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < count; ++i) {
        check ^= bytes[i];
    }
    return check;
}

std::uint32_t TRSCommTransaction::ReadBigEndian(const std::uint8_t* frame, std::size_t length,
                                                std::size_t pos, unsigned count) {
    if (count == 0 || count > 4 || pos > length || length - pos < count) {
        return 0;
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = (value << 8) | frame[pos + i];
    }
    return value;
}

void TRSCommTransaction::WriteBigEndian(std::uint8_t* frame, std::size_t pos, std::uint32_t value,
                                        unsigned count) {
    for (unsigned i = count; i > 0; --i) {
        frame[pos + i - 1] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::string TRSCommTransaction::ReadText(const std::uint8_t* frame, std::size_t length,
                                         std::size_t pos, unsigned count) {
    std::string text;
    for (std::size_t i = pos; i < length && i - pos < count && frame[i] != 0; ++i) {
        text.push_back(static_cast<char>(frame[i]));
    }
    return text;
}

std::uint32_t TRSCommTransaction::FloatToBits(float value) {
    static_assert(sizeof(float) == sizeof(std::uint32_t), "float must be IEEE-754 single");
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float TRSCommTransaction::BitsToFloat(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TRSCommTransaction::CopyRequestToWriteBuffer(const std::uint8_t* request,
                                                  std::uint32_t requestLength) {
    FWriteLength = std::min<std::uint32_t>(requestLength, FrameSize);
    std::memcpy(FWriteBuffer, request, FWriteLength);
}

void TRSCommTransaction::CopyReadBufferToReply(std::uint8_t* reply,
                                               std::uint32_t& replyLength) const {
    replyLength = std::min<std::uint32_t>(FBytesRead, FrameSize);
    std::memcpy(reply, FReadBuffer, replyLength);
}

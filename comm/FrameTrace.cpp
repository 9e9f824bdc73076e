/*
 * Writes one finished exchange to the log straight from the transaction's buffers, request first.
 */
#include "comm/FrameTrace.h"

#include "comm/RSCommTransaction.h"

#include <QByteArray>

Q_LOGGING_CATEGORY(lcFrames, "baroskan.frames", QtWarningMsg)

void TraceExchange(const TRSCommTransaction& transaction) {
    if (!lcFrames().isDebugEnabled())
        return;
    const auto hex = [](const std::uint8_t* bytes, std::uint32_t count) {
        return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(count))
            .toHex(' ')
            .toUpper();
    };
    qCDebug(lcFrames).noquote() << ">" << hex(transaction.WriteBuffer(), transaction.WriteLength());
    // A request that wants no answer gets no reply line; an awaited answer of zero bytes still
    // prints "<" alone.
    if (!transaction.NoReply())
        qCDebug(lcFrames).noquote() << "<" << hex(transaction.ReadBuffer(), transaction.BytesRead());
}

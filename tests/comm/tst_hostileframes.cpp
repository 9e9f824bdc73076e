// Whatever arrives on the line, a transaction must neither read nor write outside its buffers
// and frames, nor hand out data beyond its bounds. Meant to be run under the address and
// undefined-behaviour sanitizers: tables of hostile replies for both framings, then a few
// thousand random ones from a fixed seed, each followed by every getter over wide index and
// length ranges.

#include "FramingTestUtil.h"
#include "comm/DirectConnectModuleTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"

#include <QTest>

#include <climits>
#include <cstring>
#include <memory>
#include <random>

using namespace framing_test;

namespace {

enum class TFraming { Direct, Controller };

std::unique_ptr<TRSCommTransaction> Make(TFraming framing) {
    if (framing == TFraming::Direct) {
        return std::make_unique<TDirectConnectModuleTransaction>();
    }
    return std::make_unique<TThroughZkdConnectModuleTransaction>();
}

// Direct getters are bounded by the frame (34 data bytes), the controller's by the module's
// data length.
unsigned DataBound(TFraming framing, const TRSCommTransaction& t) {
    return framing == TFraming::Direct ? 34u : t.GetDataLength();
}

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool Fits(std::uint64_t index, std::uint64_t count, std::uint64_t bound) {
    return index + count <= bound;
}

enum class TSweep { Full, Light };

// Calls every getter with indexes 0..255 (and a few near the top of the unsigned range) and
// strings over indexes 0..255 and lengths 0..255 (crosswise, not every pair; the light sweep
// takes fewer lengths). Returns a description of the first broken rule, empty when all hold.
QString CheckGetters(TFraming framing, const TRSCommTransaction& t, TSweep sweep = TSweep::Full) {
    const unsigned bound = DataBound(framing, t);
    std::vector<unsigned> indexes;
    for (unsigned i = 0; i < 256; ++i) {
        indexes.push_back(i);
    }
    for (unsigned i : {UINT_MAX, UINT_MAX - 1, UINT_MAX - 2, UINT_MAX - 3, UINT_MAX / 2}) {
        indexes.push_back(i);
    }
    for (unsigned i : indexes) {
        const std::uint8_t b = t.GetDataByte(i);
        const std::uint16_t w = t.GetDataWord(i);
        const std::uint32_t d = t.GetDataDWord(i);
        const std::uint32_t f = Bits(t.GetDataFloat(i));
        if (!Fits(i, 1, bound) && b != 0) {
            return QString("GetDataByte(%1) = %2 beyond bound %3").arg(i).arg(b).arg(bound);
        }
        if (!Fits(i, 2, bound) && w != 0) {
            return QString("GetDataWord(%1) = %2 beyond bound %3").arg(i).arg(w).arg(bound);
        }
        if (!Fits(i, 4, bound) && (d != 0 || f != 0)) {
            return QString("GetDataDWord/Float(%1) beyond bound %2").arg(i).arg(bound);
        }
        if (d != f) {
            return QString("GetDataFloat(%1) is not the bit pattern of GetDataDWord").arg(i);
        }
    }
    auto checkString = [&](unsigned index, unsigned length) -> QString {
        const std::string s = t.GetDataString(index, length);
        if (!Fits(index, length, bound) && !s.empty()) {
            return QString("GetDataString(%1, %2) not empty beyond bound %3")
                .arg(index)
                .arg(length)
                .arg(bound);
        }
        if (s.size() > length || s.find('\0') != std::string::npos) {
            return QString("GetDataString(%1, %2) longer than asked or holds a zero")
                .arg(index)
                .arg(length);
        }
        return {};
    };
    const std::vector<unsigned> lengths =
        sweep == TSweep::Full ? std::vector<unsigned>{0, 1, 4, 10, 34, 255, UINT_MAX}
                              : std::vector<unsigned>{2, 34};
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned length : lengths) {
            const QString error = checkString(i, length);
            if (!error.isEmpty()) {
                return error;
            }
            const QString swapped = checkString(length, i);
            if (!swapped.isEmpty()) {
                return swapped;
            }
        }
    }
    return {};
}

// Values within the data of an accepted reply are the data bytes, most significant first.
QString CheckAcceptedData(const TRSCommTransaction& t) {
    const unsigned length = t.GetDataLength();
    for (unsigned i = 0; i + 2 <= length; ++i) {
        const unsigned expected = unsigned(t.GetDataByte(i)) << 8 | t.GetDataByte(i + 1);
        if (t.GetDataWord(i) != expected) {
            return QString("GetDataWord(%1) does not match its bytes").arg(i);
        }
    }
    for (unsigned i = 0; i + 4 <= length; ++i) {
        const std::uint32_t expected = std::uint32_t(t.GetDataWord(i)) << 16 | t.GetDataWord(i + 2);
        if (t.GetDataDWord(i) != expected) {
            return QString("GetDataDWord(%1) does not match its bytes").arg(i);
        }
    }
    return {};
}

// Delivers the bytes as scripted pieces and checks what must hold after any exchange.
QString Exchange(TFraming framing, TRSCommTransaction& t,
                 const std::vector<TScriptedPort::TPiece>& pieces, TSweep sweep = TSweep::Full) {
    TScriptedPort port;
    std::size_t delivered = 0;
    for (const TScriptedPort::TPiece& piece : pieces) {
        delivered += piece.Data.size();
    }
    port.ReplyToWrite(pieces);
    t.RunExchange(port);

    const TTransactionResult r = t.Result();
    if (t.BytesRead() > TRSCommTransaction::BufferSize || t.BytesRead() > delivered) {
        return QString("BytesRead %1 of %2 delivered").arg(t.BytesRead()).arg(delivered);
    }
    if ((t.BytesRead() == 0) != (r == trNoReply)) {
        return QString("result %1 with %2 bytes read").arg(int(r)).arg(t.BytesRead());
    }
    if (r != trOk && r != trNoReply && r != trBadFrame && r != trBadCheckByte &&
        r != trDeviceError) {
        return QString("unexpected result %1").arg(int(r));
    }
    if (r == trOk && t.GetResponseCode() != 0) {
        return QString("trOk with response code %1").arg(t.GetResponseCode());
    }
    if (r == trOk || r == trDeviceError) {
        const QString error = CheckAcceptedData(t);
        if (!error.isEmpty()) {
            return error;
        }
    }
    return CheckGetters(framing, t, sweep);
}

QString ExchangeInOnePiece(TFraming framing, TRSCommTransaction& t, const QByteArray& reply,
                           TSweep sweep = TSweep::Full) {
    return Exchange(framing, t, {{1, ToBytes(reply)}}, sweep);
}

// Deterministic filler that is neither zeros nor a frame.
QByteArray Filler(int count, std::uint8_t seed) {
    QByteArray bytes;
    std::uint8_t v = seed;
    for (int i = 0; i < count; ++i) {
        v = static_cast<std::uint8_t>(v * 37 + 11);
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

// Replaces the last byte by the check byte of those before it.
void FixCheckByte(QByteArray& frame) {
    if (frame.isEmpty()) {
        return;
    }
    frame.chop(1);
    frame = WithCheckByte(frame);
}

} // namespace

class TestHostileFrames : public QObject {
    Q_OBJECT

private slots:
    void everyCountAndLength_data();
    void everyCountAndLength();
    void everyModuleCount_data();
    void everyModuleCount();
    void moduleCountThatLies_data();
    void moduleCountThatLies();
    void truncatedEchoes_data();
    void truncatedEchoes();
    void portClaimingMoreThanItsRoom();
    void randomReplies_data();
    void randomReplies();
};

void TestHostileFrames::everyCountAndLength_data() {
    QTest::addColumn<TFraming>("framing");
    QTest::newRow("direct") << TFraming::Direct;
    QTest::newRow("controller") << TFraming::Controller;
}

// Byte 3 takes every value and 0..100 bytes arrive; where the length agrees with the count the
// check byte is made right, so that such frames reach the later tests.
void TestHostileFrames::everyCountAndLength() {
    QFETCH(TFraming, framing);
    const std::uint8_t address = framing == TFraming::Direct ? 2 : 0;
    const std::uint8_t command = framing == TFraming::Direct ? 1 : 0xAC;

    for (int count = 0; count < 256; ++count) {
        for (int length = 0; length <= 100; ++length) {
            QByteArray reply = QByteArray::fromHex("06");
            reply.append(char(address)).append(char(command)).append(char(count));
            // Even lengths carry a zero controller status, so that its echo tests run too.
            reply.append(length % 2 == 0 ? QByteArray(2, '\0') : Filler(2, std::uint8_t(count)));
            reply.append(Filler(100, std::uint8_t(length)));
            reply.truncate(length);
            const bool lengthAgrees = length == count + 5;
            if (lengthAgrees) {
                FixCheckByte(reply);
            }

            auto t = Make(framing);
            t->BuildRequest(2, false, 1, 0);
            // 2 x 25856 replies: the full getter sweep runs where the count agrees.
            const QString error =
                ExchangeInOnePiece(framing, *t, reply, lengthAgrees ? TSweep::Full : TSweep::Light);
            QVERIFY2(
                error.isEmpty(),
                qPrintable(QString("count %1, length %2: %3").arg(count).arg(length).arg(error)));

            // Only the first 40 bytes are judged; beyond 40 the check byte is noise.
            const int kept = std::min(length, 40);
            const bool headerAgrees = kept == count + 5 && kept >= 7;
            const TTransactionResult r = t->Result();
            if (length == 0) {
                QCOMPARE(r, trNoReply);
            } else if (!headerAgrees) {
                QCOMPARE(r, trBadFrame);
            } else if (framing == TFraming::Direct || reply.at(4) != 0) {
                const bool checkByteRight = WithCheckByte(reply.left(kept - 1)) == reply.left(kept);
                QVERIFY(checkByteRight || !lengthAgrees);
                if (!checkByteRight) {
                    QCOMPARE(r, trBadCheckByte);
                } else if (framing == TFraming::Direct) {
                    QCOMPARE(r, reply.at(5) == 0 ? trOk : trDeviceError);
                } else {
                    QCOMPARE(r, trDeviceError);
                    QCOMPARE(int(t->GetResponseCode()), (std::uint8_t(reply.at(4)) | 0x80));
                }
            }
        }
    }
}

void TestHostileFrames::everyModuleCount_data() {
    QTest::addColumn<int>("requestData");
    for (int n : {0, 1, 3, 11, 26, 27, 28, 29, 31, 32}) {
        QTest::addRow("n = %d", n) << n;
    }
}

// The module's count m at 9+n takes every value, and the frame around it agrees with it: the
// controller's count, the data and the check byte. Accepted exactly when m >= 2 and echo and
// module reply fit the 40-byte frame.
void TestHostileFrames::everyModuleCount() {
    QFETCH(int, requestData);
    const QByteArray data = Filler(requestData, 0x5A);

    for (int m = 0; m < 256; ++m) {
        TThroughZkdConnectModuleTransaction t;
        for (int i = 0; i < data.size(); ++i) {
            t.SetDataByte(unsigned(i), std::uint8_t(data[i]));
        }
        t.BuildRequest(2, false, 140, unsigned(requestData));

        QByteArray reply = QByteArray::fromHex("06 00 AC");
        reply.append(char((requestData + m + 6) & 0xFF));
        reply.append(QByteArray(2, '\0'));
        reply.append(QByteArray::fromHex("03 02 8C")).append(data);
        reply.append(char(m)).append(QByteArray(2, '\0'));
        reply.append(Filler(std::max(m - 2, 0), std::uint8_t(m)));
        reply = WithCheckByte(reply);

        const QString error = ExchangeInOnePiece(TFraming::Controller, t, reply);
        QVERIFY2(error.isEmpty(), qPrintable(QString("m %1: %2").arg(m).arg(error)));
        const bool fits = m >= 2 && requestData + m + 11 <= 40;
        QCOMPARE(t.Result() == trOk, fits);
        if (fits) {
            QCOMPARE(int(t.GetDataLength()), m - 2);
        } else {
            QCOMPARE(t.Result(), trBadFrame);
        }
    }
}

void TestHostileFrames::moduleCountThatLies_data() {
    QTest::addColumn<int>("requestData");
    QTest::addColumn<int>("moduleData"); // data bytes actually sent by the module
    for (int n : {0, 3, 11}) {
        for (int d : {0, 4, 10}) {
            QTest::addRow("n = %d, %d data bytes", n, d) << n << d;
        }
    }
}

// The controller's count and the check byte agree with the bytes sent, the module's count at
// 9+n takes every value: only the true one is accepted.
void TestHostileFrames::moduleCountThatLies() {
    QFETCH(int, requestData);
    QFETCH(int, moduleData);
    const QByteArray data = Filler(requestData, 0x33);
    const QByteArray forwarded = QByteArray::fromHex("03 02 8C") + data;

    for (int m = 0; m < 256; ++m) {
        TThroughZkdConnectModuleTransaction t;
        for (int i = 0; i < data.size(); ++i) {
            t.SetDataByte(unsigned(i), std::uint8_t(data[i]));
        }
        t.BuildRequest(2, false, 140, unsigned(requestData));
        QByteArray reply = ControllerReply(forwarded, 0, 0, Filler(moduleData, 0x77));
        reply[9 + requestData] = char(m);
        FixCheckByte(reply);

        const QString error = ExchangeInOnePiece(TFraming::Controller, t, reply);
        QVERIFY2(error.isEmpty(), qPrintable(QString("m %1: %2").arg(m).arg(error)));
        QCOMPARE(t.Result() == trOk, m == moduleData + 2);
    }
}

void TestHostileFrames::truncatedEchoes_data() {
    QTest::addColumn<int>("requestData");
    QTest::addColumn<bool>("countFixed"); // byte 3 and check byte made to fit the cut
    for (int n : {0, 1, 3, 11}) {
        QTest::addRow("n = %d, cut as it is", n) << n << false;
        QTest::addRow("n = %d, count and check byte fitted", n) << n << true;
    }
}

// A reply cut short anywhere, even one whose count and check byte were made to fit the cut, is
// never taken for an answer.
void TestHostileFrames::truncatedEchoes() {
    QFETCH(int, requestData);
    QFETCH(bool, countFixed);
    const QByteArray data = Filler(requestData, 0x21);
    const QByteArray full =
        ControllerReply(QByteArray::fromHex("03 02 8C") + data, 0, 0, Filler(4, 0x42));

    for (int cut = 1; cut < full.size(); ++cut) {
        TThroughZkdConnectModuleTransaction t;
        for (int i = 0; i < data.size(); ++i) {
            t.SetDataByte(unsigned(i), std::uint8_t(data[i]));
        }
        t.BuildRequest(2, false, 140, unsigned(requestData));
        QByteArray reply = full.left(cut);
        if (countFixed && cut >= 4) {
            reply[3] = char(cut - 5);
            FixCheckByte(reply);
        }
        const QString error = ExchangeInOnePiece(TFraming::Controller, t, reply);
        QVERIFY2(error.isEmpty(), qPrintable(QString("cut %1: %2").arg(cut).arg(error)));
        QCOMPARE(t.Result() == trOk || t.Result() == trDeviceError, false);
    }

    TThroughZkdConnectModuleTransaction whole;
    for (int i = 0; i < data.size(); ++i) {
        whole.SetDataByte(unsigned(i), std::uint8_t(data[i]));
    }
    whole.BuildRequest(2, false, 140, unsigned(requestData));
    QCOMPARE(ExchangeWithReply(whole, full), trOk);
}

// A port that reports more bytes than it was given room for is not believed.
void TestHostileFrames::portClaimingMoreThanItsRoom() {
    class TBoastingPort : public TScriptedPort {
    public:
        std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int) override {
            std::memset(buffer, 0x55, maxCount);
            return static_cast<std::int64_t>(maxCount) + 500;
        }
    };
    for (TFraming framing : {TFraming::Direct, TFraming::Controller}) {
        auto t = Make(framing);
        t->BuildRequest(2, false, 1, 0);
        TBoastingPort port;
        t->RunExchange(port);
        QCOMPARE(t->BytesRead(), std::uint32_t(TRSCommTransaction::BufferSize));
        QCOMPARE(t->Result(), trBadFrame);
        const QString error = CheckGetters(framing, *t);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestHostileFrames::randomReplies_data() {
    QTest::addColumn<TFraming>("framing");
    QTest::newRow("direct") << TFraming::Direct;
    QTest::newRow("controller") << TFraming::Controller;
}

// Random requests and replies from a fixed seed: pure noise, valid frames with a few bytes
// changed, cut or lengthened, delivered in random bursts.
void TestHostileFrames::randomReplies() {
    QFETCH(TFraming, framing);
    std::mt19937 random(20240611u);
    auto below = [&](int limit) { return int(random() % unsigned(limit)); };
    int accepted = 0;

    for (int round = 0; round < 4000; ++round) {
        auto t = Make(framing);
        const int requestData = below(41);
        QByteArray data;
        for (int i = 0; i < requestData; ++i) {
            data.append(char(below(256)));
            t->SetDataByte(unsigned(i), std::uint8_t(data.back()));
        }
        const std::uint8_t address = std::uint8_t(below(4));
        const std::uint8_t command = std::uint8_t(below(256));
        t->BuildRequest(address, false, command, unsigned(requestData));

        QByteArray reply;
        const int kind = below(3);
        bool intact = false;
        if (kind == 0) {
            for (int i = below(121); i > 0; --i) {
                reply.append(char(below(256)));
            }
        } else {
            // A frame that answers this request, with room left for its data.
            const int n = std::min(requestData, framing == TFraming::Direct ? 35 : 32);
            const int room = framing == TFraming::Direct ? 33 : std::max(29 - n - 2, 0);
            const QByteArray moduleData = Filler(below(room + 1), std::uint8_t(round));
            reply = framing == TFraming::Direct
                        ? DirectReply(address, command, std::uint8_t(below(256)), 0, moduleData)
                        : ControllerReply(QByteArray::fromHex("03") + char(address) +
                                              char(command) + data.left(n),
                                          std::uint8_t(below(256)), 0, moduleData);
            intact = framing == TFraming::Direct || n + moduleData.size() + 13 <= 40;
            if (kind == 2) {
                intact = false;
                for (int changes = 1 + below(3); changes > 0; --changes) {
                    const int what = below(3);
                    if (what == 0 && !reply.isEmpty()) {
                        reply[below(int(reply.size()))] = char(below(256));
                    } else if (what == 1) {
                        reply.truncate(below(int(reply.size()) + 1));
                    } else {
                        reply.append(Filler(below(60), std::uint8_t(changes)));
                    }
                }
            }
        }

        std::vector<TScriptedPort::TPiece> pieces;
        std::int64_t at = 1;
        const int bursts = 1 + below(4);
        int from = 0;
        for (int b = 1; b <= bursts; ++b) {
            const int to =
                b == bursts ? int(reply.size()) : from + below(int(reply.size()) - from + 1);
            pieces.push_back({at, ToBytes(reply.mid(from, to - from))});
            from = to;
            at += below(31);
        }

        const QString error = Exchange(framing, *t, pieces);
        QVERIFY2(error.isEmpty(), qPrintable(QString("round %1: %2").arg(round).arg(error)));
        if (intact && bursts == 1) {
            QCOMPARE(t->Result(), trOk);
        }
        accepted += t->Result() == trOk ? 1 : 0;
    }
    // The valid frames among them got through: the rounds did reach the decoding.
    QVERIFY2(accepted > 500, qPrintable(QString::number(accepted)));
}

QTEST_APPLESS_MAIN(TestHostileFrames)
#include "tst_hostileframes.moc"

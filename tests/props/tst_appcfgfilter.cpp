/*
 * Checks filters that stand in front of a setter and pass on just the calls whose key they accept.
 * A recording setter takes the target's place and writes down what arrives, and the tests compare
 * the whole list, so a lost, extra, reordered or altered call fails. A small filter derived from
 * the same base shows that the base leaves the decision to Accepts of the derived class. The last
 * test sends a whole property store through the filter, which the store treats as an ordinary
 * setter.
 */
#include "props/AppCfgFilter.h"
#include "props/GeneralError.h"
#include "props/PropertiesManager.h"

#include <QtTest>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// One call as the target saw it: which operation, the key, and the argument as text.
struct TCall {
    std::string Kind;
    std::string Key;
    // No value and an empty string are different arguments: nullopt must not arrive as "".
    std::optional<std::string> Value;

    // Keys are compared with their case, so a filter that passes on its own spelling of a key in
    // place of the caller's fails.
    bool operator==(const TCall& other) const {
        return Kind == other.Kind && Key == other.Key && Value == other.Value;
    }
};

// Stands in for the real target. SetUnsigned is not overridden here; such a call is expected to
// arrive through SetString as decimal text.
class TRecordingSetter : public IDataSetter {
public:
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        Calls.push_back({"SetString", key, value});
    }
    void SetInt(const std::string& key, std::int32_t value) override {
        Calls.push_back({"SetInt", key, std::to_string(value)});
    }
    void SetFloat(const std::string& key, float value) override {
        // The bit pattern, so that the test sees the very float that was passed.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        Calls.push_back({"SetFloat", key, std::to_string(bits)});
    }

    // In order of arrival; the tests compare the order as well as the contents.
    std::vector<TCall> Calls;
};

// Same conversion as in SetFloat above, so expected and recorded values have one form: 1.5f gives
// "1069547520".
std::string FloatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return std::to_string(bits);
}

QByteArray Describe(const std::vector<TCall>& calls) {
    QByteArray text;
    for (const TCall& call : calls) {
        text += QByteArray::fromStdString(call.Kind + "(" + call.Key + ", " +
                                          call.Value.value_or("<none>") + ") ");
    }
    return text;
}

// Accepts the keys of one group, to see that the base class asks the derived one.
class TGroupFilter : public TBasePropsFilter {
public:
    // The colon is part of the prefix, so the group "Device" does not take in keys of a group
    // whose name merely begins with Device.
    TGroupFilter(IDataSetter* target, std::string group)
        : TBasePropsFilter(target), FPrefix(std::move(group) + ":") {}
    // The key is noted before the decision, so refused keys are recorded too. A key shorter than
    // the prefix simply compares unequal, and even an empty key does not throw, because position 0
    // is valid in any string.
    bool Accepts(const std::string& key) const override {
        Asked.push_back(key);
        return key.compare(0, FPrefix.size(), FPrefix) == 0;
    }

    // Mutable because Accepts is const and still has to write here.
    mutable std::vector<std::string> Asked;

private:
    std::string FPrefix;
};

} // namespace

// Covers construction, the accepted keys, the forwarding of single calls and the copying of a
// store. The tests with a _data partner run once for each row of that table.
class TAppCfgFilterTest : public QObject {
    Q_OBJECT

private slots:
    void constructionWithoutTargetFails_data();
    void constructionWithoutTargetFails();
    void accepts_data();
    void accepts();
    void passesAcceptedCallsUnchanged_data();
    void passesAcceptedCallsUnchanged();
    void baseAsksAcceptsForEveryCall();
    void storeCopiedThroughFilter();
};

void TAppCfgFilterTest::constructionWithoutTargetFails_data() {
    QTest::addColumn<bool>("appFilter");
    QTest::newRow("application filter") << true;
    QTest::newRow("derived base filter") << false;
}

void TAppCfgFilterTest::constructionWithoutTargetFails() {
    QFETCH(bool, appFilter);
    // Stays in place if the constructor does not throw, and the comparison at the end then fails
    // with a readable text.
    QByteArray message = "<no exception>";
    try {
        if (appFilter) {
            // Construction alone is the test: a null target must be refused at once and not at the
            // first call. Both kinds of filter have to give the same message.
            TAppCfgFilter filter(nullptr);
        } else {
            TGroupFilter filter(nullptr, "MainForm");
        }
    } catch (const EGeneralError& error) {
        message = error.what();
    }
    QCOMPARE(message, QByteArray("Не определен указатель на объект-сеттер"));
}

void TAppCfgFilterTest::accepts_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("accepted");

    // The fixed keys that must be accepted. The loop below makes three rows of each, so these 19
    // keys give 57 rows, and a new key added here is tested in all three spellings.
    const char* const saved[] = {"MainForm:ClientHeight",
                                 "MainForm:ClientWidth",
                                 "MainForm:WindowState",
                                 "Device:Type",
                                 "Device:COMPort",
                                 "General:TblExportPath",
                                 "General:SeriesExportPath",
                                 "General:VerifyExportPath",
                                 "General:ProtocolPath",
                                 "Verification:Organisation",
                                 "Verification:ReferenceName",
                                 "Verification:ReferenceSerial",
                                 "Verification:ReferenceCertificate",
                                 "Verification:ReferenceUncertainty",
                                 "Verification:Operator",
                                 "LastModule:DeviceType",
                                 "LastModule:Port",
                                 "LastModule:Place",
                                 "LastModule:Serial"};
    for (const char* key : saved) {
        QTest::addRow("%s", key) << QByteArray(key) << true;
        // Case does not matter when a key is looked up, neither in the group nor in the item.
        QTest::addRow("lower %s", key) << QByteArray(key).toLower() << true;
        QTest::addRow("upper %s", key) << QByteArray(key).toUpper() << true;
    }
    QTest::newRow("mixed case") << QByteArray("mAINfORM:cLIENThEIGHT") << true;
    // The laboratory's cipher, and the facts remembered per module kind.
    QTest::newRow("mark cipher") << QByteArray("Verification:MarkCipher") << true;
    QTest::newRow("points record themselves") << QByteArray("General:VerifyAutoRecord") << true;
    // Kinds 1 and 64 are the two ends of the accepted range; kinds 0 and 65 further down are the
    // first ones outside it.
    for (const char* item : {"Name", "TypeNumber", "Modification", "Method", "Interval"}) {
        QTest::addRow("kind 1 %s", item) << ("VerificationKinds.Kind1:" + QByteArray(item)) << true;
        QTest::addRow("kind 64 %s", item)
            << ("VerificationKinds.Kind64:" + QByteArray(item)) << true;
    }
    QTest::newRow("kind, other case") << QByteArray("verificationkinds.KIND7:typenumber") << true;
    QTest::newRow("kind 0") << QByteArray("VerificationKinds.Kind0:Name") << false;
    QTest::newRow("kind 65") << QByteArray("VerificationKinds.Kind65:Name") << false;
    // Each number has one accepted spelling. With leading zeros allowed, Kind07 and Kind7 would be
    // two keys for the same kind.
    QTest::newRow("kind 07") << QByteArray("VerificationKinds.Kind07:Name") << false;
    QTest::newRow("kind 100") << QByteArray("VerificationKinds.Kind100:Name") << false;
    QTest::newRow("kind without number") << QByteArray("VerificationKinds.Kind:Name") << false;
    // The item after the colon is checked as well as the number, so a valid kind does not open the
    // way for arbitrary items.
    QTest::newRow("kind, unknown item") << QByteArray("VerificationKinds.Kind1:Owner") << false;
    QTest::newRow("kind, no item") << QByteArray("VerificationKinds.Kind1:") << false;
    // Number parsers commonly take "+1" as 1, so the characters have to be checked as digits and
    // not just converted.
    QTest::newRow("kind, sign") << QByteArray("VerificationKinds.Kind+1:Name") << false;
    // The colon must follow the number directly; a further group level in between is refused.
    QTest::newRow("kind, deeper group") << QByteArray("VerificationKinds.Kind1.X:Name") << false;
    QTest::newRow("kinds, prefix only") << QByteArray("VerificationKinds.Kind") << false;

    // These keys share a group with accepted ones but are not accepted themselves, so acceptance
    // goes by the whole key and not by the group.
    QTest::newRow("minimum height") << QByteArray("MainForm:MinClientHeight") << false;
    QTest::newRow("minimum width") << QByteArray("MainForm:MinClientWidth") << false;
    QTest::newRow("selected port") << QByteArray("Device:SelectedCOMPort") << false;
    QTest::newRow("baud rate") << QByteArray("Device:Baudrate") << false;
    QTest::newRow("place") << QByteArray("Device:Place") << false;
    QTest::newRow("module key") << QByteArray("Module.Range1:RangeLrv") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    // The match covers the full length: a beginning of a listed key, a listed key with one more
    // letter and one with a trailing blank are all refused.
    QTest::newRow("prefix only") << QByteArray("MainForm:Client") << false;
    QTest::newRow("longer") << QByteArray("MainForm:ClientHeightX") << false;
    QTest::newRow("trailing blank") << QByteArray("MainForm:ClientHeight ") << false;
    QTest::newRow("item without group") << QByteArray(":ClientHeight") << false;
    QTest::newRow("dot for colon") << QByteArray("MainForm.ClientHeight") << false;
    QTest::newRow("group only") << QByteArray("MainForm") << false;
    // Letters outside ASCII do not fold onto the listed keys.
    QTest::newRow("Cyrillic lookalike") << QByteArray("Device:Тype") << false;
}

void TAppCfgFilterTest::accepts() {
    QFETCH(QByteArray, key);
    QFETCH(bool, accepted);
    TRecordingSetter target;
    const TAppCfgFilter filter(&target);
    // Accepts is asked directly here, without any call being forwarded; the recording setter
    // serves just to satisfy the constructor.
    QCOMPARE(filter.Accepts(key.toStdString()), accepted);
}

void TAppCfgFilterTest::passesAcceptedCallsUnchanged_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("listed") << QByteArray("Device:COMPort") << true;
    QTest::newRow("listed, other case") << QByteArray("DEVICE:comport") << true;
    // This row expects an empty list, so none of the six calls may reach the target, whatever the
    // type of the value.
    QTest::newRow("not listed") << QByteArray("Device:SelectedCOMPort") << false;
}

void TAppCfgFilterTest::passesAcceptedCallsUnchanged() {
    QFETCH(QByteArray, key);
    QFETCH(bool, accepted);
    const std::string k = key.toStdString();
    TRecordingSetter target;
    TAppCfgFilter filter(&target);

    // Text, empty text and no value are sent in turn, because a filter that tests the value for
    // emptiness could drop or merge the last two.
    filter.SetString(k, std::string("COM3"));
    filter.SetString(k, std::string());
    filter.SetString(k, std::nullopt);
    filter.SetInt(k, -5);
    // 0.1f has no exact binary form, so a detour through rounded text could change its bits.
    filter.SetFloat(k, 0.1f);
    // The largest 32-bit unsigned value does not fit in the signed argument of SetInt, where it
    // would typically turn into -1. It is expected to arrive as the text "4294967295".
    filter.SetUnsigned(k, 4294967295u);

    std::vector<TCall> expected;
    // Without acceptance the expected list stays empty. With it, the keys must arrive as the
    // caller wrote them: DEVICE:comport is not turned into Device:COMPort.
    if (accepted) {
        expected = {{"SetString", k, "COM3"},         {"SetString", k, ""},
                    {"SetString", k, std::nullopt},   {"SetInt", k, "-5"},
                    {"SetFloat", k, FloatBits(0.1f)}, {"SetString", k, "4294967295"}};
    }
    QVERIFY2(target.Calls == expected, Describe(target.Calls).constData());
}

void TAppCfgFilterTest::baseAsksAcceptsForEveryCall() {
    TRecordingSetter target;
    TGroupFilter filter(&target, "Device");
    filter.SetString("Device:Type", std::string("2"));
    filter.SetInt("MainForm:WindowState", 2);
    filter.SetFloat("Device:Gain", 1.5f);
    filter.SetFloat("Other:Gain", 2.5f);

    const std::vector<std::string> asked{"Device:Type", "MainForm:WindowState", "Device:Gain",
                                         "Other:Gain"};
    // All four keys are asked for once and in call order, including the two that are then refused.
    QVERIFY(filter.Asked == asked);
    const std::vector<TCall> expected{{"SetString", "Device:Type", "2"},
                                      {"SetFloat", "Device:Gain", FloatBits(1.5f)}};
    QVERIFY2(target.Calls == expected, Describe(target.Calls).constData());
}

void TAppCfgFilterTest::storeCopiedThroughFilter() {
    TPropertiesManager store;
    store.SetString("MainForm:ClientHeight", std::string("450"));
    store.SetString("MainForm:MinClientHeight", std::string("450"));
    store.SetString("MainForm:MinClientWidth", std::string("700"));
    // Stored in lower case to show that the filter accepts it and keeps the spelling. It comes
    // last in the expected list because a small m sorts after a capital M by byte value.
    store.SetString("mainform:clientwidth", std::string("700"));
    store.SetString("MainForm:WindowState", std::string("0"));
    store.SetString("Device:Type", std::string("2"));
    store.SetString("Device:COMPort", std::string("COM1"));
    store.SetString("Device:SelectedCOMPort", std::string("COM7"));
    store.SetString("Device:Baudrate", std::string("9600"));
    store.SetString("Device:Place", std::string("1"));
    // An empty value is still a value and has to be copied, so that the target does not end up
    // without the key.
    store.SetString("General:TblExportPath", std::string());
    store.SetString("General:SeriesExportPath", std::string("C:\\Данные"));
    // The item matches a listed one, but the group MainForm.Extra does not, so this entry must
    // stay behind.
    store.SetString("MainForm.Extra:ClientHeight", std::string("1"));

    TRecordingSetter target;
    TAppCfgFilter filter(&target);
    // The store drives the copy and calls the filter once for each entry it holds. Of the 13
    // entries set above, 7 pass and 6 are held back, and the values arrive through SetString, just
    // as they were stored.
    store.CopyTo(&filter);

    // In the store's byte order of the keys.
    const std::vector<TCall> expected{{"SetString", "Device:COMPort", "COM1"},
                                      {"SetString", "Device:Type", "2"},
                                      {"SetString", "General:SeriesExportPath", "C:\\Данные"},
                                      {"SetString", "General:TblExportPath", ""},
                                      {"SetString", "MainForm:ClientHeight", "450"},
                                      {"SetString", "MainForm:WindowState", "0"},
                                      {"SetString", "mainform:clientwidth", "700"}};
    QVERIFY2(target.Calls == expected, Describe(target.Calls).constData());
}

QTEST_APPLESS_MAIN(TAppCfgFilterTest)
#include "tst_appcfgfilter.moc"

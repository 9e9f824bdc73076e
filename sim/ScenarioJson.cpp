/*
 * Turns a simulator scenario from JSON text into a TSimScenario and back, and loads one by
 * built-in name or from a file. A TReader wraps one JSON object, and the Read functions below ask
 * it for their keys by name; nested objects get readers of their own that write to the same error
 * string, so the first complaint stops the whole walk. Reading starts from default values, rejects
 * unknown keys once all known ones have been asked for, runs SimValidateScenario last and hands
 * the result over only when nothing complained. The writing half must use the same key names and
 * forms as the reading half, or a written scenario will not load again.
 */
#include "sim/ScenarioJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

namespace {

// The largest integer a JSON number (a double) carries exactly.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

// ---------------------------------------------------------------------------------------------
// Reading

// Walks one JSON object and remembers where it is, so that every complaint names its place.
// The first complaint wins; later reads become no-ops that report failure.
class TReader {
public:
    // The error string is held by reference and must be empty at the start: text left in it counts
    // as a failure and turns the reads into no-ops. It must also outlive the reader.
    TReader(const QJsonObject& object, std::string path, std::string& error)
        : FObject(object), FPath(std::move(path)), FError(error) {}

    // An empty string is the sole sign of success, so a complaint must have text to be noticed.
    bool Ok() const { return FError.empty(); }

    // Fails on any key that no reader asked for.
    void RejectUnknown() {
        // Must run after the reads, because the reads themselves fill FKnown; called earlier, it
        // would report keys that are perfectly valid. After a failure it stays silent, since the
        // first complaint is the one to keep.
        if (!Ok()) {
            return;
        }
        for (auto it = FObject.begin(); it != FObject.end(); ++it) {
            if (FKnown.count(it.key()) == 0) {
                Fail(Place(it.key()) + ": unknown key");
                return;
            }
        }
    }

    // A missing key leaves out as it was, so the value already in the struct serves as the
    // default. A JSON null is not a missing key: it is a value of the wrong type and is refused.
    // The other readers treat both cases the same way.
    void String(const char* key, std::string& out) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isString()) {
            Fail(Place(key) + ": expected a text");
            return;
        }
        out = value.toString().toStdString();
    }

    void Bool(const char* key, bool& out) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isBool()) {
            Fail(Place(key) + ": expected true or false");
            return;
        }
        out = value.toBool();
    }

    void Double(const char* key, double& out) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        // The finiteness test keeps infinity and NaN out of the scenario, so later range checks
        // compare ordinary numbers.
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            Fail(Place(key) + ": expected a number");
            return;
        }
        out = value.toDouble();
    }

    void Float(const char* key, float& out) {
        // Starts from the present value, so a missing key or a failed read converts out to double
        // and back without changing it.
        double wide = out;
        Double(key, wide);
        // The magnitude is tested before the cast because converting a double beyond the float
        // range is undefined. For example 1e39 is refused, as the largest float is about 3.4e38.
        if (Ok() && std::fabs(wide) > std::numeric_limits<float>::max()) {
            Fail(Place(key) + ": number too large");
            return;
        }
        out = static_cast<float>(wide);
    }

    // A whole number as a JSON number, or as text in decimal or with "0x" in hexadecimal (for
    // bytes, codes and seeds beyond what a JSON number holds exactly).
    template <typename T>
    void Integer(const char* key, T& out, std::int64_t minimum, std::uint64_t maximum) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        // Sign and magnitude are kept apart so that one path serves both signed fields and seeds
        // up to 18446744073709551615, which no signed 64-bit number could hold.
        TWhole number;
        if (!WholeValue(value, number) || !InRange(number, minimum, maximum)) {
            Fail(Place(key) + ": expected a whole number from " + std::to_string(minimum) + " to " +
                 std::to_string(maximum));
            return;
        }
        // The range check has already bounded the magnitude by the caller's minimum, so the
        // negation in 64 bits is exact. The caller has to pass limits that fit T, because the cast
        // itself checks nothing.
        out = number.Negative ? static_cast<T>(-static_cast<std::int64_t>(number.Magnitude))
                              : static_cast<T>(number.Magnitude);
    }

    template <typename T> void Byte(const char* key, T& out) { Integer(key, out, 0, 255); }

    // A time stamp as "20YY-MM-DD hh:mm:ss", or as the six stored bytes
    // [second, minute, hour, day, month, year].
    void TimeStamp(const char* key, TSimTimeStamp& out) {
        // Accepts both forms that TimeStampJson writes, so a stamp that is no real date survives a
        // save and a load as its raw bytes.
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        if (value.isString()) {
            int year = 0;
            int month = 0;
            int day = 0;
            int hour = 0;
            int minute = 0;
            int second = 0;
            // Catches anything after the seconds: with a trailing character sscanf fills seven
            // fields instead of six and the text is refused.
            char tail = 0;
            const std::string text = value.toString().toStdString();
            // The widths cap the fields after the year at two characters, so their values stay
            // below 100 and fit a byte. The tests for negative values are needed because %2d also
            // accepts a sign, as in "-5".
            if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour,
                            &minute, &second, &tail) != 6 ||
                year < 2000 || year > 2099 || month < 0 || day < 0 || hour < 0 || minute < 0 ||
                second < 0) {
                Fail(Place(key) + ": expected \"20YY-MM-DD hh:mm:ss\"");
                return;
            }
            // Stored order is the reverse of the text: "2024-03-05 07:08:09" becomes {9, 8, 7, 5,
            // 3, 24}, the year counted from 2000.
            out = {static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(minute),
                   static_cast<std::uint8_t>(hour),   static_cast<std::uint8_t>(day),
                   static_cast<std::uint8_t>(month),  static_cast<std::uint8_t>(year - 2000)};
            return;
        }
        std::vector<std::uint8_t> bytes;
        // The size must match before the copy below, which would otherwise write past the end of
        // out or leave part of it unset.
        if (!value.isArray() || !ByteList(value.toArray(), bytes) || bytes.size() != out.size()) {
            Fail(Place(key) + ": expected \"20YY-MM-DD hh:mm:ss\" or six bytes");
            return;
        }
        std::copy(bytes.begin(), bytes.end(), out.begin());
    }

    // Bytes as an array of numbers or as hexadecimal text ("FF 00 02", spaces optional).
    void Bytes(const char* key, std::vector<std::uint8_t>& out) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        // Collected apart from out, so a bad byte halfway through leaves the caller's list as it
        // was.
        std::vector<std::uint8_t> bytes;
        bool ok = false;
        if (value.isArray()) {
            ok = ByteList(value.toArray(), bytes);
        } else if (value.isString()) {
            // Spaces go before the pairing, so "FF 00 02" becomes "FF0002" and gives 255, 0, 2. An
            // odd number of digits is refused, and an empty text is a valid empty list.
            const QString hex = value.toString().remove(QLatin1Char(' '));
            ok = hex.size() % 2 == 0;
            for (int i = 0; ok && i < hex.size(); i += 2) {
                // toUInt clears ok on a pair that is not hexadecimal, which ends the loop. The
                // zero pushed for that pair is never seen, because the list is dropped below.
                const uint byte = hex.mid(i, 2).toUInt(&ok, 16);
                bytes.push_back(static_cast<std::uint8_t>(byte));
            }
        }
        if (!ok) {
            Fail(Place(key) + ": expected bytes, as [1, 2] or \"01 02\"");
            return;
        }
        out = std::move(bytes);
    }

    // Calls read(reader, element) for each object of an array.
    template <typename T, typename F> void Objects(const char* key, std::vector<T>& out, F read) {
        // A list that is present replaces out as a whole, so an empty list clears it, while a
        // missing key keeps what out held.
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isArray()) {
            Fail(Place(key) + ": expected a list");
            return;
        }
        std::vector<T> items;
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size() && Ok(); ++i) {
            // The index becomes part of the path, so a complaint deep inside reads like
            // "modules[2].ranges[0].units: expected a whole number from 0 to 255".
            const std::string place = Place(key) + "[" + std::to_string(i) + "]";
            if (!array.at(i).isObject()) {
                Fail(place + ": expected an object");
                return;
            }
            // Starts from the type's defaults, not from an element that out may already hold at
            // this index.
            T item;
            // Passing FError on makes a child's failure visible to this reader's Ok(), which ends
            // the loop.
            TReader reader(array.at(i).toObject(), place, FError);
            read(reader, item);
            reader.RejectUnknown();
            items.push_back(std::move(item));
        }
        // After a failure in an element the items are incomplete, so out keeps its former content.
        if (Ok()) {
            out = std::move(items);
        }
    }

    // Calls read only when the key holds an object, which ReadModule and ReadScenario use to learn
    // whether a key was given. Unlike Objects it reads straight into out, so a failure can leave
    // out partly changed; callers must then discard the result.
    template <typename T, typename F> void Object(const char* key, T& out, F read) {
        const QJsonValue value = Take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isObject()) {
            Fail(Place(key) + ": expected an object");
            return;
        }
        TReader reader(value.toObject(), Place(key), FError);
        read(reader, out);
        reader.RejectUnknown();
    }

    void Fail(const std::string& text) {
        if (FError.empty()) {
            FError = text;
        }
    }

    // The outermost reader has an empty path, so its keys stand alone, as in "name"; a nested one
    // gives "pressure.level".
    std::string Place(const QString& key) const {
        return FPath.empty() ? key.toStdString() : FPath + "." + key.toStdString();
    }

private:
    // Records the key before looking at the error, and returns Undefined both for a missing key
    // and after a failure. The callers' single test for Undefined therefore covers both cases.
    QJsonValue Take(const char* key) {
        const QString name = QString::fromLatin1(key);
        FKnown.insert(name);
        return Ok() ? FObject.value(name) : QJsonValue(QJsonValue::Undefined);
    }

    struct TWhole {
        bool Negative = false;
        std::uint64_t Magnitude = 0;
    };

    // A negative number needs a negative minimum to pass: with limits -1 to 255, -1 has magnitude
    // 1 and is accepted, -2 is refused. The maximum is not consulted for negative numbers, which
    // relies on callers giving one of zero or more.
    static bool InRange(const TWhole& number, std::int64_t minimum, std::uint64_t maximum) {
        if (number.Negative) {
            // minimum is never below -2^62 here, so its magnitude is exact.
            return minimum < 0 && number.Magnitude <= static_cast<std::uint64_t>(-minimum);
        }
        // The test for minimum <= 0 comes first because a negative minimum cast to unsigned would
        // become huge and refuse ordinary values.
        return number.Magnitude <= maximum &&
               (minimum <= 0 || number.Magnitude >= static_cast<std::uint64_t>(minimum));
    }

    static bool WholeValue(const QJsonValue& value, TWhole& number) {
        if (value.isDouble()) {
            const double d = value.toDouble();
            // Refuses fractions such as 1.5, and magnitudes above 2^53, where neighbouring whole
            // numbers share one double. Larger values have to come as text.
            if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > kExactIntegerLimit) {
                return false;
            }
            number.Negative = d < 0;
            number.Magnitude = static_cast<std::uint64_t>(std::fabs(d));
            return true;
        }
        if (!value.isString()) {
            return false;
        }
        const std::string text = value.toString().toStdString();
        // The minus is taken off by hand because from_chars does not accept one for an unsigned
        // type. It also lets the sign stand before a hexadecimal prefix: "-0x10" gives magnitude
        // 16 with Negative set.
        number.Negative = !text.empty() && text[0] == '-';
        std::string digits = number.Negative ? text.substr(1) : text;
        int base = 10;
        // Needs at least one character after the prefix. A bare "0x" stays decimal, where parsing
        // stops at the x, and is refused below.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits = digits.substr(2);
            base = 16;
        }
        const char* end = digits.data() + digits.size();
        const auto result = std::from_chars(digits.data(), end, number.Magnitude, base);
        // Parsing must reach the end of the text, so "12abc" and "12 " are refused; a value beyond
        // 64 bits comes back as an error code.
        return !digits.empty() && result.ec == std::errc() && result.ptr == end;
    }

    // Elements follow the same rules as Integer, so [1, "0x1F"] is a valid list of 1 and 31. On
    // failure bytes holds the elements read so far, and callers must not use it.
    static bool ByteList(const QJsonArray& array, std::vector<std::uint8_t>& bytes) {
        for (const QJsonValue& item : array) {
            TWhole number;
            if (!WholeValue(item, number) || !InRange(number, 0, 255)) {
                return false;
            }
            bytes.push_back(static_cast<std::uint8_t>(number.Magnitude));
        }
        return true;
    }

    QJsonObject FObject;
    std::string FPath;
    std::string& FError;
    // The keys asked for so far, present in the object or not; RejectUnknown compares the object
    // against this set.
    std::set<QString> FKnown;
};

// Has the shape Objects expects of its callback. A key added here also belongs in RangeJson, and
// the other way round, because a key that is written but not read is rejected as unknown on
// loading.
void ReadRange(TReader& r, TSimRangeSpec& range) {
    r.Byte("units", range.UnitsCode);
    r.Float("urv", range.Urv);
    r.Float("lrv", range.Lrv);
    r.Float("zero", range.Zero);
    r.Float("gain", range.Gain);
    r.Float("factoryZero", range.FactoryZero);
    r.Float("factoryGain", range.FactoryGain);
    r.Integer("userCorrectionCount", range.UserCorrectionCount, 0, 65535);
    r.TimeStamp("userCorrectionTime", range.UserCorrectionTime);
}

void ReadPressure(TReader& r, TSimPressureModel& model) {
    r.Double("level", model.Level);
    r.Double("changePerMinute", model.ChangePerMinute);
    // Starts from the present flag, so a missing "changeUnit" keeps it. The comparison is
    // case-sensitive: "kpa" is refused.
    std::string unit = model.ChangeInPercent ? "percent" : "kPa";
    r.String("changeUnit", unit);
    if (unit != "percent" && unit != "kPa") {
        r.Fail(r.Place(QStringLiteral("changeUnit")) + ": expected \"kPa\" or \"percent\"");
    }
    model.ChangeInPercent = unit == "percent";
    r.Double("noise", model.Noise);
    // The full 64-bit range is open, but seeds above 2^53 have to be given as text.
    r.Integer("seed", model.NoiseSeed, 0, UINT64_MAX);
}

// A number of the source that must lie within limits: the complaint names the key and the limits.
void SourceNumber(TReader& r, const char* key, double& out, const char* limits,
                  bool (*within)(double)) {
    // The limits are also checked when the key is missing, so the default in out must satisfy
    // them. A refused number has already been stored in out by then, which does no harm because
    // the whole scenario is dropped on any complaint. The test is a plain function pointer, so a
    // lambda given for it cannot capture anything.
    r.Double(key, out);
    if (r.Ok() && !within(out)) {
        r.Fail(r.Place(QString::fromLatin1(key)) + ": expected a number " + limits);
    }
}

// The limits in the messages are written out by hand beside the constants that enforce them. A
// change to SimMaxSpanError or SimMaxAppliedKPa needs the text changed too, here and in
// ReadLabController.
void ReadSource(TReader& r, TSimSourceModel& source) {
    r.Double("zeroOffset", source.ZeroOffset);
    SourceNumber(r, "spanError", source.SpanError, "above -0.5 and below 0.5",
                 [](double v) { return std::fabs(v) < SimMaxSpanError; });
    r.Double("nonLinearity", source.NonLinearity);
    const auto notNegative = [](double v) { return v >= 0.0; };
    SourceNumber(r, "hysteresis", source.Hysteresis, "of 0 or more", notNegative);
    SourceNumber(r, "noise", source.Noise, "of 0 or more", notNegative);
    SourceNumber(r, "timeConstantMs", source.TimeConstantMs, "of 0 or more", notNegative);
    SourceNumber(r, "applied", source.Applied, "from -1000000 to 1000000",
                 [](double v) { return std::fabs(v) <= SimMaxAppliedKPa; });
}

void ReadCell(TReader& r, TSimCellRef& cell) {
    r.Byte("page", cell.Page);
    r.Byte("address", cell.Address);
}

// Serves the modules on the line and those inside the controller alike; the reader's path tells
// them apart in complaints, as in "controller.modules[0].serial".
void ReadModule(TReader& r, TSimModuleSpec& m) {
    r.Byte("address", m.Address);
    r.String("serial", m.Serial);
    r.Byte("typeCode", m.TypeCode);
    r.Integer("hardwareMajor", m.HardwareMajor, 0, 15);
    r.Integer("hardwareMinor", m.HardwareMinor, 0, 15);
    r.Integer("firmwareMajor", m.FirmwareMajor, 0, 15);
    r.Integer("firmwareMinor", m.FirmwareMinor, 0, 15);
    r.Float("accuracy", m.Accuracy);
    r.Byte("devType", m.DevType);
    r.Byte("accuracyUnits", m.AccuracyUnits);
    r.String("name", m.Name);
    r.String("temperatureClass", m.TemperatureClass);
    r.TimeStamp("calibrationTime", m.CalibrationTime);
    r.Integer("overloadCount", m.OverloadCount, 0, 4294967295u);
    r.Integer("calibratorOverloadCount", m.CalibratorOverloadCount, -2147483648LL, 2147483647u);
    r.TimeStamp("calibratorOverloadTime", m.CalibratorOverloadTime);
    r.Objects("ranges", m.Ranges, ReadRange);
    r.Byte("currentRange", m.CurrentRange);
    r.Object("pressure", m.Pressure, ReadPressure);
    // The key's presence makes the module a source; its keys default like the others.
    TSimSourceModel source = m.Source.value_or(TSimSourceModel());
    bool sourceGiven = false;
    // The callback runs only when the key holds an object, so sourceGiven records presence and not
    // content: "source": {} still makes the module a source, with every value at its default.
    r.Object("source", source, [&sourceGiven](TReader& sr, TSimSourceModel& s) {
        sourceGiven = true;
        ReadSource(sr, s);
    });
    if (sourceGiven) {
        m.Source = source;
    }
    r.Integer("startingReadingsAtStart", m.StartingReadingsAtStart, 0, 1000000);
    r.Integer("startingReadingsAfterReset", m.StartingReadingsAfterReset, 0, 1000000);
    r.Bool("faulty", m.Faulty);
    r.Bool("unreliable", m.Unreliable);
    r.Integer("extendedStatus", m.ExtendedStatus, 0, 65535);
    r.Float("zeroingThreshold", m.ZeroingThreshold);
    r.Integer("unlockCode", m.UnlockCode, 0, 4294967295u);
    r.Objects("corruptCells", m.CorruptCells, ReadCell);
}

void ReadController(TReader& r, TSimControllerSpec& controller) {
    r.Bool("present", controller.Present);
    r.Byte("faultCode", controller.FaultCode);
    r.Objects("modules", controller.Modules, ReadModule);
}

void ReadFault(TReader& r, TSimFault& fault) {
    // Starts empty and not from fault.Kind, so a missing "kind" is looked up as the empty name
    // instead of keeping the struct's default. ReadLabFault does the same, while the profile in
    // ReadLabController does keep its default.
    std::string kind;
    r.String("kind", kind);
    if (r.Ok() && !SimFaultKindFromName(kind, fault.Kind)) {
        r.Fail(r.Place(QStringLiteral("kind")) +
               ": expected one of silence, badCheckByte, wrongAddress, refuse, splitReply, "
               "garbagePrefix, delay");
    }
    // The lower limit of -1 lets through one value that no byte can take, so it stays distinct
    // from the addresses and codes 0 to 255.
    r.Integer("address", fault.Address, -1, 255);
    r.Integer("command", fault.Command, -1, 255);
    r.Integer("after", fault.After, 0, 1000000000);
    r.Integer("times", fault.Times, -1, 1000000000);
    r.Byte("code", fault.Code);
    r.Integer("replyAddress", fault.ReplyAddress, -1, 255);
    r.Integer("pauseMs", fault.PauseMs, 0, 3600000);
    r.Integer("splitAt", fault.SplitAt, 0, 1000);
    r.Bytes("garbage", fault.Garbage);
}

void ReadLabFault(TReader& r, TSimLabFault& fault) {
    std::string kind;
    r.String("kind", kind);
    if (r.Ok() && !SimLabFaultKindFromName(kind, fault.Kind)) {
        r.Fail(r.Place(QStringLiteral("kind")) +
               ": expected one of silence, garbage, error, disconnect, dropLink");
    }
    r.String("command", fault.Command);
    r.Integer("after", fault.After, 0, 1000000000);
    r.Integer("times", fault.Times, -1, 1000000000);
}

void ReadLabController(TReader& r, TSimLabControllerSetup& c) {
    // Begins with the name of the present profile, so that a missing key looks up the same profile
    // again.
    std::string profile = SimLabProfileName(c.Profile);
    r.String("profile", profile);
    if (r.Ok() && !SimLabProfileFromName(profile, c.Profile)) {
        r.Fail(r.Place(QStringLiteral("profile")) + ": expected one of pace, cpc, 6270a, ppc4");
    }
    r.String("identity", c.Identity);
    r.Bool("answersIdentity", c.AnswersIdentity);
    const auto notNegative = [](double v) { return v >= 0.0; };
    const auto positive = [](double v) { return v > 0.0; };
    SourceNumber(r, "timeConstantMs", c.TimeConstantMs, "of 0 or more", notNegative);
    SourceNumber(r, "inLimitsKPa", c.InLimitsKPa, "above 0", positive);
    SourceNumber(r, "dwellMs", c.DwellMs, "of 0 or more", notNegative);
    SourceNumber(r, "fullScaleKPa", c.FullScaleKPa, "above 0 and at most 1000000",
                 [](double v) { return v > 0.0 && v <= SimMaxAppliedKPa; });
    SourceNumber(r, "ventDoneKPa", c.VentDoneKPa, "above 0", positive);
    r.Double("initialKPa", c.InitialKPa);
    r.Bool("neverReaches", c.NeverReaches);
    SourceNumber(r, "stallKPa", c.StallKPa, "of 0 or more", notNegative);
    r.Bool("ventStuck", c.VentStuck);
    r.Objects("faults", c.Faults, ReadLabFault);
}

void ReadScenario(TReader& r, TSimScenario& s) {
    r.String("name", s.Name);
    r.String("description", s.Description);
    r.Objects("modules", s.Modules, ReadModule);
    r.Object("controller", s.Controller, ReadController);
    r.Objects("faults", s.Faults, ReadFault);
    r.Integer("portLostAfterFrames", s.PortLostAfterFrames, -1, 2147483647u);
    // The key's presence adds the laboratory's controller; its keys default like the others.
    TSimLabControllerSetup lab = s.LabController.value_or(TSimLabControllerSetup());
    bool labGiven = false;
    // As with a module's source, an empty object is enough to set labGiven and add a controller
    // made of defaults.
    r.Object("labController", lab, [&labGiven](TReader& lr, TSimLabControllerSetup& c) {
        labGiven = true;
        ReadLabController(lr, c);
    });
    if (labGiven) {
        s.LabController = lab;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

// The shortest decimal that reads back as the same float, so that 0.06f is written 0.06.
double FloatForJson(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double wide = value;
    std::from_chars(text, result.ptr, wide);
    return wide;
}

// Pads with zeros to at least the given digits and never cuts: Hex(31, 4) gives "0x001F", and a
// wider value keeps all its digits. The result is text, which Integer reads through its "0x" form.
QString Hex(std::uint64_t value, int digits) {
    return QStringLiteral("0x") +
           QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QJsonValue TimeStampJson(const TSimTimeStamp& t) {
    // A date that could be one reads as a date; anything else (never set, erased) as its bytes.
    const bool date = t[5] <= 99 && t[4] >= 1 && t[4] <= 12 && t[3] >= 1 && t[3] <= 31 &&
                      t[2] <= 23 && t[1] <= 59 && t[0] <= 59;
    if (date) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + t[5], t[4], t[3],
                      t[2], t[1], t[0]);
        return QString::fromLatin1(text);
    }
    QJsonArray bytes;
    for (std::uint8_t b : t) {
        bytes.append(int{b});
    }
    return bytes;
}

QJsonObject RangeJson(const TSimRangeSpec& range) {
    QJsonObject o;
    // The braces allow no narrowing, so a field widened beyond int would be diagnosed by the
    // compiler instead of being cut without notice.
    o[QStringLiteral("units")] = int{range.UnitsCode};
    o[QStringLiteral("urv")] = FloatForJson(range.Urv);
    o[QStringLiteral("lrv")] = FloatForJson(range.Lrv);
    o[QStringLiteral("zero")] = FloatForJson(range.Zero);
    o[QStringLiteral("gain")] = FloatForJson(range.Gain);
    o[QStringLiteral("factoryZero")] = FloatForJson(range.FactoryZero);
    o[QStringLiteral("factoryGain")] = FloatForJson(range.FactoryGain);
    o[QStringLiteral("userCorrectionCount")] = int{range.UserCorrectionCount};
    o[QStringLiteral("userCorrectionTime")] = TimeStampJson(range.UserCorrectionTime);
    return o;
}

QJsonObject ModuleJson(const TSimModuleSpec& m) {
    QJsonObject o;
    o[QStringLiteral("address")] = int{m.Address};
    o[QStringLiteral("serial")] = QString::fromStdString(m.Serial);
    o[QStringLiteral("typeCode")] = int{m.TypeCode};
    o[QStringLiteral("hardwareMajor")] = int{m.HardwareMajor};
    o[QStringLiteral("hardwareMinor")] = int{m.HardwareMinor};
    o[QStringLiteral("firmwareMajor")] = int{m.FirmwareMajor};
    o[QStringLiteral("firmwareMinor")] = int{m.FirmwareMinor};
    o[QStringLiteral("accuracy")] = FloatForJson(m.Accuracy);
    o[QStringLiteral("devType")] = Hex(m.DevType, 2);
    o[QStringLiteral("accuracyUnits")] = int{m.AccuracyUnits};
    o[QStringLiteral("name")] = QString::fromStdString(m.Name);
    o[QStringLiteral("temperatureClass")] = QString::fromStdString(m.TemperatureClass);
    o[QStringLiteral("calibrationTime")] = TimeStampJson(m.CalibrationTime);
    // A double holds 32-bit counts exactly, so these need no text form, unlike the seed below.
    o[QStringLiteral("overloadCount")] = static_cast<double>(m.OverloadCount);
    o[QStringLiteral("calibratorOverloadCount")] = static_cast<double>(m.CalibratorOverloadCount);
    o[QStringLiteral("calibratorOverloadTime")] = TimeStampJson(m.CalibratorOverloadTime);
    QJsonArray ranges;
    for (const TSimRangeSpec& range : m.Ranges) {
        ranges.append(RangeJson(range));
    }
    o[QStringLiteral("ranges")] = ranges;
    o[QStringLiteral("currentRange")] = int{m.CurrentRange};
    QJsonObject pressure;
    pressure[QStringLiteral("level")] = m.Pressure.Level;
    pressure[QStringLiteral("changePerMinute")] = m.Pressure.ChangePerMinute;
    pressure[QStringLiteral("changeUnit")] =
        m.Pressure.ChangeInPercent ? QStringLiteral("percent") : QStringLiteral("kPa");
    pressure[QStringLiteral("noise")] = m.Pressure.Noise;
    // From 2^53 upwards the seed is written as decimal text, since 9007199254740993 as a double
    // would come back as 9007199254740992. Integer accepts either form.
    if (static_cast<double>(m.Pressure.NoiseSeed) < kExactIntegerLimit) {
        pressure[QStringLiteral("seed")] = static_cast<double>(m.Pressure.NoiseSeed);
    } else {
        pressure[QStringLiteral("seed")] = QString::number(m.Pressure.NoiseSeed);
    }
    o[QStringLiteral("pressure")] = pressure;
    // Written only when set: the mere presence of the key would turn an ordinary module into a
    // source on loading.
    if (m.Source) {
        QJsonObject source;
        source[QStringLiteral("zeroOffset")] = m.Source->ZeroOffset;
        source[QStringLiteral("spanError")] = m.Source->SpanError;
        source[QStringLiteral("nonLinearity")] = m.Source->NonLinearity;
        source[QStringLiteral("hysteresis")] = m.Source->Hysteresis;
        source[QStringLiteral("noise")] = m.Source->Noise;
        source[QStringLiteral("timeConstantMs")] = m.Source->TimeConstantMs;
        source[QStringLiteral("applied")] = m.Source->Applied;
        o[QStringLiteral("source")] = source;
    }
    o[QStringLiteral("startingReadingsAtStart")] = m.StartingReadingsAtStart;
    o[QStringLiteral("startingReadingsAfterReset")] = m.StartingReadingsAfterReset;
    o[QStringLiteral("faulty")] = m.Faulty;
    o[QStringLiteral("unreliable")] = m.Unreliable;
    o[QStringLiteral("extendedStatus")] = Hex(m.ExtendedStatus, 4);
    o[QStringLiteral("zeroingThreshold")] = FloatForJson(m.ZeroingThreshold);
    o[QStringLiteral("unlockCode")] = Hex(m.UnlockCode, 8);
    QJsonArray cells;
    for (const TSimCellRef& cell : m.CorruptCells) {
        QJsonObject c;
        c[QStringLiteral("page")] = int{cell.Page};
        c[QStringLiteral("address")] = int{cell.Address};
        cells.append(c);
    }
    o[QStringLiteral("corruptCells")] = cells;
    return o;
}

QJsonObject FaultJson(const TSimFault& f) {
    QJsonObject o;
    o[QStringLiteral("kind")] = QString::fromLatin1(SimFaultKindName(f.Kind));
    o[QStringLiteral("address")] = f.Address;
    o[QStringLiteral("command")] = f.Command;
    o[QStringLiteral("after")] = f.After;
    o[QStringLiteral("times")] = f.Times;
    o[QStringLiteral("code")] = int{f.Code};
    o[QStringLiteral("replyAddress")] = f.ReplyAddress;
    o[QStringLiteral("pauseMs")] = f.PauseMs;
    o[QStringLiteral("splitAt")] = f.SplitAt;
    QStringList garbage;
    for (std::uint8_t b : f.Garbage) {
        // Two digits with a leading zero, so 2 becomes "02"; Bytes pairs digits after removing the
        // spaces and would misread a single one.
        garbage << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    o[QStringLiteral("garbage")] = garbage.join(QLatin1Char(' '));
    return o;
}

// The numbers here are doubles and are written directly, without the float conversion that the
// module's fields need.
QJsonObject LabControllerJson(const TSimLabControllerSetup& c) {
    QJsonObject o;
    o[QStringLiteral("profile")] = QString::fromLatin1(SimLabProfileName(c.Profile));
    o[QStringLiteral("identity")] = QString::fromStdString(c.Identity);
    o[QStringLiteral("answersIdentity")] = c.AnswersIdentity;
    o[QStringLiteral("timeConstantMs")] = c.TimeConstantMs;
    o[QStringLiteral("inLimitsKPa")] = c.InLimitsKPa;
    o[QStringLiteral("dwellMs")] = c.DwellMs;
    o[QStringLiteral("fullScaleKPa")] = c.FullScaleKPa;
    o[QStringLiteral("ventDoneKPa")] = c.VentDoneKPa;
    o[QStringLiteral("initialKPa")] = c.InitialKPa;
    o[QStringLiteral("neverReaches")] = c.NeverReaches;
    o[QStringLiteral("stallKPa")] = c.StallKPa;
    o[QStringLiteral("ventStuck")] = c.VentStuck;
    QJsonArray faults;
    for (const TSimLabFault& f : c.Faults) {
        QJsonObject fault;
        fault[QStringLiteral("kind")] = QString::fromLatin1(SimLabFaultKindName(f.Kind));
        fault[QStringLiteral("command")] = QString::fromStdString(f.Command);
        fault[QStringLiteral("after")] = f.After;
        fault[QStringLiteral("times")] = f.Times;
        faults.append(fault);
    }
    o[QStringLiteral("faults")] = faults;
    return o;
}

} // namespace

bool SimScenarioFromJson(const std::string& json, TSimScenario& scenario, std::string& error) {
    // Needed before any reading, because TReader takes text left over from an earlier call for a
    // failure.
    error.clear();
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "JSON error at offset " + std::to_string(parseError.offset) + ": " +
                parseError.errorString().toStdString();
        return false;
    }
    // A list at the top level is valid JSON and passes the parser, so it needs a check of its own.
    if (!document.isObject()) {
        error = "the scenario must be a JSON object";
        return false;
    }
    // A fresh object, not the caller's: omitted keys get the struct's defaults instead of values
    // from a scenario loaded before, and the caller's scenario stays untouched on failure.
    TSimScenario read;
    TReader reader(document.object(), std::string(), error);
    ReadScenario(reader, read);
    reader.RejectUnknown();
    if (!error.empty()) {
        return false;
    }
    // Runs only on a scenario whose keys were all read without complaint. Unlike the reader, which
    // stops at the first complaint, this reports all the problems found, joined with "; ".
    const std::vector<std::string> problems = SimValidateScenario(read);
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            error += (error.empty() ? "" : "; ") + problem;
        }
        return false;
    }
    scenario = std::move(read);
    return true;
}

// Writes fields at their defaults too, so a saved scenario does not change its meaning when a
// default does; only "source" and "labController" are left out when not set. Nothing is validated
// here, so an invalid scenario is written as it stands and refused on loading. QJsonObject keeps
// its keys sorted, so the order of the assignments does not show in the text.
std::string SimScenarioToJson(const TSimScenario& s) {
    QJsonObject o;
    o[QStringLiteral("name")] = QString::fromStdString(s.Name);
    o[QStringLiteral("description")] = QString::fromStdString(s.Description);
    QJsonArray modules;
    for (const TSimModuleSpec& m : s.Modules) {
        modules.append(ModuleJson(m));
    }
    o[QStringLiteral("modules")] = modules;
    QJsonObject controller;
    controller[QStringLiteral("present")] = s.Controller.Present;
    controller[QStringLiteral("faultCode")] = int{s.Controller.FaultCode};
    QJsonArray controllerModules;
    for (const TSimModuleSpec& m : s.Controller.Modules) {
        controllerModules.append(ModuleJson(m));
    }
    controller[QStringLiteral("modules")] = controllerModules;
    o[QStringLiteral("controller")] = controller;
    QJsonArray faults;
    for (const TSimFault& f : s.Faults) {
        faults.append(FaultJson(f));
    }
    o[QStringLiteral("faults")] = faults;
    o[QStringLiteral("portLostAfterFrames")] = s.PortLostAfterFrames;
    // Left out when there is none, because on loading the key alone adds a controller.
    if (s.LabController) {
        o[QStringLiteral("labController")] = LabControllerJson(*s.LabController);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

// Puts the path in front of each failure message, including those from parsing, so the caller can
// show the error as it is. The scenario is changed only on success.
bool SimLoadScenarioFile(const std::string& path, TSimScenario& scenario, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    // The size in the text is fixed by hand and has to follow SimMaxScenarioFileBytes if that
    // changes.
    const std::string tooLarge = path + ": larger than 16 MiB, the most a scenario file may hold";
    // A device or a pipe tells no size: the bound is on what is read, one byte past the limit
    // telling that there is more.
    if (!file.isSequential() && file.size() > SimMaxScenarioFileBytes) {
        error = tooLarge;
        return false;
    }
    // The read is bounded even when the size was checked above, since a file can grow in between.
    const QByteArray content = file.read(SimMaxScenarioFileBytes + 1);
    // A failed read can return no or too few bytes, so it is tested before parsing; otherwise the
    // user would see a JSON error in place of the real cause.
    if (file.error() != QFileDevice::NoError) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    // Content of exactly the limit passes; the extra byte asked for above is what makes a larger
    // input recognisable.
    if (content.size() > SimMaxScenarioFileBytes) {
        error = tooLarge;
        return false;
    }
    if (!SimScenarioFromJson(content.toStdString(), scenario, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Built-in names come first, so a file with the same name as one is reached only through a path
// that differs from it, such as "./name". A mistyped built-in name ends as an attempt to open a
// file and is reported that way.
bool SimResolveScenario(const std::string& nameOrPath, TSimScenario& scenario, std::string& error) {
    error.clear();
    if (SimBuiltInScenario(nameOrPath, scenario)) {
        return true;
    }
    return SimLoadScenarioFile(nameOrPath, scenario, error);
}

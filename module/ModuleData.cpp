#include "module/ModuleData.h"

#include "resources/StringTable.h"

#include <cmath>
#include <cstdio>

namespace {

// Device type byte.
constexpr std::uint8_t kLowBitsMask = 0x07;
constexpr std::uint8_t kExBit = 0x08;
constexpr std::uint8_t kFamilyMask = 0x70;
constexpr std::uint8_t kFamilyUnknownBit = 0x40; // family codes 4..7 are not known
constexpr unsigned kFamilyShift = 4;
constexpr std::uint8_t kNoZeroingBit = 0x80;

// Device status byte.
constexpr std::uint8_t kFaultyBit = 0x80;
constexpr std::uint8_t kStartingBit = 0x40;
constexpr std::uint8_t kUnreliableBit = 0x08;

// String ids of the code tables.
constexpr int kIdGeneralExecution = 1071;
constexpr int kIdExExecution = 1072;
constexpr int kIdFirstPressureKind = 1073; // codes 0..3
constexpr int kIdUnknownPressureKind = 1077;
constexpr unsigned kPressureKindCount = 4;
constexpr int kIdFirstUnit = 1078;   // codes 0..9
constexpr int kIdUnknownUnit = 1088; // not in the table: empty text
constexpr int kIdAccuracyPercent = 1089;
constexpr int kIdAccuracyPascal = 1090;
constexpr int kIdUnknownAccuracyUnit = 1091; // not in the table: empty text
constexpr int kIdFirstOperation = 1092;      // operations 0..3
constexpr int kIdFirstFamily = 1098;         // family codes 0..3
constexpr int kIdUnknownFamily = 1102;
constexpr int kIdZeroingYes = 1103;
constexpr int kIdZeroingNo = 1104;

// Factor per kPa of each unit code. Single-precision constants on purpose: conversions must
// give the same figures as the module's own firmware, which holds them as floats (so 1 MPa is
// 999999.9375 Pa, not one million).
constexpr std::array<float, kUnitCount> kUnitFactors = {
    1.0f,       // kPa
    0.001f,     // MPa
    1000.0f,    // Pa
    0.01f,      // bar
    10.0f,      // mbar
    101.972f,   // kgf/m2
    0.0101972f, // kgf/cm2
    101.972f,   // mm H2O
    7.50062f,   // mm Hg
    0.14504f,   // psi
};

// Operations offered when the module can be zeroed: the zero offset is then set by zeroing, so
// only the slope can be corrected by hand.
constexpr std::array<std::uint8_t, 2> kSlopeOperations = {{coSlope, coSlopeRollback}};
constexpr std::array<std::uint8_t, 4> kAllOperations = {
    {coZeroOffset, coSlope, coZeroOffsetRollback, coSlopeRollback}};

// Reflected form of 0x31 is 0x8C; each entry is eight shift steps of the byte alone.
constexpr std::array<std::uint8_t, 256> MakeCrcTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint8_t>((crc & 1u) ? (crc >> 1) ^ 0x8Cu : crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x5E && kCrcTable[128] == 0x8C, "1-Wire CRC-8 table");

bool OperationsForAll(std::uint8_t devType) {
    return !ZeroingSupported(devType);
}

} // namespace

std::string RangeKey(unsigned rangeNumber, const std::string& item) {
    char group[32];
    std::snprintf(group, sizeof group, kRangeKeyFormat, static_cast<int>(rangeNumber));
    return group + item;
}

std::string ValidFlagKey(const std::string& key) {
    return key + kValidFlagSuffix;
}

std::array<std::string, kTimeStampSize> TimeStampKeys(const std::string& key) {
    std::array<std::string, kTimeStampSize> keys;
    for (std::size_t i = 0; i < kTimeStampSize; ++i) {
        keys[i] = key + kTimeStampSuffixes[i];
    }
    return keys;
}

std::uint8_t ModuleDataChecksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc = kCrcTable[crc ^ bytes[i]];
    }
    return crc;
}

std::uint8_t ModuleDataChecksumTable(std::uint8_t index) {
    return kCrcTable[index];
}

bool FamilyCodeSet(std::uint8_t devType) {
    return (devType & kFamilyMask) != 0;
}
bool IsExVersion(std::uint8_t devType) {
    return (devType & kExBit) != 0;
}
bool ZeroingSupported(std::uint8_t devType) {
    return (devType & kNoZeroingBit) == 0;
}
bool LowBitsClear(std::uint8_t devType) {
    return (devType & kLowBitsMask) == 0;
}

std::string FamilyText(std::uint8_t devType) {
    if (devType & kFamilyUnknownBit) {
        return ResString(kIdUnknownFamily);
    }
    return ResString(kIdFirstFamily + ((devType & kFamilyMask) >> kFamilyShift));
}

std::string ZeroingText(std::uint8_t devType) {
    return ResString(ZeroingSupported(devType) ? kIdZeroingYes : kIdZeroingNo);
}

std::string ExecutionText(std::uint8_t devType) {
    return ResString(IsExVersion(devType) ? kIdExExecution : kIdGeneralExecution);
}

std::string PressureKindText(unsigned code) {
    if (code >= kPressureKindCount) {
        return ResString(kIdUnknownPressureKind);
    }
    return ResString(kIdFirstPressureKind + static_cast<int>(code));
}

float UnitFactor(unsigned code) {
    return code < kUnitCount ? kUnitFactors[code] : 0.0f;
}

std::string UnitText(unsigned code) {
    if (code >= kUnitCount) {
        return ResString(kIdUnknownUnit);
    }
    return ResString(kIdFirstUnit + static_cast<int>(code));
}

void FillUnitList(std::vector<std::string>& list) {
    list.clear();
    for (unsigned code = 0; code < kUnitCount; ++code) {
        list.push_back(UnitText(code));
    }
}

float ConvertPressure(float value, unsigned fromCode, unsigned toCode) {
    if (fromCode >= kUnitCount || toCode >= kUnitCount) {
        return 0.0f;
    }
    // Both steps in extended precision, one rounding to float at the end; where long double is
    // no wider than double (MSVC) the steps are in double.
    const long double quotient =
        static_cast<long double>(value) / static_cast<long double>(kUnitFactors[fromCode]);
    const long double product = quotient * static_cast<long double>(kUnitFactors[toCode]);
    return static_cast<float>(product);
}

int AccuracyDecimals(double accuracy) {
    return accuracy >= 1.0 ? 0 : 3;
}

std::string AccuracyUnitText(unsigned code, std::uint8_t devType) {
    // Modules of family 0 always state their accuracy in percent, whatever the cell says.
    if (!FamilyCodeSet(devType) || code == 0) {
        return ResString(kIdAccuracyPercent);
    }
    if (code == 1) {
        return ResString(kIdAccuracyPascal);
    }
    return ResString(kIdUnknownAccuracyUnit);
}

void FillCorrectionOperations(std::vector<std::string>& list, std::uint8_t devType) {
    list.clear();
    if (OperationsForAll(devType)) {
        for (std::uint8_t op : kAllOperations) {
            list.push_back(ResString(kIdFirstOperation + op));
        }
    } else {
        for (std::uint8_t op : kSlopeOperations) {
            list.push_back(ResString(kIdFirstOperation + op));
        }
    }
}

std::uint8_t CorrectionOperationAt(int index, std::uint8_t devType) {
    if (index < 0) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(index);
    if (OperationsForAll(devType)) {
        return i < kAllOperations.size() ? kAllOperations[i] : 0;
    }
    return i < kSlopeOperations.size() ? kSlopeOperations[i] : 0;
}

bool MagnitudeBelow(double x, double a, double b) {
    return std::fabs(x) < std::fmax(std::fabs(a), std::fabs(b));
}

bool SlopeCoefficientValid(double k) {
    return k > 0.5 && k < 1.5;
}

bool IsFaulty(std::uint8_t status) {
    return (status & kFaultyBit) != 0;
}
bool IsStarting(std::uint8_t status) {
    return (status & kStartingBit) != 0;
}
bool IsUnreliable(std::uint8_t status) {
    return (status & kUnreliableBit) != 0;
}

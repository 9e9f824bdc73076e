#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The module's non-volatile memory as the program uses it: where each cell lies, how it is
// encoded, the CRC-8 that protects some cells, and the code tables that turn the module's codes
// (device type byte, unit codes, status bytes) into texts, lists and decisions.
//
// Memory is addressed by page and address within the page. Multi-byte values are little-endian,
// floats IEEE-754 single precision, texts Windows-1251 padded with zero bytes. A time stamp is six
// bytes: second, minute, hour, day, month, year within the century.

// ---------------------------------------------------------------------------------------------
// Cell layout

// Encoding of a cell's value; the numbers are the codes of the cell tables.
enum TCellType : std::uint8_t {
    ctInt32 = 0,     // signed 32-bit
    ctUInt8 = 1,     // unsigned 8-bit
    ctUInt16 = 2,    // unsigned 16-bit
    ctUInt32 = 3,    // unsigned 32-bit
    ctText = 4,      // text of the cell's length, ending at the first zero byte
    ctTimeStamp = 5, // six bytes, stored under six keys (kTimeStampSuffixes)
    ctFloat = 6,     // IEEE-754 single precision
};

// A protected cell is followed directly by this many checksum bytes.
constexpr std::size_t ChecksumSize() {
    return 1;
}

// One cell of the module's memory and the property key its decoded value is stored under.
struct TModuleCell {
    std::uint8_t Address;
    std::uint8_t Length; // value bytes, without the checksum byte
    TCellType Type;
    // General cells: the whole key. Range cells: the item name; the key is RangeKey(n, Key).
    const char* Key;
    bool HasChecksum;
    // Stored under the key instead of the value when the checksum does not match ("" when the
    // cell has no checksum).
    const char* FailureText;

    // Bytes to ask the module for: the value and, for a protected cell, its checksum byte.
    constexpr std::uint8_t ReadLength() const {
        return static_cast<std::uint8_t>(Length + (HasChecksum ? ChecksumSize() : 0));
    }
};

// The page of the general (identification and overload) data.
constexpr std::uint8_t kGeneralDataPage = 7;

// General cells on page 7, in reading order. The overload counter is kept twice, each copy with
// its own checksum, so that one damaged copy does not lose the count.
inline constexpr std::array<TModuleCell, 13> kGeneralCells = {{
    {10, 1, ctUInt8, "Module.GeneralInfo:DevType", false, ""},
    {12, 10, ctText, "Module.GeneralInfo:Name", false, ""},
    {23, 6, ctTimeStamp, "Module.GeneralInfo:CalibrationTimeDate", false, ""},
    {30, 4, ctFloat, "Module.GeneralInfo:ModuleUrv", false, ""},
    {34, 1, ctUInt8, "Module.GeneralInfo:ModuleUnits", false, ""},
    {39, 4, ctInt32, "Module.GeneralInfo:CalibratorOverCnt", false, ""},
    {43, 6, ctTimeStamp, "Module.GeneralInfo:CalibratorOverTimeDate", false, ""},
    {54, 1, ctUInt8, "Module.GeneralInfo:CurrRangeIndex", false, ""},
    {55, 4, ctFloat, "Module.GeneralInfo:ModuleLrv", false, ""},
    {60, 1, ctUInt8, "Module.GeneralInfo:AccuracyUnits", false, ""},
    {61, 10, ctText, "Module.GeneralInfo:TemperatureClass", false, ""},
    {80, 4, ctUInt32, "Module.GeneralInfo:ModuleOverCntCopy1", true, "0"},
    {96, 4, ctUInt32, "Module.GeneralInfo:ModuleOverCntCopy2", true, "0"},
}};

// Per-range cells. Each measuring range has a page of its own: page = range index counted from 0.
// Zero and Gain are the range's current zero offset and slope; the factory copies are kept so
// that a user correction can be reverted.
inline constexpr TModuleCell kZeroCell = {120, 4, ctFloat, "Zero", false, ""};
inline constexpr TModuleCell kGainCell = {124, 4, ctFloat, "Gain", false, ""};
inline constexpr TModuleCell kFactoryGainCell = {144, 4, ctFloat, "FactoryGain", true, "1.0"};
inline constexpr TModuleCell kFactoryZeroCell = {165, 4, ctFloat, "FactoryZero", true, "0.0"};

// The float cells of a range in reading order (120, 124, 144, 165); the user-correction record
// at 156 lies between the last two in memory but is read after them.
inline constexpr std::array<TModuleCell, 4> kRangeFloatCells = {
    {kZeroCell, kGainCell, kFactoryGainCell, kFactoryZeroCell}};

// Bytes in a time stamp: second, minute, hour, day, month, year (two digits).
constexpr std::size_t kTimeStampSize = 6;

// The user-correction record of a range: how often the operator corrected the range and when
// last. One checksum covers the whole record, so on a mismatch every one of its keys gets
// FailureText.
struct TUserCorrectionRecord {
    static constexpr std::uint8_t Address = 156;
    static constexpr std::uint8_t Length = 8;
    static constexpr std::uint8_t ChecksumAddress = 164; // Address + Length
    static constexpr std::uint8_t CountOffset = 0;       // unsigned 16-bit
    static constexpr std::uint8_t TimeStampOffset = 2;   // kTimeStampSize bytes
    static constexpr const char* CountItem = "UserCalibrationCount";
    static constexpr const char* TimeStampItem = "UserCalibrationTimeDate"; // + the six suffixes
    // The record's key ends in "UserCalibration"; its validity key appends "Info_ValidFlag".
    static constexpr const char* ValidFlagItem = "UserCalibrationInfo_ValidFlag";
    static constexpr const char* FailureText = "0";

    static constexpr std::uint8_t ReadLength() {
        return static_cast<std::uint8_t>(Length + ChecksumSize());
    }
};

// ---------------------------------------------------------------------------------------------
// Property keys of the cells

// Group of the keys of one range; %d is the range number counted from 1 (range index + 1).
inline constexpr const char* kRangeKeyFormat = "Module.Range%d:";
// Appended to a protected cell's key: 1 when its checksum matched, 0 when not.
inline constexpr const char* kValidFlagSuffix = "_ValidFlag";
// Appended to a time stamp's key, one per byte, in the order of the bytes.
inline constexpr std::array<const char*, kTimeStampSize> kTimeStampSuffixes = {
    {"_ss", "_mm", "_hh", "_DD", "_MM", "_YY"}};

// "Module.Range<rangeNumber>:<item>", rangeNumber counted from 1.
std::string RangeKey(unsigned rangeNumber, const std::string& item);
// The key under which a protected cell's checksum result is stored.
std::string ValidFlagKey(const std::string& key);
// The six keys of a time stamp stored under key, in the order of its bytes.
std::array<std::string, kTimeStampSize> TimeStampKeys(const std::string& key);

// ---------------------------------------------------------------------------------------------
// Checksum

// CRC-8 of the module's protected cells: polynomial x^8 + x^5 + x^4 + 1 processed least
// significant bit first (the 1-Wire CRC), initial value 0xFF, no final XOR.
std::uint8_t ModuleDataChecksum(const std::uint8_t* bytes, std::size_t count);
// The byte-wise table of that CRC (entry i is the CRC step for crc XOR byte = i).
std::uint8_t ModuleDataChecksumTable(std::uint8_t index);

// ---------------------------------------------------------------------------------------------
// Device type byte ("Module.GeneralInfo:DevType")

bool FamilyCodeSet(std::uint8_t devType);    // bits 4..6 not all clear
bool IsExVersion(std::uint8_t devType);      // bit 3: explosion-proof execution
bool ZeroingSupported(std::uint8_t devType); // bit 7 clear
bool LowBitsClear(std::uint8_t devType);     // bits 0..2 all clear
std::string FamilyText(std::uint8_t devType);
std::string ZeroingText(std::uint8_t devType);
// Text of the execution (Ex or general industrial) from bit 3.
std::string ExecutionText(std::uint8_t devType);

// ---------------------------------------------------------------------------------------------
// Module type, units and accuracy

// Module type code of command 0 (gauge, absolute, vacuum, gauge-vacuum).
std::string PressureKindText(unsigned code);

constexpr unsigned kUnitCount = 10; // unit codes 0..9
// Factor that gives a value in the unit from a value in kPa; 0 for a code above 9.
float UnitFactor(unsigned code);
// Unit name; empty above 9.
std::string UnitText(unsigned code);
// Clears the list and adds the ten unit names in code order.
void FillUnitList(std::vector<std::string>& list);
// value / factor(fromCode) * factor(toCode) in extended precision, rounded once to float;
// 0 when either code is above 9.
float ConvertPressure(float value, unsigned fromCode, unsigned toCode);

// Decimals shown for the module's accuracy: 0 from 1.0 up, else 3.
int AccuracyDecimals(double accuracy);
// Unit of the accuracy figure ("Module.GeneralInfo:AccuracyUnits").
std::string AccuracyUnitText(unsigned code, std::uint8_t devType);

// ---------------------------------------------------------------------------------------------
// User correction

// Operation identifiers of command 129.
enum TCorrectionOperation : std::uint8_t {
    coZeroOffset = 0,
    coSlope = 1,
    coZeroOffsetRollback = 2,
    coSlopeRollback = 3,
};

// Clears the list and adds the texts of the operations offered for devType: all four when the
// module cannot be zeroed (bit 7 set), else the slope correction and its rollback.
void FillCorrectionOperations(std::vector<std::string>& list, std::uint8_t devType);
// Operation identifier of entry index of that list; 0 when index is outside it.
std::uint8_t CorrectionOperationAt(int index, std::uint8_t devType);

// true when |x| < max(|a|, |b|).
bool MagnitudeBelow(double x, double a, double b);
// true when 0.5 < k < 1.5.
bool SlopeCoefficientValid(double k);

// ---------------------------------------------------------------------------------------------
// Device status byte (status byte 1 of every reply)

bool IsFaulty(std::uint8_t status);     // bit 7
bool IsStarting(std::uint8_t status);   // bit 6: cold start in progress
bool IsUnreliable(std::uint8_t status); // bit 3: pressure value not reliable

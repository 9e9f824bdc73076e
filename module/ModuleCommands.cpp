/*
 * Lays out the request data of each module command and decodes the replies into the command's
 * fields. Prepare settles whether an answer is expected, FillRequest writes the data and returns
 * its byte count, and ParseReply is reached from the base class's answer handler only on response
 * code 0. Read commands check the reply length before changing a field, so a short reply leaves
 * the previous values in place. The two memory commands also keep a byte vector, whose accessors
 * check their bounds first.
 */
#include "module/ModuleCommands.h"

#include "module/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace {

// True when count bytes starting at index lie inside a vector of size bytes. Written so that a
// huge index or count cannot wrap around.
bool Fits(std::size_t index, std::size_t count, std::size_t size) {
    // The first test must come first: it keeps size - index from wrapping below zero. With size 8,
    // index 6 and count 4, only 2 bytes remain, so the answer is false; index 8 with count 0 still
    // fits.
    return index <= size && count <= size - index;
}

// Starts at the highest byte and shifts it up as lower ones join: bytes 34 12 with width 2 give
// 0x12, then 0x1234. It checks no bounds itself, so callers must pass Fits first.
std::uint32_t LittleEndianAt(const std::vector<std::uint8_t>& data, std::size_t index,
                             std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t k = width; k-- > 0;)
        value = (value << 8) | data[index + k];
    return value;
}

} // namespace

// --- 0: identification ---------------------------------------------------------------------

void TModCmd0_ReadInfo::Prepare(bool) {
    // The caller's flag is ignored, because without an answer there would be nothing to decode.
    // The assignment also resets the field when the object is reused.
    NoReply = false;
}

std::uint8_t TModCmd0_ReadInfo::FillRequest(TRSCommTransaction&) {
    return 0;
}

bool TModCmd0_ReadInfo::ParseReply(const TRSCommTransaction& transaction) {
    // 18 is ten text bytes, four single bytes and a four-byte float at 14. Returning false makes
    // the base set Result to trBadReplyData while ResponseCode stays 0, so ResponseCode alone does
    // not show that the fields are fresh.
    if (transaction.GetDataLength() < MinReplyLength)
        return false;
    // Ten bytes of Windows-1251 text, zero-padded when shorter.
    Serial = Cp1251ToUtf8(transaction.GetDataString(0, 10));
    RangeCount = transaction.GetDataByte(10);
    ModType = transaction.GetDataByte(11);
    // Revisions pack major in the high nibble and minor in the low one.
    const std::uint8_t hard = transaction.GetDataByte(12);
    // For example, 0x21 gives major 2 and minor 1; neither part can exceed 15.
    HardRevMajor = hard >> 4;
    HardRevMinor = hard & 0x0F;
    const std::uint8_t soft = transaction.GetDataByte(13);
    SoftRevMajor = soft >> 4;
    SoftRevMinor = soft & 0x0F;
    Accuracy = transaction.GetDataFloat(14);
    return true;
}

// --- 1: pressure ---------------------------------------------------------------------------

void TModCmd1_ReadPressure::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd1_ReadPressure::FillRequest(TRSCommTransaction&) {
    return 0;
}

bool TModCmd1_ReadPressure::ParseReply(const TRSCommTransaction& transaction) {
    // One units byte and a four-byte float make up the 5 bytes required.
    if (transaction.GetDataLength() < MinReplyLength)
        return false;
    UnitsCode = transaction.GetDataByte(0);
    Pressure = transaction.GetDataFloat(1);
    return true;
}

// --- 14: range description -----------------------------------------------------------------

void TModCmd14_ReadRangeInfo::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd14_ReadRangeInfo::FillRequest(TRSCommTransaction& transaction) {
    // AnyRangeIndex goes out unchanged as 255; it is not replaced by a real range number here.
    transaction.SetDataByte(0, RangeIndex);
    return 1;
}

bool TModCmd14_ReadRangeInfo::ParseReply(const TRSCommTransaction& transaction) {
    if (transaction.GetDataLength() < MinReplyLength)
        return false;
    // An answer about another range than the one asked for is not this request's answer.
    const std::uint8_t index = transaction.GetDataByte(0);
    if (RangeIndex != AnyRangeIndex && index != RangeIndex)
        return false;
    // This overwrites AnyRangeIndex with the range reported. A reused object then asks for that
    // range and accepts no other, until the caller sets RangeIndex again.
    RangeIndex = index;
    UnitsCode = transaction.GetDataByte(1);
    RangeUrv = transaction.GetDataFloat(2);
    RangeLrv = transaction.GetDataFloat(6);
    return true;
}

// --- 34: averaging -------------------------------------------------------------------------

void TModCmd34_SetPressureAveraging::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd34_SetPressureAveraging::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataDWord(0, Averaging);
    return 4;
}

// No reply data are decoded, so any length is accepted. The base calls this only on response code
// 0, and returning true leaves its Result as it was.
bool TModCmd34_SetPressureAveraging::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 35: active range ----------------------------------------------------------------------

void TModCmd35_SetActiveRange::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd35_SetActiveRange::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataByte(0, RangeIndex);
    return 1;
}

bool TModCmd35_SetActiveRange::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 42: reset -----------------------------------------------------------------------------

void TModCmd42_ResetDevice::Prepare(bool noReplyFlag) {
    // Here the caller's choice is kept. After a successful send-only exchange the base sets
    // ResponseCode to 0 without calling ParseReply, so that 0 does not mean the module confirmed
    // the reset.
    NoReply = noReplyFlag;
}

std::uint8_t TModCmd42_ResetDevice::FillRequest(TRSCommTransaction&) {
    return 0;
}

bool TModCmd42_ResetDevice::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 43: zeroing ---------------------------------------------------------------------------

void TModCmd43_SetOffset::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd43_SetOffset::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataFloat(0, RefPressure);
    // The returned length decides whether the second value is part of the request: 4 bytes for the
    // reference alone, 8 with both. Setting CurrentPressure without the flag has no effect.
    if (!HasCurrentPressure)
        return 4;
    transaction.SetDataFloat(4, CurrentPressure);
    return 8;
}

bool TModCmd43_SetOffset::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 48: additional status -----------------------------------------------------------------

void TModCmd48_ReadAddStatus::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd48_ReadAddStatus::FillRequest(TRSCommTransaction&) {
    return 0;
}

bool TModCmd48_ReadAddStatus::ParseReply(const TRSCommTransaction& transaction) {
    if (transaction.GetDataLength() < MinReplyLength)
        return false;
    AddStatus = transaction.GetDataWord(0);
    return true;
}

// --- 128: unlock ---------------------------------------------------------------------------

void TModCmd128_UnlockDevice::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd128_UnlockDevice::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataDWord(0, UnlockCode);
    return 4;
}

bool TModCmd128_UnlockDevice::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 129: user correction ------------------------------------------------------------------

void TModCmd129_UserCalibration::Prepare(bool) {
    NoReply = false;
}

// One operation byte, a four-byte float at 1 and six time bytes from 5 make 11. The time runs from
// second to year, the same order as TModTimeStamp.
std::uint8_t TModCmd129_UserCalibration::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataByte(0, OperationId);
    transaction.SetDataFloat(1, NewCoefficient);
    transaction.SetDataByte(5, Second);
    transaction.SetDataByte(6, Minute);
    transaction.SetDataByte(7, Hour);
    transaction.SetDataByte(8, Day);
    transaction.SetDataByte(9, Month);
    transaction.SetDataByte(10, Year);
    return 11;
}

bool TModCmd129_UserCalibration::ParseReply(const TRSCommTransaction&) {
    return true;
}

// --- 140: memory read ----------------------------------------------------------------------

void TModCmd140_ReadEeprom::Prepare(bool) {
    NoReply = false;
}

std::uint8_t TModCmd140_ReadEeprom::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataByte(0, Page);
    transaction.SetDataByte(1, MemAddress);
    transaction.SetDataByte(2, Length);
    return 3;
}

bool TModCmd140_ReadEeprom::ParseReply(const TRSCommTransaction& transaction) {
    // Length serves as both the request's count and the measure of the reply, so it must not
    // change in between. On a short reply FData keeps the bytes of the previous read.
    if (transaction.GetDataLength() < Length)
        return false;
    // Bytes beyond the requested length are not part of the cell asked for.
    FData.resize(Length);
    for (unsigned i = 0; i < Length; ++i)
        FData[i] = transaction.GetDataByte(i);
    return true;
}

// A 0 may be a stored byte or a position out of range; compare with Data().size() where the
// difference matters.
std::uint8_t TModCmd140_ReadEeprom::GetByte(std::size_t index) const {
    return Fits(index, 1, FData.size()) ? FData[index] : 0;
}

std::uint16_t TModCmd140_ReadEeprom::GetWord(std::size_t index) const {
    if (!Fits(index, 2, FData.size()))
        return 0;
    return static_cast<std::uint16_t>(LittleEndianAt(FData, index, 2));
}

std::uint32_t TModCmd140_ReadEeprom::GetDWord(std::size_t index) const {
    if (!Fits(index, 4, FData.size()))
        return 0;
    return LittleEndianAt(FData, index, 4);
}

// Copying the bits keeps the sign: four FF bytes read as -1. A position out of range gives 0
// through GetDWord.
std::int32_t TModCmd140_ReadEeprom::GetInt(std::size_t index) const {
    const std::uint32_t bits = GetDWord(index);
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The stored bytes are taken as a float's bit pattern, so 00 00 80 3F reads as 1.0. Out of range,
// the zero bits from GetDWord give 0.0.
float TModCmd140_ReadEeprom::GetFloat(std::size_t index) const {
    const std::uint32_t bits = GetDWord(index);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The whole field must fit, even if a zero byte would end the text sooner: with 10 bytes read,
// index 4 and length 8 give an empty string.
std::string TModCmd140_ReadEeprom::GetText(std::size_t index, std::size_t length) const {
    if (!Fits(index, length, FData.size()))
        return {};
    const auto first = FData.begin() + static_cast<std::ptrdiff_t>(index);
    const auto last = std::find(first, first + static_cast<std::ptrdiff_t>(length), 0);
    return Cp1251ToUtf8(std::string(first, last));
}

bool TModCmd140_ReadEeprom::GetTimeStamp(std::size_t index, TModTimeStamp& stamp) const {
    if (!Fits(index, stamp.size(), FData.size()))
        return false;
    std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(index), stamp.size(), stamp.begin());
    return true;
}

// --- 141: memory write ---------------------------------------------------------------------

void TModCmd141_WriteEeprom::Prepare(bool) {
    NoReply = false;
}

// Three leading bytes precede the data, so a vector of 4 bytes gives a count of 7. Indexing FData
// up to FLength relies on SetLength, the only place that changes either size, keeping them equal.
std::uint8_t TModCmd141_WriteEeprom::FillRequest(TRSCommTransaction& transaction) {
    transaction.SetDataByte(0, Page);
    transaction.SetDataByte(1, MemAddress);
    transaction.SetDataByte(2, FLength);
    // A frame holds at most 32 (direct) or 29 (through the controller) vector bytes; the
    // framing's setters drop what does not fit and its byte count is limited the same way.
    for (unsigned i = 0; i < FLength; ++i)
        transaction.SetDataByte(3 + i, FData[i]);
    // n + 3 would wrap for n above 252; the framing limits the count far below 255 anyway.
    return static_cast<std::uint8_t>(std::min(FLength + 3u, 255u));
}

bool TModCmd141_WriteEeprom::ParseReply(const TRSCommTransaction&) {
    return true;
}

// Call this before the writers: earlier contents are cleared even when n is unchanged, and until
// it is called the vector is empty and every write is dropped.
void TModCmd141_WriteEeprom::SetLength(std::uint8_t n) {
    FLength = n;
    FData.assign(n, 0);
}

void TModCmd141_WriteEeprom::SetByte(std::size_t index, std::uint8_t value) {
    if (Fits(index, 1, FData.size()))
        FData[index] = value;
}

// Either both bytes are stored or neither, so a word aimed at the last byte changes nothing.
// 0x1234 is stored as 34 12.
void TModCmd141_WriteEeprom::SetWord(std::size_t index, std::uint16_t value) {
    if (!Fits(index, 2, FData.size()))
        return;
    FData[index] = static_cast<std::uint8_t>(value);
    FData[index + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TModCmd141_WriteEeprom::SetDWord(std::size_t index, std::uint32_t value) {
    if (!Fits(index, 4, FData.size()))
        return;
    // The lowest byte goes first, matching what LittleEndianAt reads back.
    for (std::size_t k = 0; k < 4; ++k)
        FData[index + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

void TModCmd141_WriteEeprom::SetFloat(std::size_t index, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetDWord(index, bits);
}

// Stores all six bytes or none; the caller gets no sign that a stamp was dropped.
void TModCmd141_WriteEeprom::SetTimeStamp(std::size_t index, const TModTimeStamp& stamp) {
    if (Fits(index, stamp.size(), FData.size()))
        std::copy(stamp.begin(), stamp.end(), FData.begin() + static_cast<std::ptrdiff_t>(index));
}

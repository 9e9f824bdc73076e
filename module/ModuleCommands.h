#pragma once

#include "module/ModuleCommandBase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The twelve commands the module understands. Numbers 0 to 48 are those of the HART universal
// and common-practice commands, 128 to 141 are the module's own; every data layout here is the
// module's. Frame values go through the transaction's big-endian getters and setters; only the
// stored-data vectors of 140 and 141 are little-endian, as the module keeps them in memory.

// Second, minute, hour, day, month, year within the century: the module's six-byte time stamp.
using TModTimeStamp = std::array<std::uint8_t, 6>;

// Identification: serial number, ranges, kind, revisions and accuracy.
class TModCmd0_ReadInfo : public TModuleCommandBase {
public:
    static constexpr std::uint8_t MinReplyLength = 18;

    std::string Serial; // UTF-8, decoded from the module's Windows-1251 bytes
    std::uint8_t RangeCount = 0;
    std::uint8_t ModType = 0; // pressure kind code
    std::uint8_t HardRevMajor = 0;
    std::uint8_t HardRevMinor = 0;
    std::uint8_t SoftRevMajor = 0; // firmware revision
    std::uint8_t SoftRevMinor = 0;
    float Accuracy = 0.0f;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 0; }
};

// The current pressure and its units code.
class TModCmd1_ReadPressure : public TModuleCommandBase {
public:
    static constexpr std::uint8_t MinReplyLength = 5;

    std::uint8_t UnitsCode = 0;
    float Pressure = 0.0f;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 1; }
};

// Limits of one measuring range. RangeIndex goes out in the request and comes back from the
// reply; AnyRangeIndex accepts whatever range the module reports.
class TModCmd14_ReadRangeInfo : public TModuleCommandBase {
public:
    static constexpr std::uint8_t MinReplyLength = 10;
    static constexpr std::uint8_t AnyRangeIndex = 255;

    std::uint8_t RangeIndex = 0; // counted from 0
    std::uint8_t UnitsCode = 0;
    float RangeUrv = 0.0f;
    float RangeLrv = 0.0f;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 14; }
};

class TModCmd34_SetPressureAveraging : public TModuleCommandBase {
public:
    std::uint32_t Averaging = 0;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 34; }
};

// Makes a range the module's active one.
class TModCmd35_SetActiveRange : public TModuleCommandBase {
public:
    std::uint8_t RangeIndex = 0; // counted from 0

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 35; }
};

// Restarts the module. The only command that may go out send-only (to address 0xFF).
class TModCmd42_ResetDevice : public TModuleCommandBase {
public:
    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 42; }
};

// Zeroing against a reference pressure; models with a family code also get the pressure the
// program reads at that moment.
class TModCmd43_SetOffset : public TModuleCommandBase {
public:
    float RefPressure = 0.0f; // kPa
    bool HasCurrentPressure = false;
    float CurrentPressure = 0.0f; // kPa, sent only with HasCurrentPressure

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 43; }
};

class TModCmd48_ReadAddStatus : public TModuleCommandBase {
public:
    static constexpr std::uint8_t MinReplyLength = 2;

    std::uint16_t AddStatus = 0;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 48; }
};

// Opens the module for the write commands 129 and 141.
class TModCmd128_UnlockDevice : public TModuleCommandBase {
public:
    // The code is the module's constant and belongs to configuration. This default is a
    // placeholder chosen to be recognisable on a trace and distinct from an unset zero; set
    // UnlockCode from configuration to the value the modules expect.
    static constexpr std::uint32_t DefaultUnlockCode = 0xA55AC33Cu;

    std::uint32_t UnlockCode = DefaultUnlockCode;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 128; }
};

// A user correction of the active range, with the time it was made.
class TModCmd129_UserCalibration : public TModuleCommandBase {
public:
    std::uint8_t OperationId = 0;
    float NewCoefficient = 0.0f;
    std::uint8_t Second = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Hour = 0;
    std::uint8_t Day = 0;
    std::uint8_t Month = 0;
    std::uint8_t Year = 0; // two digits

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 129; }
};

// Reads Length bytes of the module's memory from MemAddress of Page. The readers take positions
// from the first byte read and values little-endian; out of range they give 0 (or nothing).
class TModCmd140_ReadEeprom : public TModuleCommandBase {
public:
    std::uint8_t Page = 0;
    std::uint8_t MemAddress = 0; // within the page
    std::uint8_t Length = 0;

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 140; }

    std::uint8_t GetByte(std::size_t index) const;
    std::uint16_t GetWord(std::size_t index) const;
    std::uint32_t GetDWord(std::size_t index) const;
    std::int32_t GetInt(std::size_t index) const;
    float GetFloat(std::size_t index) const;
    // Up to length bytes, ending early at a zero byte, converted from Windows-1251 to UTF-8.
    std::string GetText(std::size_t index, std::size_t length) const;
    // Copies the six time-stamp bytes at index; false, buffer untouched, when they do not fit.
    bool GetTimeStamp(std::size_t index, TModTimeStamp& stamp) const;
    // The bytes read, for the checksum of a protected cell.
    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
};

// Writes the data vector to MemAddress of Page. SetLength sizes the vector; the writers store
// little-endian values into it and ignore positions that do not fit.
class TModCmd141_WriteEeprom : public TModuleCommandBase {
public:
    std::uint8_t Page = 0;
    std::uint8_t MemAddress = 0; // within the page

    void Prepare(bool noReplyFlag) override;
    bool ParseReply(const TRSCommTransaction& transaction) override;
    std::uint8_t FillRequest(TRSCommTransaction& transaction) override;
    std::uint8_t GetCommandNumber() const override { return 141; }

    // Sets the length to n and the vector to n zero bytes.
    void SetLength(std::uint8_t n);
    std::uint8_t Length() const { return FLength; }
    void SetByte(std::size_t index, std::uint8_t value);
    void SetWord(std::size_t index, std::uint16_t value);
    void SetDWord(std::size_t index, std::uint32_t value);
    // The float's bit pattern through SetDWord.
    void SetFloat(std::size_t index, float value);
    void SetTimeStamp(std::size_t index, const TModTimeStamp& stamp);
    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::uint8_t FLength = 0;
    std::vector<std::uint8_t> FData;
};

/*
 * Decodes the bytes of a finished command 140 reply into property store entries, for one cell or
 * for a range's user-correction record. Where a check byte exists it is tested before anything is
 * decoded, so damaged bytes never reach the store as values. Nothing is sent from here: the caller
 * must already have read the matching address with the matching ReadLength().
 */
#include "process/CellStore.h"

#include "module/ModuleCommands.h"
#include "props/DataInterfaces.h"

namespace {

// The check byte follows the value bytes directly.
bool ChecksumMatches(const TModCmd140_ReadEeprom& read, std::size_t length) {
    const auto& data = read.Data();
    // A reply that is too short counts as a mismatch, which also keeps data[length] in bounds: a
    // four-byte value needs five bytes, with the check byte at index 4.
    if (data.size() < length + ChecksumSize())
        return false;
    return ModuleDataChecksum(data.data(), length) == data[length];
}

void StoreTimeStamp(IDataSetter& store, const TModCmd140_ReadEeprom& read, std::size_t offset,
                    const std::string& key) {
    const auto keys = TimeStampKeys(key);
    for (std::size_t i = 0; i < kTimeStampSize; ++i)
        store.SetUnsigned(keys[i], read.GetByte(offset + i));
}

} // namespace

void StoreCell(IDataSetter& store, const TModCmd140_ReadEeprom& read, const TModuleCell& cell,
               const std::string& key) {
    if (cell.HasChecksum) {
        if (!ChecksumMatches(read, cell.Length)) {
            store.SetString(key, std::string(cell.FailureText));
            store.SetInt(ValidFlagKey(key), 0);
            // Exact bits left by an earlier good read would contradict the failure text just
            // stored.
            if (cell.Type == ctFloat)
                store.SetString(ExactBitsKey(key), std::nullopt);
            return;
        }
        // Unprotected cells get no flag key at all.
        store.SetInt(ValidFlagKey(key), 1);
    }
    switch (cell.Type) {
    case ctInt32:
        store.SetInt(key, read.GetInt(0));
        break;
    case ctUInt8:
        store.SetUnsigned(key, read.GetByte(0));
        break;
    case ctUInt16:
        store.SetUnsigned(key, read.GetWord(0));
        break;
    case ctUInt32:
        store.SetUnsigned(key, read.GetDWord(0));
        break;
    case ctText:
        store.SetString(key, read.GetText(0, cell.Length));
        break;
    case ctTimeStamp:
        StoreTimeStamp(store, read, 0, key);
        break;
    case ctFloat:
        // A coefficient may go back to the module (the slope in use saved as the factory
        // slope, a rollback): its bits are kept beside the text.
        store.SetExactFloat(key, read.GetFloat(0));
        break;
    }
}

void StoreUserCorrectionRecord(IDataSetter& store, const TModCmd140_ReadEeprom& read,
                               unsigned rangeNumber) {
    using R = TUserCorrectionRecord;
    const std::string countKey = RangeKey(rangeNumber, R::CountItem);
    const std::string stampKey = RangeKey(rangeNumber, R::TimeStampItem);
    // The record has a single flag with its own item name, not one built by ValidFlagKey.
    const std::string flagKey = RangeKey(rangeNumber, R::ValidFlagItem);
    // The count is in bytes 0 and 1, the time stamp in 2 to 7, the check byte at 8.
    if (ChecksumMatches(read, R::Length)) {
        store.SetUnsigned(countKey, read.GetWord(R::CountOffset));
        StoreTimeStamp(store, read, R::TimeStampOffset, stampKey);
        store.SetInt(flagKey, 1);
    } else {
        store.SetString(countKey, std::string(R::FailureText));
        for (const std::string& key : TimeStampKeys(stampKey))
            store.SetString(key, std::string(R::FailureText));
        store.SetInt(flagKey, 0);
    }
}

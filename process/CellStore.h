#pragma once

#include "module/ModuleData.h"

#include <string>

class IDataSetter;
class TModCmd140_ReadEeprom;

// Stores what command 140 read from one cell under the cell's key, the way the information
// reading and the re-read after a user correction both do it: a protected cell whose check
// byte does not match stores its failure text and a validity flag 0 instead of the value. A
// float keeps its exact bits beside its text (SetExactFloat).
void StoreCell(IDataSetter& store, const TModCmd140_ReadEeprom& read, const TModuleCell& cell,
               const std::string& key);

// Stores the user-correction record of range rangeNumber (counted from 1) from the nine bytes
// command 140 read at its address.
void StoreUserCorrectionRecord(IDataSetter& store, const TModCmd140_ReadEeprom& read,
                               unsigned rangeNumber);

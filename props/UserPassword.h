#pragma once

#include "props/DataInterfaces.h"

#include <string>

// The password that guards the user correction. It is a setting, stored only as a salted,
// iterated SHA-256 hash ("v1$<salt hex>$<hash hex>"), never as its text. Until an administrator
// sets one (baroskan-cli password), the module series' customary password applies, whose record
// is built in as a hash too.
inline constexpr const char* UserPasswordKey = "Security:UserCorrectionPassword";

// A new record for password, with a fresh random salt.
std::string MakePasswordRecord(const std::string& password);
// True when password matches the record; false for a record that cannot be read.
bool PasswordMatches(const std::string& record, const std::string& password);
// The record in force: the setting's, or the built-in one when the setting is absent or empty.
std::string UserPasswordRecord(const IDataGetter& settings);
// Writes the record to the settings location at once (it is not one of the keys saved at exit,
// so the window never overwrites it). False when it could not be written (why, when given,
// says why: StoreSettingNow).
bool StoreUserPasswordRecord(const std::string& record, std::string* why = nullptr);

#pragma once

#include "props/DataInterfaces.h"
#include "props/PropertiesManager.h"

#include <QSettings>
#include <QString>

#include <string>
#include <vector>

// Where the application settings live between runs.
//
// - The environment variable BAROSKAN_SETTINGS_FILE, when set and not empty, names an INI file
//   that is used instead, on every platform (tests, a portable or second configuration).
// - Otherwise on Windows: the registry key HKEY_CURRENT_USER\SOFTWARE\Baroskan.
// - Otherwise elsewhere: the INI file Baroskan/Baroskan.ini in the user's configuration folder
//   (~/.config/Baroskan/Baroskan.ini on Linux).
//
// The INI file has the registry's layout: one section per group ("[MainForm]"), nested groups
// as "[Module/Range1]". Qt reserves the section name [General] for values of the base itself,
// so the group named General is written as [%General]; keep that spelling when editing the
// file by hand. A value is loaded only as text: typed values (@Variant(...), @ByteArray(...))
// and unquoted comma lists are skipped, so a text holding a comma must be quoted.
struct TSettingsLocation {
    QString Path;
    QSettings::Format Format;
};

TSettingsLocation AppSettingsLocation();

// Start-up: every string value at the settings location into the store (nothing on the first
// run). The defaults are the caller's business.
void LoadAppSettings(IDataSetter& store);

// While the program runs: the listed keys as the settings location holds them now, for values
// another program (baroskan-cli password, unlock-code) may have changed since start-up. A key
// the location no longer holds is removed from the store.
void ReloadAppSettings(IDataSetter& store, const std::vector<std::string>& keys);

// Exit: the persisted keys of the store (TAppCfgFilter) to the settings location. Other
// keys, and values already there that the store does not hold, are left alone.
void SaveAppSettings(const TPropertiesManager& store);

// While the program runs: the same for the listed keys only, as soon as the operator changes
// them, so that a crash loses none of them. A key the filter does not pass, or that the store
// does not hold, is not written.
void SaveAppSettings(const TPropertiesManager& store, const std::vector<std::string>& keys);

// One value written to the settings location at once and read back: true when it is stored.
// Nothing is written, and every other value stays as it was, when the file cannot be rewritten
// without loss (TRegPropsProvider::RewritableWithoutLoss); why, when given, says why (English).
bool StoreSettingNow(const std::string& key, const std::string& value, std::string* why);

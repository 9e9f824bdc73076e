/*
 * Moves settings between the in-memory store and the place where they persist. Every operation
 * asks AppSettingsLocation for the path and format and builds a short-lived provider on it, so no
 * provider is kept between calls. Both saves pass through TAppCfgFilter, while StoreSettingNow
 * writes directly and checks the result itself.
 */
#include "props/AppSettings.h"

#include <optional>

#include "props/AppCfgFilter.h"
#include "props/RegPropsProvider.h"

#include <QtGlobal>

TSettingsLocation AppSettingsLocation() {
    const QString file = qEnvironmentVariable("BAROSKAN_SETTINGS_FILE");
    if (!file.isEmpty()) {
        return {file, QSettings::IniFormat};
    }
#ifdef Q_OS_WIN
    return {QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Baroskan"), QSettings::NativeFormat};
#else
    // Only the file name is wanted: constructing QSettings neither reads nor creates the file.
    const QSettings userFile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Baroskan"),
                             QStringLiteral("Baroskan"));
    return {userFile.fileName(), QSettings::IniFormat};
#endif
}

void LoadAppSettings(IDataSetter& store) {
    const TSettingsLocation location = AppSettingsLocation();
    const TRegPropsProvider provider(location.Path, location.Format);
    provider.LoadInto(&store);
}

void ReloadAppSettings(IDataSetter& store, const std::vector<std::string>& keys) {
    // Everything is loaded into a temporary store first, so settings outside the listed keys don't
    // overwrite what the program holds now.
    TPropertiesManager now;
    LoadAppSettings(now);
    for (const std::string& key : keys) {
        const std::string* value = now.GetString(key);
        store.SetString(key, value ? std::optional<std::string>(*value) : std::nullopt);
    }
}

void SaveAppSettings(const TPropertiesManager& store) {
    const TSettingsLocation location = AppSettingsLocation();
    TRegPropsProvider provider(location.Path, location.Format);
    // The filter only borrows the provider; declared after it, it is destroyed first.
    TAppCfgFilter filter(&provider);
    store.CopyTo(&filter);
}

void SaveAppSettings(const TPropertiesManager& store, const std::vector<std::string>& keys) {
    const TSettingsLocation location = AppSettingsLocation();
    TRegPropsProvider provider(location.Path, location.Format);
    TAppCfgFilter filter(&provider);
    for (const std::string& key : keys) {
        // An absent key is skipped, not passed on as a removal, so a value already at the location
        // stays.
        if (const std::string* value = store.GetString(key))
            filter.SetString(key, *value);
    }
}

// The key is not checked against the filter, so this can store keys that the saves leave out.
bool StoreSettingNow(const std::string& key, const std::string& value, std::string* why) {
    const TSettingsLocation location = AppSettingsLocation();
    TRegPropsProvider provider(location.Path, location.Format);
    QString error;
    if (!provider.Write(key, value, error)) {
        if (why)
            *why = error.toStdString();
        return false;
    }
    // The check store starts empty, so a value found in it can only have come from the location. A
    // text that was written but does not load back unchanged is thus reported as a failure.
    TPropertiesManager check;
    provider.LoadInto(&check);
    const std::string* stored = check.GetString(key);
    if (stored == nullptr || *stored != value) {
        if (why)
            *why = location.Path.toStdString() + " does not hold the value after writing it";
        return false;
    }
    return true;
}

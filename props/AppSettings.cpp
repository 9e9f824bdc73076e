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
    TAppCfgFilter filter(&provider);
    store.CopyTo(&filter);
}

void SaveAppSettings(const TPropertiesManager& store, const std::vector<std::string>& keys) {
    const TSettingsLocation location = AppSettingsLocation();
    TRegPropsProvider provider(location.Path, location.Format);
    TAppCfgFilter filter(&provider);
    for (const std::string& key : keys) {
        if (const std::string* value = store.GetString(key))
            filter.SetString(key, *value);
    }
}

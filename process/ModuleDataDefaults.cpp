/*
 * Fills gaps in a module store's configuration from a fixed table, and separately copies a device
 * type's line parameters into a communicator.
 */
#include "process/ModuleDataDefaults.h"

#include "comm/RSCommBase.h"
#include "module/DeviceTypes.h"
#include "props/DataInterfaces.h"

void InitModuleDataDefaults(IDataManager& moduleData) {
    // Defaults are written as text, yet the leak test reads TestTime with GetInt and LeakLimit
    // with GetFloat, so each text must suit its reader.
    static const struct {
        const char* Key;
        const char* Value;
    } Defaults[] = {
        {"ModuleCheck.Config:PressUnits", "0"},
        {"ModuleCheck.Config:PressAccuracy", "3"},
        {"ModuleCheck.Config:PressAverage", "1"},
        {"HermeticityTest.Config:PressAccuracy", "3"},
        {"HermeticityTest.Config:PressAverage", "1"},
        {"HermeticityTest.Config:StartDelay", "0"},
        {"HermeticityTest.Config:TestTime", "2"},
        {"HermeticityTest.Config:LeakLimit", "0.1"},
    };
    // The IsSet test keeps values already present from being overwritten.
    for (const auto& d : Defaults)
        if (!moduleData.IsSet(d.Key))
            moduleData.SetString(d.Key, std::string(d.Value));
}

void ApplyDeviceLineSettings(TRSCommBase& communicator, const IModDeviceType& deviceType,
                             const std::string& portName, const std::string& baudText) {
    communicator.SetPortName(portName);
    // The index comes from this device type's own list, so it has meaning only together with that
    // type.
    communicator.SetBaudIndex(deviceType.BaudIndexFromText(baudText));
    communicator.SetParityCode(deviceType.GetParityCode());
    communicator.SetStopBitsCode(deviceType.GetStopBitsCode());
    communicator.SetReadTimeout(deviceType.GetReadTimeout());
    communicator.SetIntervalFactor(deviceType.GetIntervalFactor());
}

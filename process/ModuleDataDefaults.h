#pragma once

#include <cstdint>
#include <string>

class IDataManager;
class IModDeviceType;
class TRSCommBase;

// Gives every process configuration key of the module data store that is absent or empty its
// default text; run right after the store is cleared for a new connection.
void InitModuleDataDefaults(IDataManager& moduleData);

// Sets the communicator's port and line from the device type, the way every search and
// connection does: the speed text is looked up in the device type's list (a text it does not
// offer gives its fallback), parity, stop bits and time-outs come from the type.
void ApplyDeviceLineSettings(TRSCommBase& communicator, const IModDeviceType& deviceType,
                             const std::string& portName, const std::string& baudText);

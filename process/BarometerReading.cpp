#include "process/BarometerReading.h"

#include "comm/RSCommBase.h"
#include "module/DeviceTypes.h"
#include "module/ModuleData.h"

#include <cmath>

namespace {

constexpr unsigned KPaUnitCode = 0;

} // namespace

bool TBarometerReading::Applies(const IModDeviceType* deviceType, std::uint8_t connectedAddress) {
    return dynamic_cast<const TVelton04DirectConnectModuleType*>(deviceType) != nullptr &&
           connectedAddress != BarometerAddress;
}

bool TBarometerReading::Start(TRSCommBase* communicator, TRSCommTransaction* transaction,
                              Handler handler) {
    // A second command while one is outstanding would reuse the transaction under the worker's
    // feet; the proposal is a convenience and simply does not happen then.
    if (FRunning || !communicator || !transaction || !communicator->IsOpen() ||
        communicator->CommandPending())
        return false;
    FCommunicator = communicator;
    FTransaction = transaction;
    FHandler = std::move(handler);
    FReadPressure.Address = BarometerAddress;
    FReadPressure.Prepare(false);
    if (!FCommunicator->RunCommand(FTransaction, &FReadPressure, [this] { OnCommandDone(); }))
        return false;
    FRunning = true;
    return true;
}

TBarometerReading::TResult TBarometerReading::Judge(const TModCmd1_ReadPressure& command) {
    TResult result;
    if (command.Result != trOk || command.ResponseCode != 0 || IsFaulty(command.DeviceStatus) ||
        IsStarting(command.DeviceStatus) || IsUnreliable(command.DeviceStatus) ||
        command.UnitsCode >= kUnitCount || !std::isfinite(command.Pressure))
        return result;
    const float kPa = ConvertPressure(command.Pressure, command.UnitsCode, KPaUnitCode);
    if (!std::isfinite(kPa))
        return result;
    result.Sound = true;
    result.PressureKPa = double(kPa);
    return result;
}

void TBarometerReading::OnCommandDone() {
    FRunning = false;
    const TResult result = Judge(FReadPressure);
    // The handler may start the next reading: it is moved out first.
    Handler handler = std::move(FHandler);
    FHandler = nullptr;
    if (handler)
        handler(result);
}

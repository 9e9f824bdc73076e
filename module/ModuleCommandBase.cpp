#include "module/ModuleCommandBase.h"

std::uint8_t TModuleCommandBase::NormaliseResponseCode(std::uint8_t code) {
    switch (code) {
    case 0: // carried out
    case 2: // refusals by the module: a valid command it did not carry out
    case 3:
    case 5:
    case 6:
    case 16:
    case 64:
    case 133: // faults of the pressure controller (its own status with bit 7 set)
    case 134:
    case 137:
    case 192:
        return code;
    default:
        return 255;
    }
}

void TModuleCommandBase::OnTransactionDone(TRSCommTransaction& transaction) {
    Result = transaction.Result();
    if (Result == trOk && transaction.NoReply()) {
        // A send-only exchange read nothing: the reply frame still holds an older answer, which
        // must not be taken for this command's. The frame went out, which is all it could do.
        ResponseCode = 0;
    } else if (Result == trOk || Result == trDeviceError) {
        ResponseCode = NormaliseResponseCode(transaction.GetResponseCode());
        switch (ResponseCode) {
        case 0:
            // Through the pressure controller a code 0 can come with trDeviceError; the data
            // are decoded then too.
            if (!ParseReply(transaction))
                Result = trBadReplyData;
            DeviceStatus = transaction.GetDeviceStatus();
            break;
        case 2:
        case 3:
        case 5:
        case 6:
        case 16:
        case 64:
            // A refusal still carries the module's status byte; its data are not an answer.
            DeviceStatus = transaction.GetDeviceStatus();
            break;
        default:
            // Controller faults and unknown codes: the module's bytes are not there to trust.
            break;
        }
    }
    // Write, port and frame failures keep the response code and status of the previous answer.
    transaction.CallUserCallback();
}

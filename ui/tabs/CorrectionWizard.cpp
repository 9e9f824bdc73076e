// The zeroing and user-correction wizard of the measurement tab: the zeroing button and the
// password-protected user correction. Both talk to the operator through the entry dialog and
// message boxes, compute the new coefficient, write what the measurement process needs into
// the module data store and raise the request; the process carries it out at its next poll.

#include "app/MainWindow.h"

#include "comm/SimBytePort.h"
#include "module/ModuleData.h"
#include "props/AppSettings.h"
#include "props/UnlockCode.h"
#include "props/UserPassword.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/tabs/CorrectionMath.h"
#include "verification/ModuleFacts.h"

#include <QDialog>

#include <cmath>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const int MsgZeroingUnsupported = 2409;
const int MsgWrongPassword = 2413;
const int MsgCorrectionUnsupported = 2414;
const int MsgAlreadyFactory = 2415;
const int MsgConfirmCorrection = 2416;
const int MsgVentForZeroing = 2417;
const int MsgWaitForZeroing = 2418;
const int MsgMeasuredUnusable = 2421;
const int MsgOperationUnsupported = 2422;
const int TextValueTitle = 3007;
const int TextPasswordTitle = 3008;
const int TextAtmosphericPrompt = 3010;
const int TextPasswordPrompt = 3011;
const int TextOperationTitle = 3013;
const int TextOperationPrompt = 3014;
const int TextMethodTitle = 3015;
const int TextMethodPrompt = 3016;
const int TextOffsetPrompt = 3017;
const int TextSlopePrompt = 3018;
const int TextGuidedOffsetPrompt = 3019;
const int TextGuidedSlopePrompt = 3020;

const std::string DevTypeKey = "Module.GeneralInfo:DevType";
const std::string ModTypeKey = "Module.GeneralInfo:ModType";
const std::string RangeIndexKey = "Module.GeneralInfo:CurrRangeIndex";
const std::string PressUnitsKey = "ModuleCheck.Config:PressUnits";
const std::string CurrentPressureKey = "ModuleCheck.Data:CurrentPressure";
const std::string RefPressureKey = "ModuleCheck.Zeroing.Data:RefPressure";
const std::string OperationIdKey = "ModuleCheck.UserCalibr.Data:OperationID";
const std::string NewCoefficientKey = "ModuleCheck.UserCalibr.Data:NewCoefficient";

const unsigned AbsolutePressureModule = 1;
// The share of the span taken as the permissible error of a module that states no accuracy,
// for the settle rule of the guided correction.
const double FallbackPermissibleShare = 0.001;
const int GuidedMethod = 0;

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

QString TfrmMain::DisplayUnitName() const {
    return Utf8(UnitText(FModuleData.GetUnsigned(PressUnitsKey)));
}

bool TfrmMain::AskValue(TfrmEnteringValue& dialog, int promptId, bool withUnit) {
    dialog.SetMode(TfrmEnteringValue::emValue);
    dialog.SetTitle(Res(TextValueTitle));
    dialog.SetPrompt(withUnit ? Res(promptId) + DisplayUnitName() + QLatin1Char(':')
                              : Res(promptId));
    return FPrompts->EnterValue(dialog);
}

bool TfrmMain::AskChoice(TfrmEnteringValue& dialog, int titleId, int promptId,
                         const std::vector<std::string>& choices) {
    dialog.SetMode(TfrmEnteringValue::emChoice);
    dialog.SetTitle(Res(titleId));
    dialog.SetPrompt(Res(promptId));
    dialog.SetChoiceList(&choices);
    const bool ok = FPrompts->EnterValue(dialog);
    dialog.SetChoiceList(nullptr);
    return ok;
}

bool TfrmMain::RequestZeroingWithReference(TfrmEnteringValue& dialog) {
    // A gauge module is zeroed against the atmosphere it reads as 0; an absolute one needs the
    // atmospheric pressure from the operator.
    float reference = 0.0f;
    if (FModuleData.GetUnsigned(ModTypeKey) == AbsolutePressureModule) {
        if (!AskValue(dialog, TextAtmosphericPrompt, true) || !FCheck.Running())
            return false;
        reference = dialog.Value();
    }
    FModuleData.SetFloat(RefPressureKey, reference);
    FCheck.RequestZeroing();
    return true;
}

bool TfrmMain::AskSettledReading(int promptId, const TfrmSettledReading::TPreviewFunction& preview,
                                 float& measured, float& reference) {
    // The settle rule of a verification point: K readings whose spread is within a tenth of
    // the module's permissible error on the active sub-range (a tenth of 0.1 % of the span when
    // the module states no accuracy), in the display unit.
    const unsigned displayUnit = FModuleData.GetUnsigned(PressUnitsKey);
    const int rangeIndex = int(FModuleData.GetUnsigned(RangeIndexKey));
    TVerifyRangeFacts range;
    TVerifyPlan plan;
    TPermissibleError permissible;
    double limit = 0;
    if (ReadRangeFacts(FModuleData, rangeIndex, range) &&
        MakeEvenPlan(range.Lower, range.Upper, range.UnitCode, VerifyMinPoints,
                     TVerifyDirection::Rising, plan)) {
        limit = ModulePermissible(ReadModuleFacts(FModuleData, rangeIndex), plan, permissible)
                    ? permissible.Value
                    : std::fabs(range.Upper - range.Lower) * FallbackPermissibleShare;
        limit = double(ConvertPressure(float(limit), range.UnitCode, displayUnit));
        plan.Lower = double(ConvertPressure(float(plan.Lower), range.UnitCode, displayUnit));
        plan.Upper = double(ConvertPressure(float(plan.Upper), range.UnitCode, displayUnit));
    }
    permissible.Value = limit;
    TfrmSettledReading reading(Res(promptId) + DisplayUnitName() + QLatin1Char(':'),
                               DisplayUnitName(), VerifyDecimals(plan, permissible),
                               VerifyDefaultReadings, VerifyDefaultSettleFraction * limit, preview,
                               this, FPrompts);
    FSettledReading = &reading;
    const int answer = FPrompts->ShowModal(reading);
    FSettledReading = nullptr;
    if (answer != QDialog::Accepted || !FCheck.Running())
        return false;
    measured = float(reading.Measured());
    reference = float(reading.Reference());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Zeroing button

void TfrmMain::actModuleZeroingExecute() {
    // Zeroing and correction are requests to the running measurement; without one there is no
    // module to carry them out.
    if (!FCheck.Running())
        return;
    const auto devType = static_cast<std::uint8_t>(FModuleData.GetUnsigned(DevTypeKey));
    if (!ZeroingSupported(devType)) {
        FPrompts->Information(this, Res(MsgZeroingUnsupported));
        return;
    }
    TfrmEnteringValue dialog(this, FPrompts);
    RequestZeroingWithReference(dialog);
}

// ---------------------------------------------------------------------------------------------
// User correction

void TfrmMain::actUserCalibrationExecute() {
    RunUserCorrection(false);
}

void TfrmMain::RunUserCorrection(bool guidedSlope) {
    if (!FCheck.Running())
        return;
    auto dialog = std::make_unique<TfrmEnteringValue>(this, FPrompts);

    // The password and the unlock code as the settings hold them now: baroskan-cli may have set
    // them while the window runs.
    ReloadAppSettings(FAppSettings, {UserPasswordKey, UnlockCodeKey});

    // 1. The password, compared with the setting's salted hash (the built-in one when unset).
    dialog->SetMode(TfrmEnteringValue::emPassword);
    dialog->SetTitle(Res(TextPasswordTitle));
    dialog->SetPrompt(Res(TextPasswordPrompt));
    if (!FPrompts->EnterValue(*dialog))
        return;
    if (!PasswordMatches(UserPasswordRecord(FAppSettings), dialog->Password().toStdString())) {
        FPrompts->Information(this, Res(MsgWrongPassword));
        return;
    }

    // 2. The module must allow it.
    if (!FCheck.Running())
        return;
    const auto devType = static_cast<std::uint8_t>(FModuleData.GetUnsigned(DevTypeKey));
    if (!LowBitsClear(devType)) {
        FPrompts->Information(this, Res(MsgCorrectionUnsupported));
        return;
    }

    // 3. The operation, unless the caller has chosen the slope.
    std::uint8_t operation = coSlope;
    if (!guidedSlope) {
        std::vector<std::string> choices;
        FillCorrectionOperations(choices, devType);
        if (!AskChoice(*dialog, TextOperationTitle, TextOperationPrompt, choices) ||
            !FCheck.Running())
            return;
        operation = CorrectionOperationAt(dialog->ChoiceIndex(), devType);
    }
    // A module without a family code has its slope corrected by the program in its memory; its
    // zero offset cannot be corrected at all, and the measurement would pass over the request.
    if (!FamilyCodeSet(devType) &&
        (operation == coZeroOffset || operation == coZeroOffsetRollback)) {
        FPrompts->Warning(this, Res(MsgOperationUnsupported));
        return;
    }

    const unsigned range = FModuleData.GetUnsigned(RangeIndexKey) + 1;
    auto rangeFloat = [&](const char* item) { return FModuleData.GetFloat(RangeKey(range, item)); };
    // The coefficients as the module holds them, bit for bit: what goes back to the module, or
    // into the new coefficient, must not be the value of their seven-digit texts.
    auto rangeCoefficient = [&](const char* item) {
        return FModuleData.GetExactFloat(RangeKey(range, item));
    };
    const unsigned displayUnit = FModuleData.GetUnsigned(PressUnitsKey);

    std::optional<float> coefficient;
    // 4. A rollback restores the factory value, when there is one to restore.
    if (operation == coZeroOffsetRollback || operation == coSlopeRollback) {
        const char* current = operation == coZeroOffsetRollback ? "Zero" : "Gain";
        const char* factory = operation == coZeroOffsetRollback ? "FactoryZero" : "FactoryGain";
        const int valid = FModuleData.GetInt(ValidFlagKey(RangeKey(range, factory)));
        if (!RollbackNeeded(valid, rangeCoefficient(current), rangeCoefficient(factory))) {
            FPrompts->Information(this, Res(MsgAlreadyFactory));
            return;
        }
        coefficient = rangeCoefficient(factory);
    } else {
        // 5. The method, guided when the caller chose it.
        bool guided = guidedSlope;
        if (!guidedSlope) {
            std::vector<std::string> methods;
            TCheckProcess::GetCorrectionMethods(methods);
            if (!AskChoice(*dialog, TextMethodTitle, TextMethodPrompt, methods) ||
                !FCheck.Running())
                return;
            guided = dialog->ChoiceIndex() == GuidedMethod;
        }

        if (!guided) {
            // 6. Direct entry of the new coefficient.
            const bool ok = operation == coZeroOffset ? AskValue(*dialog, TextOffsetPrompt, true)
                                                      : AskValue(*dialog, TextSlopePrompt, false);
            if (!ok || !FCheck.Running())
                return;
            coefficient =
                operation == coZeroOffset ? ToKpa(dialog->Value(), displayUnit) : dialog->Value();
        } else if (operation == coZeroOffset) {
            // 7. Guided zero offset: the module's settled reading against the reference at
            // atmosphere.
            const float zero = rangeCoefficient("Zero"), gain = rangeCoefficient("Gain");
            float measured = 0, reference = 0;
            const auto preview = [&](double m, double r) {
                TfrmSettledReading::TPreview p;
                const float offset = GuidedZeroOffset(zero, gain, ToKpa(float(m), displayUnit),
                                                      ToKpa(float(r), displayUnit));
                p.Usable = OffsetAccepted(offset, rangeFloat("RangeUrv"), rangeFloat("RangeLrv"),
                                          FModuleData.GetUnsigned(RangeKey(range, "RangeUnits")));
                p.Coefficient = QString::number(double(offset), 'f', 3) + QLatin1Char(' ') +
                                Utf8(UnitText(KpaUnitCode));
                // The module reads less by the offset's change, taken through its slope.
                p.Reading = m - double(ConvertPressure(float((double(offset) - zero) * gain),
                                                       KpaUnitCode, displayUnit));
                p.Refusal = Utf8(OffsetRejectedText(offset));
                return p;
            };
            if (!AskSettledReading(TextGuidedOffsetPrompt, preview, measured, reference))
                return;
            coefficient = GuidedZeroOffset(zero, gain, ToKpa(measured, displayUnit),
                                           ToKpa(reference, displayUnit));
        } else {
            // 7. Guided slope: zero first where the module can be zeroed, then compare the
            // settled reading at the upper range value with the reference.
            // In demo mode the program sets the simulated line as each step asks, as the
            // verification tab sets it to each point's nominal: there is no hand to do it.
            if (ZeroingSupported(devType)) {
                if (FSimLine)
                    FSimLine->ApplyPressure(0.0);
                if (!FPrompts->OkCancel(this, Res(MsgVentForZeroing)) || !FCheck.Running())
                    return;
                if (!RequestZeroingWithReference(*dialog) || !FCheck.Running())
                    return;
                FPrompts->Information(this, Res(MsgWaitForZeroing));
                if (!FCheck.Running())
                    return;
            }
            if (FSimLine)
                FSimLine->ApplyPressure(
                    ToKpa(float(rangeFloat("RangeUrv")),
                          FModuleData.GetUnsigned(RangeKey(range, "RangeUnits"))));
            const float gain = rangeCoefficient("Gain");
            const auto preview = [&](double m, double r) {
                TfrmSettledReading::TPreview p;
                const float measuredKpa = ToKpa(float(m), displayUnit);
                if (!MeasuredUsable(measuredKpa)) {
                    p.Refusal = Res(MsgMeasuredUnusable);
                    return p;
                }
                const float slope = GuidedSlope(gain, measuredKpa, ToKpa(float(r), displayUnit));
                p.Usable = SlopeAccepted(slope);
                p.Coefficient = QString::number(double(slope), 'f', 6);
                // The module's reading scales with its slope.
                p.Reading = m * double(slope) / double(gain);
                p.Refusal = Utf8(SlopeRejectedText(slope));
                return p;
            };
            float measured = 0, reference = 0;
            if (!AskSettledReading(TextGuidedSlopePrompt, preview, measured, reference))
                return;
            const float measuredKpa = ToKpa(measured, displayUnit);
            if (!MeasuredUsable(measuredKpa)) {
                FPrompts->Warning(this, Res(MsgMeasuredUnusable));
                return;
            }
            coefficient = GuidedSlope(gain, measuredKpa, ToKpa(reference, displayUnit));
        }

        // The limits of the new coefficient.
        if (operation == coSlope && !SlopeAccepted(*coefficient)) {
            FPrompts->Warning(this, Utf8(SlopeRejectedText(*coefficient)));
            return;
        }
        if (operation == coZeroOffset &&
            !OffsetAccepted(*coefficient, rangeFloat("RangeUrv"), rangeFloat("RangeLrv"),
                            FModuleData.GetUnsigned(RangeKey(range, "RangeUnits")))) {
            FPrompts->Warning(this, Utf8(OffsetRejectedText(*coefficient)));
            return;
        }
    }

    // 8. Confirmation, with the dialog gone.
    dialog.reset();
    if (!FPrompts->OkCancel(this, Res(MsgConfirmCorrection)) || !FCheck.Running())
        return;
    FModuleData.SetUnsigned(OperationIdKey, operation);
    FModuleData.SetExactFloat(NewCoefficientKey, *coefficient);
    // The module's own constant, as an administrator set it; the built-in code until then.
    FCheck.SetUnlockCode(
        UnlockCodeSetting(FAppSettings, TModCmd128_UnlockDevice::DefaultUnlockCode));
    FCheck.RequestUserCorrection();
    // Recorded for the verification once the module has taken it.
    const bool zero = operation == coZeroOffset || operation == coZeroOffsetRollback;
    PendVerifyCorrection(operation, range - 1, rangeCoefficient(zero ? "Zero" : "Gain"),
                         *coefficient);
}

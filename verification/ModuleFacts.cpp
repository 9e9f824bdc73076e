/*
 * Copies module information out of the data store into plain structures, turning codes into
 * display texts on the way. The device type is read first because the accuracy unit and the family
 * and execution texts depend on it. Limits of a sub-range are read separately and can fail, while
 * the module's facts are returned whatever the store holds.
 */
#include "verification/ModuleFacts.h"

#include "module/ModuleData.h"
#include "props/DataInterfaces.h"

#include <cstdio>
#include <string>

namespace {

// Sub-ranges count from 0 in the code and from 1 in the store: index 0 with "RangeLrv" gives
// "Module.Range1:RangeLrv".
std::string RangeKey(int rangeIndex, const char* item) {
    return "Module.Range" + std::to_string(rangeIndex + 1) + ":" + item;
}

// As the information tab shows a revision: the minor number in two digits ("1.03").
std::string Revision(const IDataGetter& store, const std::string& prefix) {
    // Two 32-bit numbers of up to ten digits, the point and the terminator take 22 characters at
    // most, so the text is not cut.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", store.GetUnsigned(prefix + "_Major"),
                  store.GetUnsigned(prefix + "_Minor"));
    return text;
}

} // namespace

TVerifyModuleFacts ReadModuleFacts(const IDataGetter& store, int rangeIndex) {
    TVerifyModuleFacts facts;
    facts.DevType = static_cast<std::uint8_t>(store.GetUnsigned("Module.GeneralInfo:DevType"));
    // A module without a family code has no such cell and states its accuracy in percent.
    facts.AccuracyUnitsCode =
        FamilyCodeSet(facts.DevType) && store.IsSet("Module.GeneralInfo:AccuracyUnits")
            ? (store.GetUnsigned("Module.GeneralInfo:AccuracyUnits") & 0xFF)
            : 0;
    // Kept as the float itself, because PermissibleFromModule makes the decimal conversion on its
    // own.
    facts.Accuracy = float(store.GetFloat("Module.GeneralInfo:Accuracy"));
    facts.RangeCount = int(store.GetUnsigned("Module.GeneralInfo:RangeNumber"));
    facts.CurrentRangeIndex = store.IsSet("Module.GeneralInfo:CurrRangeIndex")
                                  ? int(store.GetUnsigned("Module.GeneralInfo:CurrRangeIndex"))
                                  : 0;
    TVerifyModuleInfo& info = facts.Info;
    info.Model = FamilyText(facts.DevType);
    info.Kind = ExecutionText(facts.DevType);
    info.Type = PressureKindText(store.GetUnsigned("Module.GeneralInfo:ModType") & 0xFF);
    info.Serial = StoredText(store, "Module.GeneralInfo:Serial");
    info.Name = StoredText(store, "Module.GeneralInfo:Name");
    info.Hardware = Revision(store, "Module.GeneralInfo:HardRev");
    info.Firmware = Revision(store, "Module.GeneralInfo:SoftRev");
    // A stored 0.1f would widen to 0.100000001490116; the conversion records 0.1.
    info.Accuracy = FloatAsDecimal(facts.Accuracy);
    info.AccuracyUnit = AccuracyUnitText(facts.AccuracyUnitsCode, facts.DevType);
    // Recorded as given, without comparing it with RangeCount.
    info.RangeIndex = rangeIndex;
    return facts;
}

bool ReadRangeFacts(const IDataGetter& store, int rangeIndex, TVerifyRangeFacts& out) {
    // All three cells must be set, so a sub-range stored in part is refused rather than read with
    // made-up limits.
    if (rangeIndex < 0 || !store.IsSet(RangeKey(rangeIndex, "RangeUnits")) ||
        !store.IsSet(RangeKey(rangeIndex, "RangeLrv")) ||
        !store.IsSet(RangeKey(rangeIndex, "RangeUrv")))
        return false;
    TVerifyRangeFacts facts;
    facts.UnitCode = store.GetUnsigned(RangeKey(rangeIndex, "RangeUnits"));
    if (facts.UnitCode >= kUnitCount)
        return false;
    facts.Lower = store.GetFloat(RangeKey(rangeIndex, "RangeLrv"));
    facts.Upper = store.GetFloat(RangeKey(rangeIndex, "RangeUrv"));
    // Assigned only after every check has passed, so on false the caller's out keeps its former
    // contents.
    out = facts;
    return true;
}

// An accuracy of 0.1 percent on a plan from 0 to 250 gives a limit of 0.1 * 250 / 100 = 0.25 in
// the plan's unit.
bool ModulePermissible(const TVerifyModuleFacts& facts, const TVerifyPlan& plan,
                       TPermissibleError& out) {
    return PermissibleFromModule(facts.Accuracy, facts.AccuracyUnitsCode, facts.DevType, plan, out);
}

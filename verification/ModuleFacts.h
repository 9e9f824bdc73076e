#pragma once

#include "verification/PermissibleError.h"
#include "verification/Verification.h"

#include <cstdint>

class IDataGetter;

// What a verification takes from the module information in the module data store, read by one
// function for every front end, so that the window and the command line record the same facts
// of the same module.

struct TVerifyRangeFacts {
    double Lower = 0, Upper = 0;
    unsigned UnitCode = 0;
};

struct TVerifyModuleFacts {
    TVerifyModuleInfo Info; // identification, revisions ("%d.%02d"), accuracy, the range index
    std::uint8_t DevType = 0;
    float Accuracy = 0;             // as the module sent it
    unsigned AccuracyUnitsCode = 0; // 0 "%", 1 "Па"; a module without a family code states "%"
    int RangeCount = 0;
    int CurrentRangeIndex = 0; // the module's active sub-range, from 0
};

// The facts of the module whose information the store holds, for the sub-range rangeIndex
// (counted from 0).
TVerifyModuleFacts ReadModuleFacts(const IDataGetter& store, int rangeIndex);

// The sub-range's limits and unit; false when the store holds no such sub-range or its unit is
// not one of the codes 0..9.
bool ReadRangeFacts(const IDataGetter& store, int rangeIndex, TVerifyRangeFacts& out);

// The module's own accuracy as the permissible error of the plan; false when it states none
// that gives one.
bool ModulePermissible(const TVerifyModuleFacts& facts, const TVerifyPlan& plan,
                       TPermissibleError& out);

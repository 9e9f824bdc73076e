#pragma once

#include <string>

// The computations of the zeroing and user-correction wizard: the new coefficient from the
// operator's readings, its limits, and the texts that reject it. Nothing here reads the process
// locale: the numbers in the texts keep a point.
//
// Pressures named ...Kpa are in kPa (unit code 0), the unit of the module's zero offset; the
// display unit is the one the operator reads and types in.

inline constexpr unsigned KpaUnitCode = 0;

// A value of the display unit in kPa.
float ToKpa(float value, unsigned displayUnit);

// Guided zero offset: zero + (measured - reference) / gain, computed in extended precision and
// rounded once to float.
float GuidedZeroOffset(float zero, float gain, float measuredKpa, float referenceKpa);

// Guided slope: gain * (reference / measured), computed in extended precision and rounded once
// to float. A measured pressure of 0 cannot give a slope: MeasuredUsable tells before.
float GuidedSlope(float gain, float measuredKpa, float referenceKpa);
bool MeasuredUsable(float measuredKpa);

// A rollback to the factory value is due when the factory copy is valid and differs from the
// current value.
bool RollbackNeeded(int factoryValidFlag, double current, double factory);

// The slope is accepted strictly between 0.5 and 1.5.
bool SlopeAccepted(float slope);
// The zero offset is accepted when its magnitude is strictly below the larger magnitude of the
// range's limits, both taken in kPa (the limits are stored in the range's own unit; an unknown
// unit code leaves them as stored).
bool OffsetAccepted(float offsetKpa, double rangeUrv, double rangeLrv, unsigned rangeUnit);

// Text 2419 with the slope as "%.6f", and text 2420 with the offset as "%.3f".
std::string SlopeRejectedText(float slope);
std::string OffsetRejectedText(float offsetKpa);

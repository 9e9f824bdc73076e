#pragma once

#include <cmath>
#include <deque>

// The last K sound readings of one pressure and whether they have settled: the one rule by
// which a verification point is recorded and the correction wizard takes its reading.
class TSettleWindow {
public:
    // k is held to 1..30 by the caller; spreadLimit: the largest spread that counts as settled.
    TSettleWindow(int k, double spreadLimit);

    // A sound reading, with what the reference instrument showed at the same moment when the
    // program reads one (NAN otherwise). A value that is not finite clears the readings.
    void Add(double value, double reference = NAN);
    void Clear();

    int Size() const { return FSize; }
    double SpreadLimit() const { return FSpreadLimit; }
    int Held() const { return int(FValues.size()); }
    bool HasReading() const { return !FValues.empty(); }
    double Mean() const;   // 0 when none held
    double Spread() const; // max - min; 0 when none held
    // The mean of the references held with the readings; NAN unless every one had one.
    double MeanReference() const;
    // K readings held, K of at least 2 (a single reading shows no spread, so with K = 1 nothing
    // counts as settled), and their spread at most the limit.
    bool Settled() const;

private:
    int FSize;
    double FSpreadLimit;
    std::deque<double> FValues;
    std::deque<double> FReferences;
};

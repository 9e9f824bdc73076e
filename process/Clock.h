#pragma once

#include <memory>

// Local date-time as days since 30 December 1899 with the time of day as fraction.
using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

// The local clock, behind an interface so tests set the time.
class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() const = 0;
};

std::unique_ptr<IClock> CreateSystemClock();

class TManualClock : public IClock {
public:
    explicit TManualClock(TDateTime now = 0.0) : FNow(now) {}
    TDateTime Now() const override { return FNow; }
    void Set(TDateTime now) { FNow = now; }
    void AdvanceMs(double ms) { FNow += ms / 86400000.0; }

private:
    TDateTime FNow;
};

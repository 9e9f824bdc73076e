#include "process/Clock.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace {
// A function, not a namespace-scope object: other files' static initialisers may encode dates.
QDate Epoch() { return QDate(1899, 12, 30); }
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
    const QDate date(p.Year, p.Month, p.Day);
    const double days = double(Epoch().daysTo(date));
    const double ms = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond;
    return days + ms / 86400000.0;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    // Round to the millisecond first, so 0.5 s stored as a fraction does not come back as
    // 0.4999 s and a time of 10:00:00 never reads as 09:59:59.
    const double totalMs = std::round(value * 86400000.0);
    double days = std::floor(totalMs / 86400000.0);
    long long msOfDay = static_cast<long long>(totalMs - days * 86400000.0);
    const QDate date = Epoch().addDays(static_cast<qint64>(days));
    TDateTimeParts p;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Millisecond = int(msOfDay % 1000);
    msOfDay /= 1000;
    p.Second = int(msOfDay % 60);
    msOfDay /= 60;
    p.Minute = int(msOfDay % 60);
    p.Hour = int(msOfDay / 60);
    return p;
}

namespace {
class TSystemClock : public IClock {
public:
    TDateTime Now() const override {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        return EncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                               t.msec()});
    }
};
} // namespace

std::unique_ptr<IClock> CreateSystemClock() { return std::make_unique<TSystemClock>(); }

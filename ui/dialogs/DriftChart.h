#pragma once

#include "verification/VerificationDrift.h"

#include <QChartView>
#include <QDateTime>

class QAreaSeries;
class QDateTimeAxis;
class QValueAxis;

// The drift of a module's errors over its verifications: one line with marked points per
// nominal, the permissible error as a band around zero (the limit each verification was held
// to, up to the next), dates on the time axis, each tick a whole number of days after the one
// before, and the errors on round ticks in the sub-range's unit. The legend names the nominals
// and the band.
class TDriftChart : public QChartView {
    Q_OBJECT

public:
    explicit TDriftChart(QWidget* parent = nullptr);

    // Shows the drift; an empty one (no line, no limit) leaves the chart empty.
    void Show(const TVerificationDrift& drift);

    // What is shown (tests).
    QDateTimeAxis* DateAxis() const { return FDates; }
    QValueAxis* ErrorAxis() const { return FErrors; }
    QAreaSeries* LimitBand() const { return FBand; }

    // The date axis: from the last noon before the first time to the first noon at or after the
    // last one that is a whole number of steps of whole days away, with at most maxTicks ticks.
    // Its ticks lie at noon, so that neither a change of clocks nor the rounding of the
    // milliseconds can give two ticks the same date. Times are TDateTime, the result too.
    struct TDateScale {
        double Min = 0, Max = 0;
        int Ticks = 2;
    };
    static TDateScale DateScale(double first, double last, int maxTicks);
    // A TDateTime as the date axis takes it: local time, milliseconds since the epoch.
    static qint64 AxisMs(double time);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The date axis' range and ticks for the chart's width.
    void ScaleDates();

    double FFirst = 0, FLast = 0;
    QDateTimeAxis* FDates = nullptr;
    QValueAxis* FErrors = nullptr;
    QAreaSeries* FBand = nullptr;
};

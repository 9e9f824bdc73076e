#pragma once

#include <cstddef>
#include <vector>

// One recorded reading: when it was taken and what it was.
struct TMeasurePoint {
    double Time;    // local time, days since 1899-12-30 with the time of day as fraction
    float Pressure; // in the unit chosen for display; a quiet NaN marks a gap in the chart
};

// The points of a chart or of the operator's point table, in insertion order. It stores what it
// is given: no filtering, no sorting, NaN pressures kept as they are. Points are copied in and
// out; an index at or past Count() is ignored by every operation.
class TMeasuredDataContainer {
public:
    void Add(const TMeasurePoint& point);
    std::size_t Count() const;
    // Copies the point at index into point; false, point untouched, when index >= Count().
    bool GetPoint(std::size_t index, TMeasurePoint& point) const;
    void ReplacePoint(std::size_t index, const TMeasurePoint& point);
    // Removes the point at index; the later points move up by one.
    void DeletePoint(std::size_t index);
    void Clear();

private:
    std::vector<TMeasurePoint> FPoints;
};

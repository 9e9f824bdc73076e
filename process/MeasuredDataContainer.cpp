/*
 * Keeps the points in one vector where a point's index is its position, so adding and replacing
 * leave other indexes valid while a deletion renumbers what follows.
 */
#include "process/MeasuredDataContainer.h"

#include <iterator>

void TMeasuredDataContainer::Add(const TMeasurePoint& point) {
    FPoints.push_back(point);
}

std::size_t TMeasuredDataContainer::Count() const {
    return FPoints.size();
}

bool TMeasuredDataContainer::GetPoint(std::size_t index, TMeasurePoint& point) const {
    if (index >= FPoints.size()) {
        return false;
    }
    point = FPoints[index];
    return true;
}

void TMeasuredDataContainer::ReplacePoint(std::size_t index, const TMeasurePoint& point) {
    if (index < FPoints.size()) {
        FPoints[index] = point;
    }
}

void TMeasuredDataContainer::DeletePoint(std::size_t index) {
    if (index < FPoints.size()) {
        // Erasing at end() is undefined, hence the bounds test; deleting index 1 of 3 leaves the
        // former point 2 at index 1.
        FPoints.erase(std::next(FPoints.begin(), static_cast<std::ptrdiff_t>(index)));
    }
}

void TMeasuredDataContainer::Clear() {
    FPoints.clear();
}

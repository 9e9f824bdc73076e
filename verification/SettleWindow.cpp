/*
 * Keeps the latest readings and their references in two parallel queues and derives mean, spread
 * and the settled state from them on request. Nothing is cached, so each answer reflects the last
 * Add or Clear.
 */
#include "verification/SettleWindow.h"

#include "verification/PermissibleError.h"

#include <algorithm>

namespace {

// Summed as offsets from the first value: equal values give their value exactly, and
// near-equal ones lose no digits to the size of the pressure.
double MeanOf(const std::deque<double>& values) {
    // The queue must not be empty; both callers check that first.
    const double first = values.front();
    double offsets = 0;
    for (const double value : values)
        offsets += value - first;
    return first + offsets / double(values.size());
}

} // namespace

TSettleWindow::TSettleWindow(int k, double spreadLimit) : FSize(k), FSpreadLimit(spreadLimit) {}

void TSettleWindow::Add(double value, double reference) {
    // One bad value discards the whole window, so settling needs a full run of new readings. A
    // reference that is not finite is kept and only makes MeanReference NAN until it drops out.
    if (!std::isfinite(value)) {
        Clear();
        return;
    }
    FValues.push_back(value);
    FReferences.push_back(reference);
    // Both queues shrink together, so each reference stays paired with its reading.
    while (FValues.size() > std::size_t(std::max(FSize, 1))) {
        FValues.pop_front();
        FReferences.pop_front();
    }
}

void TSettleWindow::Clear() {
    FValues.clear();
    FReferences.clear();
}

double TSettleWindow::Mean() const {
    return FValues.empty() ? 0 : MeanOf(FValues);
}

double TSettleWindow::Spread() const {
    if (FValues.empty())
        return 0;
    const auto [low, high] = std::minmax_element(FValues.begin(), FValues.end());
    return *high - *low;
}

double TSettleWindow::MeanReference() const {
    if (FReferences.empty() || std::any_of(FReferences.begin(), FReferences.end(),
                                           [](double value) { return !std::isfinite(value); }))
        return NAN;
    return Decimal12(MeanOf(FReferences));
}

bool TSettleWindow::Settled() const {
    if (FSize < 2 || Held() < FSize)
        return false;
    // Rounding both sides lets a spread equal to the limit pass: 0.4 - 0.3 is 0.10000000000000003
    // in binary, yet counts as 0.1.
    return Decimal12(Spread()) <= Decimal12(FSpreadLimit);
}

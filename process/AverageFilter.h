#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Moving average over the last N pressure readings. The sum is formed in 32-bit floats in slot
// order, rounded after every addition, so the smoothed figures are the same on every compiler
// and platform; note that this differs from a double sum for large values (16777216 + 1 + 1).
class TAverageFilter {
public:
    // N samples are averaged; 0 switches filtering off. Drops the stored samples.
    void SetWindow(std::uint32_t windowLength);
    // Drops the stored samples; the window length stays.
    void Reset();
    // Adds a sample and returns the mean of the samples stored (at most N); with N = 0 returns
    // x and stores nothing.
    float Add(float x);

    // Set by every Add, cleared by SetWindow and Reset.
    bool SampleTaken() const { return FSampleTaken; }
    std::uint32_t WindowLength() const { return FWindowLength; }
    std::size_t SampleCount() const { return FSamples.size(); }

private:
    std::uint32_t FWindowLength = 0;
    // Slot the next sample overwrites once the window is full. It stays 0 while the window
    // fills, so the first overwrite replaces the oldest sample.
    std::uint32_t FNextSlot = 0;
    bool FSampleTaken = false;
    std::vector<float> FSamples; // in slot order
};

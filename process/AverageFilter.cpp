#include "process/AverageFilter.h"

void TAverageFilter::SetWindow(std::uint32_t windowLength) {
    FWindowLength = windowLength;
    Reset();
}

void TAverageFilter::Reset() {
    FSamples.clear();
    FNextSlot = 0;
    FSampleTaken = false;
}

float TAverageFilter::Add(float x) {
    FSampleTaken = true;
    if (FWindowLength == 0) {
        return x;
    }
    if (FSamples.size() < FWindowLength) {
        FSamples.push_back(x);
    } else {
        FSamples[FNextSlot] = x;
        if (++FNextSlot == FWindowLength) {
            FNextSlot = 0;
        }
    }
    // The accumulator must be rounded to 32 bits after every addition. Storing through a
    // volatile float forces that even where the compiler would otherwise keep intermediate
    // results wider (x87, FLT_EVAL_METHOD 2) or reassociate the sum.
    volatile float sum = 0.0f;
    for (float sample : FSamples) {
        sum = sum + sample;
    }
    volatile float mean = sum / static_cast<float>(FSamples.size());
    return mean;
}

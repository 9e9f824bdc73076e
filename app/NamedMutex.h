#pragma once

// The named mutex "Baroskan_mutex", held while the program runs (Windows only; elsewhere there is
// nothing to hold). Whether another copy already holds it is not examined: a second copy starts
// and runs normally.
class TNamedMutex {
public:
    TNamedMutex();
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

private:
    void* FHandle = nullptr;
};

#pragma once

#include <cstddef>

// The numbered texts as one table, for checks of the table itself; the program reads texts
// through ResString only. Entries are in strictly ascending id order, which the lookup relies on.
struct TResStringEntry {
    int Id;
    const char* Text;
};

extern const TResStringEntry ResStringEntries[];
extern const std::size_t ResStringEntryCount;

#pragma once

#include <string>
#include <vector>

// The serial port names the system knows, for the port selection box.
class TComPortsInfo {
public:
    // Replaces the list's contents with the port names, sorted case-insensitively in the
    // user's locale (so COM10 comes before COM2).
    static void GetPortList(std::vector<std::string>& list);
    // The sorting rule alone, for names from any source.
    static void SortPortNames(std::vector<std::string>& list);
};

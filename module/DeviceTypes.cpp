/*
 * Holds the fixed choices for each kind of device that can be attached to the port: speeds, module
 * places with their addresses, line settings and time-outs. Each choice is a small table pairing a
 * code with the id of its text. The same table fills the operator's list and turns the chosen text
 * back into a code, so the two cannot drift apart. The device list and the factory at the end are
 * tied together by index alone.
 */
#include "module/DeviceTypes.h"

#include "resources/StringTable.h"

namespace {

// String table ids: 1050 + i is the text of speed index i; the module place texts.
constexpr int BaudTextBase = 1050;
// Ids of the place texts. Addresses are paired with them in the tables below, because one address
// can have different texts: 2 is the external module for one device and the absolute, gauge and
// vacuum module for another.
constexpr int TextExternalModule = 1000;
constexpr int TextInternalModule = 1001;
constexpr int TextAbsGaugeVacuumModule = 1002;
constexpr int TextBarometricModule = 1003;

// A speed index serves both as the code handed to the communicator and as the offset of its text:
// index 4 has text 1050 + 4 = 1054, index 7 has 1057.
constexpr std::uint8_t BaudIndex19200 = 4;
constexpr std::uint8_t BaudIndex115200 = 7;
constexpr std::uint8_t BaudIndexCount = 8;

// One entry of a list offered to the operator: the code it stands for and its text's id.
struct TEntry {
    std::uint8_t Code;
    int TextId;
};

// The table's length is deduced from the array, so an entry added to a table appears in the list
// with no count to adjust.
template <std::size_t N> void FillList(const TEntry (&entries)[N], std::vector<std::string>& list) {
    list.clear();
    for (const TEntry& entry : entries)
        list.push_back(ResString(entry.TextId));
}

// The first entry whose text equals the given one decides; the fallback otherwise.
template <std::size_t N>
std::uint8_t CodeFromText(const TEntry (&entries)[N], const std::string& text,
                          std::uint8_t fallback) {
    for (const TEntry& entry : entries)
        if (ResString(entry.TextId) == text)
            return entry.Code;
    // The caller cannot tell this from a match, so the fallback has to be a code that is valid for
    // the device.
    return fallback;
}

// With a single entry that is also the fallback, the speed index is 4 whatever text is given.
const TEntry DirectBauds[] = {{BaudIndex19200, BaudTextBase + BaudIndex19200}};

const TEntry Velton02Places[] = {{2, TextExternalModule}};

// The order here is the order shown to the operator, and the first entry is also the default
// place.
const TEntry Velton04Places[] = {{2, TextAbsGaugeVacuumModule}, {3, TextBarometricModule}};

const TEntry ControllerPlaces[] = {{1, TextInternalModule}, {2, TextExternalModule}};

// All eight speeds, slowest first.
const TEntry ControllerBauds[BaudIndexCount] = {
    {0, BaudTextBase + 0}, {1, BaudTextBase + 1}, {2, BaudTextBase + 2}, {3, BaudTextBase + 3},
    {4, BaudTextBase + 4}, {5, BaudTextBase + 5}, {6, BaudTextBase + 6}, {7, BaudTextBase + 7}};

// Line settings: odd parity and one stop bit everywhere; the controller needs longer pauses.
constexpr std::uint8_t ParityOdd = 1;
constexpr std::uint8_t OneStopBit = 0;
// The time-outs are in milliseconds; the interval factors are plain multipliers.
constexpr std::int32_t DirectReadTimeoutMs = 100;
constexpr std::int32_t DirectIntervalFactor = 2;
constexpr std::int32_t ControllerReadTimeoutMs = 250;
constexpr std::int32_t ControllerIntervalFactor = 5;

} // namespace

// --- directly wired ------------------------------------------------------------------------

void TDirectConnectModuleType::FillBaudList(std::vector<std::string>& list) const {
    FillList(DirectBauds, list);
}

std::uint8_t TDirectConnectModuleType::BaudIndexFromText(const std::string& text) const {
    return CodeFromText(DirectBauds, text, BaudIndex19200);
}

// Takes the same string id as the table entry, so the default text is one of those offered and
// converts back to index 4.
std::string TDirectConnectModuleType::DefaultBaudText() const {
    return ResString(BaudTextBase + BaudIndex19200);
}

std::uint8_t TDirectConnectModuleType::GetParityCode() const {
    return ParityOdd;
}

std::uint8_t TDirectConnectModuleType::GetStopBitsCode() const {
    return OneStopBit;
}

std::int32_t TDirectConnectModuleType::GetReadTimeout() const {
    return DirectReadTimeoutMs;
}

std::int32_t TDirectConnectModuleType::GetIntervalFactor() const {
    return DirectIntervalFactor;
}

// The transaction is a member, so the reference is good only while this device type object lives.
// Both directly wired models inherit this, but each object has a transaction of its own.
TRSCommTransaction& TDirectConnectModuleType::GetTransaction() {
    return FTransaction;
}

void TVelton02DirectConnectModuleType::FillPlaceList(std::vector<std::string>& list) const {
    FillList(Velton02Places, list);
}

// The only entry and the fallback are both address 2, so the text makes no difference to the
// result.
std::uint8_t TVelton02DirectConnectModuleType::AddressFromPlaceText(const std::string& text) const {
    return CodeFromText(Velton02Places, text, 2);
}

std::string TVelton02DirectConnectModuleType::DefaultPlaceText() const {
    return ResString(TextExternalModule);
}

void TVelton04DirectConnectModuleType::FillPlaceList(std::vector<std::string>& list) const {
    FillList(Velton04Places, list);
}

// Only the barometric text gives address 3. Any text not in the table gives 2, the address of the
// default place.
std::uint8_t TVelton04DirectConnectModuleType::AddressFromPlaceText(const std::string& text) const {
    return CodeFromText(Velton04Places, text, 2);
}

std::string TVelton04DirectConnectModuleType::DefaultPlaceText() const {
    return ResString(TextAbsGaugeVacuumModule);
}

// --- through the pressure controller --------------------------------------------------------

void TThroughZkdConnectModuleType::FillBaudList(std::vector<std::string>& list) const {
    FillList(ControllerBauds, list);
}

// A listed text gives its own index, for example text 1054 gives 4. Anything else gives 7, the
// same speed as the default text.
std::uint8_t TThroughZkdConnectModuleType::BaudIndexFromText(const std::string& text) const {
    return CodeFromText(ControllerBauds, text, BaudIndex115200);
}

std::string TThroughZkdConnectModuleType::DefaultBaudText() const {
    return ResString(BaudTextBase + BaudIndex115200);
}

void TThroughZkdConnectModuleType::FillPlaceList(std::vector<std::string>& list) const {
    FillList(ControllerPlaces, list);
}

// A text that is not offered selects address 1, the internal module, in agreement with the default
// place.
std::uint8_t TThroughZkdConnectModuleType::AddressFromPlaceText(const std::string& text) const {
    return CodeFromText(ControllerPlaces, text, 1);
}

std::string TThroughZkdConnectModuleType::DefaultPlaceText() const {
    return ResString(TextInternalModule);
}

std::uint8_t TThroughZkdConnectModuleType::GetParityCode() const {
    return ParityOdd;
}

std::uint8_t TThroughZkdConnectModuleType::GetStopBitsCode() const {
    return OneStopBit;
}

std::int32_t TThroughZkdConnectModuleType::GetReadTimeout() const {
    return ControllerReadTimeoutMs;
}

std::int32_t TThroughZkdConnectModuleType::GetIntervalFactor() const {
    return ControllerIntervalFactor;
}

// As with the direct types, the reference must not outlive this object.
TRSCommTransaction& TThroughZkdConnectModuleType::GetTransaction() {
    return FTransaction;
}

// --- the device list -----------------------------------------------------------------------

const std::vector<std::string>& DeviceTypeNames() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order must match the cases of CreateDeviceType, since an index into this list is what
    // selects the type there.
    static const std::vector<std::string> names = {
        "Контроллер Давления РАНВИК-Велтон",
        "Модуль Давления Велтон-02",
        "Модуль Давления Велтон-04",
    };
    return names;
}

// Every call makes a new object with its own transaction, owned by the caller. An index such as -1
// or 3 gives an empty pointer, which has to be checked before use.
std::unique_ptr<IModDeviceType> CreateDeviceType(int index) {
    switch (index) {
    case 0:
        return std::make_unique<TThroughZkdConnectModuleType>();
    case 1:
        return std::make_unique<TVelton02DirectConnectModuleType>();
    case 2:
        return std::make_unique<TVelton04DirectConnectModuleType>();
    default:
        return nullptr;
    }
}

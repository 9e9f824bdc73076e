/*
 * Keeps the administrative facts of a verification in numbered settings groups, one per module
 * kind, with the mark cipher stored apart from them. Loading and storing both find a kind by
 * comparing the Name item of each group in turn, so the group number itself carries no meaning.
 * Storing returns the keys it wrote, and saving them is left to the caller.
 */
#include "verification/AdminSettings.h"

#include <cstdlib>

namespace {

// Slot 3 with item "Method" gives "VerificationKinds.Kind3:Method".
std::string KindKey(int slot, const char* item) {
    return "VerificationKinds.Kind" + std::to_string(slot) + ":" + item;
}

// The group of the kind; 0 when none holds it.
int SlotOf(const IDataGetter& settings, const std::string& kind) {
    // An empty kind matches no group, not even one whose stored name is empty.
    for (int slot = 1; slot <= MaxRememberedKinds; ++slot) {
        const std::string* name = settings.GetString(KindKey(slot, "Name"));
        if (name && !kind.empty() && *name == kind)
            return slot;
    }
    return 0;
}

int FreeSlot(const IDataGetter& settings) {
    for (int slot = 1; slot <= MaxRememberedKinds; ++slot) {
        const std::string* name = settings.GetString(KindKey(slot, "Name"));
        if (!name || name->empty())
            return slot;
    }
    return 0;
}

// Accepts digits only, so signs and spaces are refused, and the limit of three characters keeps
// atoi from overflowing. "012" gives 12, "0" is refused, and months is written only on success.
bool ParseInterval(const std::string& text, int& months) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::atoi(text.c_str());
    if (value < 1 || value > MaxIntervalMonths)
        return false;
    months = value;
    return true;
}

} // namespace

void LoadRememberedAdmin(const IDataGetter& settings, const std::string& kind,
                         TVerificationAdmin& admin) {
    // Done before the group lookup, so a kind that is not remembered still gets the laboratory's
    // cipher.
    if (const std::string* cipher = settings.GetString(MarkCipherKey))
        admin.MarkCipher = *cipher;
    const int slot = SlotOf(settings, kind);
    if (slot == 0)
        return;
    const std::pair<const char*, std::string*> texts[] = {
        {"TypeNumber", &admin.TypeNumber},
        {"Modification", &admin.Modification},
        {"Method", &admin.MethodTitle},
    };
    for (const auto& [item, field] : texts) {
        if (const std::string* value = settings.GetString(KindKey(slot, item)))
            *field = *value;
    }
    if (const std::string* interval = settings.GetString(KindKey(slot, "Interval")))
        ParseInterval(*interval, admin.IntervalMonths);
}

std::vector<std::string> RememberAdmin(IDataManager& settings, const std::string& kind,
                                       const TVerificationAdmin& admin) {
    std::vector<std::string> keys;
    settings.SetString(MarkCipherKey, admin.MarkCipher);
    keys.emplace_back(MarkCipherKey);
    if (kind.empty())
        return keys;
    // The kind's own group is looked for first; taking a free one straight away would store the
    // same kind twice.
    int slot = SlotOf(settings, kind);
    if (slot == 0)
        slot = FreeSlot(settings);
    if (slot == 0)
        return keys;
    const std::pair<const char*, std::string> values[] = {
        {"Name", kind},
        {"TypeNumber", admin.TypeNumber},
        {"Modification", admin.Modification},
        {"Method", admin.MethodTitle},
        {"Interval", admin.IntervalMonths > 0 ? std::to_string(admin.IntervalMonths) : ""},
    };
    // Every item is written, so a field now empty replaces the text remembered before. Name is
    // among them, which is how SlotOf finds a newly taken group next time.
    for (const auto& [item, value] : values) {
        settings.SetString(KindKey(slot, item), value);
        keys.push_back(KindKey(slot, item));
    }
    return keys;
}

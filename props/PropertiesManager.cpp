#include "props/PropertiesManager.h"

#include "props/GeneralError.h"
#include "props/NumberText.h"

const std::string* TPropertiesManager::GetString(const std::string& key) const {
    const auto found = FItems.find(key);
    return found == FItems.end() ? nullptr : &found->second;
}

std::int32_t TPropertiesManager::GetInt(const std::string& key) const {
    return NumberText::ParseInt(GetExistingString(key));
}

double TPropertiesManager::GetFloat(const std::string& key) const {
    return NumberText::ParseFloat(GetExistingString(key));
}

bool TPropertiesManager::IsSet(const std::string& key) const {
    const std::string* value = GetString(key);
    return value != nullptr && !value->empty();
}

void TPropertiesManager::SetString(const std::string& key,
                                   const std::optional<std::string>& value) {
    if (!value) {
        FItems.erase(key);
        return;
    }
    FItems.insert_or_assign(key, *value);
}

void TPropertiesManager::SetInt(const std::string& key, std::int32_t value) {
    SetString(key, NumberText::FormatInt(value));
}

void TPropertiesManager::SetFloat(const std::string& key, float value) {
    SetString(key, NumberText::FormatFloat(value));
}

void TPropertiesManager::Clear() {
    FItems.clear();
}

void TPropertiesManager::CopyTo(IDataSetter* target) const {
    if (target == nullptr) {
        throw EGeneralError("Не определен указатель на объект-сеттер");
    }
    // The target may be this store or write into it (a filter in front of it), which could
    // invalidate an iterator held across the call. Resuming after the last key handed on stays
    // correct whatever the target does to the map.
    auto next = FItems.begin();
    while (next != FItems.end()) {
        const std::string key = next->first;
        const std::optional<std::string> value = next->second;
        target->SetString(key, value);
        next = FItems.upper_bound(key);
    }
}

std::size_t TPropertiesManager::Count() const {
    return FItems.size();
}

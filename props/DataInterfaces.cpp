#include "props/DataInterfaces.h"

#include "props/GeneralError.h"
#include "props/NumberText.h"

IDataGetter::~IDataGetter() = default;

IDataSetter::~IDataSetter() = default;

const std::string& IDataGetter::GetExistingString(const std::string& key) const {
    const std::string* value = GetString(key);
    if (value == nullptr) {
        throw EGeneralError("Запрашиваемое значение отсутствует в хранилище.");
    }
    return *value;
}

std::uint32_t IDataGetter::GetUnsigned(const std::string& key) const {
    return NumberText::ParseUnsigned(GetExistingString(key));
}

void IDataSetter::SetUnsigned(const std::string& key, std::uint32_t value) {
    SetString(key, NumberText::FormatUnsigned(value));
}

std::string StoredText(const IDataGetter& store, const std::string& key) {
    const std::string* text = store.GetString(key);
    return text ? *text : std::string();
}

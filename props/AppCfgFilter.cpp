#include "props/AppCfgFilter.h"

#include "props/GeneralError.h"

#include <algorithm>

namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: the listed keys are ASCII, and a locale-dependent fold could let
// a non-ASCII key match one of them.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(FoldCase(x)) < static_cast<unsigned char>(FoldCase(y));
    });
}

} // namespace

TBasePropsFilter::TBasePropsFilter(IDataSetter* target) : FTarget(target) {
    if (FTarget == nullptr) {
        throw EGeneralError("Не определен указатель на объект-сеттер");
    }
}

void TBasePropsFilter::SetString(const std::string& key, const std::optional<std::string>& value) {
    if (Accepts(key)) {
        FTarget->SetString(key, value);
    }
}

void TBasePropsFilter::SetInt(const std::string& key, std::int32_t value) {
    if (Accepts(key)) {
        FTarget->SetInt(key, value);
    }
}

void TBasePropsFilter::SetFloat(const std::string& key, float value) {
    if (Accepts(key)) {
        FTarget->SetFloat(key, value);
    }
}

TAppCfgFilter::TAppCfgFilter(IDataSetter* target)
    : TBasePropsFilter(target), FKeys{"MainForm:ClientHeight", "MainForm:ClientWidth",
                                      "MainForm:WindowState", "Device:Type", "Device:COMPort",
                                      "General:TblExportPath", "General:SeriesExportPath",
                                      "General:VerifyExportPath", "General:ProtocolPath",
                                      // The verification's details the operator keeps.
                                      "Verification:Organisation", "Verification:ReferenceName",
                                      "Verification:ReferenceSerial",
                                      "Verification:ReferenceCertificate",
                                      "Verification:ReferenceUncertainty", "Verification:Operator",
                                      // The module last connected, offered at the next start.
                                      "LastModule:DeviceType", "LastModule:Port",
                                      "LastModule:Place", "LastModule:Serial"} {
    // The laboratory's mark cipher; a module kind's facts pass by their pattern (Accepts).
    FKeys.emplace_back("Verification:MarkCipher");
    // Whether a verification point records itself once settled.
    FKeys.emplace_back("General:VerifyAutoRecord");
    std::sort(FKeys.begin(), FKeys.end(), LessIgnoringCase);
}

TAppCfgFilter::~TAppCfgFilter() = default;

bool TAppCfgFilter::Accepts(const std::string& key) const {
    return std::binary_search(FKeys.begin(), FKeys.end(), key, LessIgnoringCase) ||
           IsVerificationKindKey(key);
}

bool IsVerificationKindKey(const std::string& key) {
    // "VerificationKinds.Kind<1..64>:<item>", as the verification's remembered facts write them;
    // the letters in any case, as the listed keys.
    const auto same = [](const std::string& text, const std::string& expected) {
        return text.size() == expected.size() &&
               std::equal(text.begin(), text.end(), expected.begin(),
                          [](char x, char y) { return FoldCase(x) == FoldCase(y); });
    };
    static const std::string prefix = "VerificationKinds.Kind";
    if (key.size() <= prefix.size() || !same(key.substr(0, prefix.size()), prefix))
        return false;
    const std::size_t colon = key.find(':', prefix.size());
    if (colon == std::string::npos || colon == prefix.size() || colon - prefix.size() > 2 ||
        key[prefix.size()] == '0')
        return false;
    int slot = 0;
    for (std::size_t i = prefix.size(); i < colon; ++i) {
        if (key[i] < '0' || key[i] > '9')
            return false;
        slot = slot * 10 + (key[i] - '0');
    }
    if (slot < 1 || slot > 64)
        return false;
    const std::string item = key.substr(colon + 1);
    for (const char* known : {"Name", "TypeNumber", "Modification", "Method", "Interval"}) {
        if (same(item, known))
            return true;
    }
    return false;
}

#include "props/UserPassword.h"

#include "props/AppSettings.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace {

// Iterations make a guess cost the same on every try; a four-digit password is weak whatever
// the hash, but its record must not give it away for free.
constexpr int Iterations = 20000;

QByteArray Derive(const QByteArray& salt, const std::string& password) {
    QByteArray digest = salt + QByteArray::fromStdString(password);
    for (int i = 0; i < Iterations; ++i)
        digest = QCryptographicHash::hash(salt + digest, QCryptographicHash::Sha256);
    return digest;
}

// The record of the series' customary password "8317": Derive with the fixed salt below.
const char* BuiltInRecord = "v1$6d1f3a9c2b7e4f5081a2c3d4e5f60718$"
                            "b4be80e8f8568bf7e53533011574287ad403cfd33cdd575f46b4f513d7666c16";

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::string MakePasswordRecord(const std::string& password) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return "v1$" + salt.toHex().toStdString() + "$" + Derive(salt, password).toHex().toStdString();
}

bool PasswordMatches(const std::string& record, const std::string& password) {
    const QStringList parts = QString::fromStdString(record).split('$');
    if (parts.size() != 3 || parts[0] != "v1")
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[2].toLatin1());
    if (salt.isEmpty() || hash.size() != 32)
        return false;
    return ConstantTimeEqual(Derive(salt, password), hash);
}

std::string UserPasswordRecord(const IDataGetter& settings) {
    if (settings.IsSet(UserPasswordKey))
        return *settings.GetString(UserPasswordKey);
    return BuiltInRecord;
}

bool StoreUserPasswordRecord(const std::string& record, std::string* why) {
    return StoreSettingNow(UserPasswordKey, record, why);
}

#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace velmar {

// The simulator root that the user picked last, kept for the starts after: where neither the
// registry nor a Wine prefix names an installation, it is where Velmar looks before the folder
// above. It is the one thing Velmar keeps between runs.
class RememberedRoot {
public:
    virtual ~RememberedRoot() = default;
    // Empty when none was kept.
    virtual QString recall() = 0;
    virtual void keep(const QString& root) = 0;
};

// Kept in the user's settings, through QSettings: under the organisation and application
// "Velmar", in the registry's HKEY_CURRENT_USER on Windows and in ~/.config/Velmar elsewhere.
class SettingsRememberedRoot final : public RememberedRoot {
public:
    SettingsRememberedRoot();
    // In an INI file of its own instead, so that tests never touch the user's settings.
    explicit SettingsRememberedRoot(const QString& iniFile);
    ~SettingsRememberedRoot() override;

    QString recall() override;
    void keep(const QString& root) override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace velmar

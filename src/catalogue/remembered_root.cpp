#include "catalogue/remembered_root.h"

#include <QSettings>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

const QString rootKey = u"MstsRoot"_s;

} // namespace

SettingsRememberedRoot::SettingsRememberedRoot()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            u"Velmar"_s, u"Velmar"_s)) {}

SettingsRememberedRoot::SettingsRememberedRoot(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

SettingsRememberedRoot::~SettingsRememberedRoot() = default;

QString SettingsRememberedRoot::recall() {
    return settings_->value(rootKey).toString();
}

void SettingsRememberedRoot::keep(const QString& root) {
    settings_->setValue(rootKey, root);
    // At once: a Velmar that ends without closing its window must not forget the pick.
    settings_->sync();
}

} // namespace velmar

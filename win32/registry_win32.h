// The Win32 registry below HKEY_CURRENT_USER.
#pragma once
#include "platform/registry.h"

namespace vtrl::win32 {

class Win32Registry : public platform::Registry {
public:
    bool CreateKey(Key parent, const std::string& path, Key& key) override;
    bool OpenKey(Key parent, const std::string& path, Key& key) override;
    bool QueryValue(Key key, const std::string& name, platform::RegistryValue& value) override;
    bool SetString(Key key, const std::string& name, const std::string& text) override;
    void CloseKey(Key key) override;
};

}  // namespace vtrl::win32

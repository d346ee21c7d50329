// Win32 backend for platform::Registry: keys below HKEY_CURRENT_USER with full access, text values through the wide API; leaves out the other root keys, deleting and enumerating, and the 32/64-bit registry views.
#pragma once
#include "platform/registry.h"

namespace vtrl::win32 {

class Win32Registry : public platform::Registry {
public:
    std::unique_ptr<platform::RegistryKey> UserRoot() override;
};

}  // namespace vtrl::win32

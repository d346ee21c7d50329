#include "core/capture_settings.h"

namespace vtrl {

void ApplyDefaults(CaptureSettings& settings) {
    settings.Folder.clear();
    settings.Name.clear();
    settings.Num = defaults::Num;
    settings.Mode = defaults::Mode;
    settings.Client = defaults::Client;
    settings.Print = defaults::Print;
    settings.Jpeg = defaults::Jpeg;
    settings.Rate = defaults::Rate;
    settings.HotKey = defaults::HotKey;
}

CaptureSettings& ProcessSettings() {
    static CaptureSettings settings;
    return settings;
}

}  // namespace vtrl

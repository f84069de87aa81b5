#include "FormatSettings.h"

namespace rtl {

const TFormatSettings& DefaultFormatSettings() {
    static const TFormatSettings settings;
    return settings;
}

} // namespace rtl

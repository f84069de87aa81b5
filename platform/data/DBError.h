// The dataset framework's error: the message exactly as raised, with the name
// of the component that raised it kept apart from the text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Format.h"
#include "RtlExcept.h"

namespace db {

class TComponent;

class EDatabaseError : public rtl::Exception {
public:
    explicit EDatabaseError(std::string message, std::string componentName = {})
        : rtl::Exception(std::move(message)), ComponentName(std::move(componentName)) {}
    // The raising component's name; empty when none was given or it had none.
    std::string ComponentName;
};

[[noreturn]] void DatabaseError(std::string message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<rtl::FormatArg> args,
                                   const TComponent* component = nullptr);

} // namespace db

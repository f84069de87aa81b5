#include "DBError.h"

#include "Component.h"

namespace db {

void DatabaseError(std::string message, const TComponent* component) {
    throw EDatabaseError(std::move(message), component ? component->Name() : std::string());
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<rtl::FormatArg> args,
                      const TComponent* component) {
    DatabaseError(rtl::Format(format, args), component);
}

} // namespace db

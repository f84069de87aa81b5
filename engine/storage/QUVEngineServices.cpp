#include "QUVEngineServices.h"

#include <atomic>

#include "QUVExcept.h"
#include "QUVSession.h"
#include "QUVVariant.h"
#include "QUVStorageErrors.h"

namespace {

std::atomic<TQUVEngineServices*> registered{nullptr};

} // namespace

void QUVRegisterEngineServices(TQUVEngineServices* services) { registered.store(services); }

TQUVEngineServices& QUVGetEngineServices() {
    TQUVEngineServices* services = registered.load();
    if (!services) throw EQUVException(QUVErrEngineServicesGetEngineServicesDatabaseEngine, QUVEngineNotInitializedMessage);
    return *services;
}

bool QUVIsDefaultValueExpression(const TQUVVariant& value) {
    if (value.IsNull() || !value.IsString()) return false;
    if (value.IsWideString() ? value.GetAsWideString().empty() : value.GetAsString().empty()) return false;
    return QUVGetEngineServices().IsDefaultValueExpression(value);
}

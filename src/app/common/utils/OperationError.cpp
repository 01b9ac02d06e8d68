/*
 * Sorts a caught exception into an error type by rethrowing it, so that its dynamic type picks the
 * handler; a null pointer is answered first, because rethrowing one is undefined behaviour.
 */
#include "common/utils/OperationError.h"

#include "common/utils/Json.h"
#include "platform/PlatformError.h"

namespace qf {

OperationErrorType operationErrorType(const std::exception_ptr &failure) {
    if (!failure)
        return OperationErrorType::other;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationError &error) {
        return error.type();
    } catch (const PlatformError &) {
        return OperationErrorType::storage;
    } catch (const FormatError &) {
        return OperationErrorType::damagedData;
    } catch (...) {
        return OperationErrorType::other;
    }
}

} // namespace qf

/*
 * Runs sodium_init through a function-local static, so concurrent first callers share one result.
 */
#include "common/crypto/Sodium.h"

#include <QtGlobal>
#include <sodium.h>

namespace qf {

void ensureSodiumInitialised() {
    static const int result = sodium_init();
    if (result < 0)
        qFatal("libsodium could not be initialised");
}

} // namespace qf
